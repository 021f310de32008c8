#include "host/authenticator_handler.h"

#include <exception>
#include <optional>
#include <string>

#include "core/cert_store_manager.h"
#include "core/logger.h"
#include "core/secure_storage.h"
#include "host/certificate_state.h"
#include "host/channel_arguments.h"
#include "host/cookie_query.h"
#include "host/session_cleanup.h"
#include "host/silent_refresh.h"

namespace kelvaro {
namespace {

using engine::MethodCall;
using engine::MethodResult;

constexpr char kErrorCode[] = "ERROR";

// The profile named by "tipoCertificado", or nothing with the argument error answered.
std::optional<UserType> ReadCertificateType(const MethodCall& call, MethodResult& reply) {
  channels::ArgumentReader args(call.argument);
  const auto type = args.RequiredString("tipoCertificado", "Missing tipoCertificado argument",
                                        "tipoCertificado must be a string");
  if (type) args.CheckOneOf(*type, {"CIUDADANO", "PROFESIONAL"}, "tipoCertificado must be CIUDADANO or PROFESIONAL");
  if (args.Reject(reply)) return std::nullopt;
  return *type == "CIUDADANO" ? UserType::ciudadano : UserType::profesional;
}

// Deletes the profile's entries with these prefixes in order; true when every one went (an
// absent entry counts as deleted).
bool DeleteProfileEntries(const std::string& profile, std::initializer_list<const char*> prefixes) {
  bool all_deleted = true;
  for (const char* prefix : prefixes) all_deleted &= SecureStorage::DeleteToken(prefix + profile);
  return all_deleted;
}

// The text of a clearing step that left something behind, empty when all went.
std::string ClearingFailure(bool certificates_removed, bool entries_deleted, const std::string& profile) {
  if (certificates_removed && entries_deleted) return {};
  if (!certificates_removed && !entries_deleted) {
    return "Some certificates and some session entries of " + profile + " could not be removed";
  }
  if (!certificates_removed) return "Some certificates could not be removed from the certificate store";
  return "Some session entries of " + profile + " could not be removed from the credential store";
}

// A session the screen shows as ended must not be able to sign: the answer is true only when
// everything went, else "ERROR" with what was left behind.
void AnswerClearing(MethodResult& reply, const std::string& failure, const char* log_prefix) {
  if (failure.empty()) {
    reply.Success(true);
    return;
  }
  Logger::Error(log_prefix + failure);
  reply.Error(kErrorCode, failure);
}

void Deactivate(const MethodCall& call, MethodResult& reply) {
  const std::optional<UserType> type = ReadCertificateType(call, reply);
  if (!type) return;
  const std::string profile(UserTypeName(*type));
  Logger::Info("Desactivar " + profile + " certificate (clear session AND remove certificates from cert store)");
  std::string failure;
  try {
    const bool removed = CertStoreManager::RemoveAllCertificates();
    const bool deleted =
        DeleteProfileEntries(profile, {"oauth_access_token_", "oauth_refresh_token_", "oauth_token_expiry_"});
    failure = ClearingFailure(removed, deleted, profile);
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (failure.empty()) {
    Logger::Info("Successfully deactivated " + profile +
                 " certificate (tokens cleared, certificates removed from store)");
  }
  AnswerClearing(reply, failure, "Error deactivating certificate: ");
}

void Unlink(const MethodCall& call, MethodResult& reply) {
  const std::optional<UserType> type = ReadCertificateType(call, reply);
  if (!type) return;
  const std::string profile(UserTypeName(*type));
  Logger::Info("Desvincular " + profile + " certificates");
  std::string failure;
  try {
    const bool removed = RemoveAllVeltraCertificates();
    const bool deleted =
        DeleteProfileEntries(profile, {"oauth_access_token_", "oauth_refresh_token_", "veltra_sign_identities_"});
    failure = ClearingFailure(removed, deleted, profile);
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (failure.empty()) Logger::Info("Successfully unlinked " + profile + " certificates");
  AnswerClearing(reply, failure, "Error unlinking certificate: ");
}

channels::Operation StateQuery(UserType type) {
  return [type](const MethodCall&, std::unique_ptr<MethodResult>& reply) { reply->Success(QueryCertificateState(type)); };
}

}  // namespace

channels::MethodDispatcher MakeAuthenticatorHandler(HostServices& host) {
  channels::MethodDispatcher dispatcher("Plugin method called: ");
  dispatcher.Add("obtenerCertificadoCiudadano", StateQuery(UserType::ciudadano))
      .Add("obtenerCertificadoProfesional", StateQuery(UserType::profesional))
      .Add("desactivarCertificado",
           [](const MethodCall& call, std::unique_ptr<MethodResult>& reply) { Deactivate(call, *reply); })
      .Add("desvincularCertificado",
           [](const MethodCall& call, std::unique_ptr<MethodResult>& reply) { Unlink(call, *reply); });
  AddCookieQueryOperation(dispatcher, host);
  AddSilentRefreshOperation(dispatcher, host);
  return dispatcher;
}

}  // namespace kelvaro
