#include "host/authenticator_handler.h"

#include <array>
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

// What one clearing operation removes and says.
struct Clearing {
  const char* start_log[2];  // around the profile
  bool (*remove_certificates)(const std::string& profile);
  const char* certificates_failure;
  // Whether the profile's entries go even when its certificates could not all be removed.
  bool entries_despite_certificates;
  std::array<const char*, 3> entries;  // prefixes of the profile's entries, deleted in order
  const char* done_log[2];
  const char* error_log;
};

// Every own certificate, the other profile's too; their mappings stay.
bool RemoveOwnCertificates(const std::string& profile) {
  CertStoreManager::RemovalReport report;
  const bool removed = CertStoreManager::RemoveAllCertificates(report);
  LogCertificatesThatStayed("Desactivar " + profile, report);
  return removed;
}

// The session ends, the profile stays known: its identities and user information stay, and so
// do the thumbprint mappings. The tokens go even when a certificate stays: without them the
// certificate cannot sign, so the session has ended all the same.
constexpr Clearing kDeactivation{
    {"Desactivar ", " certificate (clear session AND remove certificates from cert store)"},
    RemoveOwnCertificates,
    "Some certificates could not be removed from the certificate store",
    true,
    {"oauth_access_token_", "oauth_refresh_token_", "oauth_token_expiry_"},
    {"Successfully deactivated ", " certificate (tokens cleared, certificates removed from store)"},
    "Error deactivating certificate: "};

// The link is forgotten: its certificates with their mappings, the tokens and the identity list.
// The other profile's certificates stay: its session may be the active one. When a certificate
// of the profile or a mapping of its stays, the tokens and the identity list stay too: the
// profile is still linked, as the screens then show it, its certificate still signs, and the
// same unlinking can be tried again. Forgetting it would leave a certificate that no screen
// offers to remove and that cannot sign.
constexpr Clearing kUnlinking{{"Desvincular ", " certificates"},
                              RemoveProfileCertificates,
                              "Some certificates or their thumbprint mappings could not be removed",
                              false,
                              {"oauth_access_token_", "oauth_refresh_token_", "veltra_sign_identities_"},
                              {"Successfully unlinked ", " certificates"},
                              "Error unlinking certificate: "};

// The answer is true only when everything went, else "ERROR" with what was left behind. A
// deactivation makes every removal even when one fails (a session the screen shows as ended must
// not be able to sign); an unlinking whose certificates could not all be removed deletes nothing
// else.
void Clear(const Clearing& clearing, const MethodCall& call, MethodResult& reply) {
  const std::optional<UserType> type = ReadCertificateType(call, reply);
  if (!type) return;
  const std::string profile(UserTypeName(*type));
  Logger::Info(clearing.start_log[0] + profile + clearing.start_log[1]);
  std::string failure;
  try {
    if (!clearing.remove_certificates(profile)) failure = clearing.certificates_failure;
    if (failure.empty() || clearing.entries_despite_certificates) {
      bool deleted = true;
      for (const char* prefix : clearing.entries) deleted &= SecureStorage::DeleteToken(prefix + profile);
      if (!deleted) {
        failure += (failure.empty() ? "" : "; ") + ("Some session entries of " + profile) +
                   " could not be removed from the credential store";
      }
    }
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (!failure.empty()) {
    Logger::Error(clearing.error_log + failure);
    reply.Error(kErrorCode, failure);
    return;
  }
  Logger::Info(clearing.done_log[0] + profile + clearing.done_log[1]);
  reply.Success(true);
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
           [](const MethodCall& call, std::unique_ptr<MethodResult>& reply) { Clear(kDeactivation, call, *reply); })
      .Add("desvincularCertificado",
           [](const MethodCall& call, std::unique_ptr<MethodResult>& reply) { Clear(kUnlinking, call, *reply); });
  AddCookieQueryOperation(dispatcher, host);
  AddSilentRefreshOperation(dispatcher, host);
  return dispatcher;
}

}  // namespace kelvaro
