/*
 * Carries out a linking once the sign-in window returns. Linking::Run stores the OAuth tokens
 * under keys that end in the profile name and fetches the user from the profile's OAuth domain. It
 * then stores the user and identity list, keeps the profile's identities, removes the installed
 * certificates, and downloads, parses and installs each kept identity. An early failure returns
 * reply_ with "success" false and a message for that step; the full path reports how many
 * certificates were installed. MakeLinkingCompletion wraps this in the callback that answers the
 * deferred reply.
 */
#include "host/linking_flow.h"

#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "core/cert_parser.h"
#include "core/cert_store_manager.h"
#include "core/logger.h"
#include "core/secure_storage.h"
#include "core/veltra_api_client.h"
#include "engine/encodable_value.h"
#include "host/identity_filters.h"
#include "host/linking_records.h"
#include "host/oauth_manager.h"
#include "host/session_cleanup.h"
#include "host/unix_time.h"

namespace kelvaro {
namespace {

using engine::EncodableMap;

// What differs between the two profiles' linking.
struct ProfileTexts {
  const char* token_notice;  // + minutes + " min)"
  const char* user_info_failure_notice;
  const char* filter_line;
  const char* nothing_kept_message;
};

constexpr ProfileTexts kCitizenTexts{"Token ciudadano (expira en ", "Error obteniendo info de usuario",
                                     "  \xF0\x9F\x93\x9D Filtering ciudadano certificates (label 'drovi')...",
                                     "No se encontraron certificados de ciudadano"};
constexpr ProfileTexts kProfessionalTexts{
    "Token profesional (expira en ", "Error obteniendo info de usuario (profesional)",
    "  \xF0\x9F\x93\x9D Filtering profesional certificates (label 'CIF:')...",
    "No se encontraron certificados profesionales para el CIF del usuario"};

constexpr char kNoTokenMessage[] = "Error de autenticacion. Comprueba tu conexion de red e intentalo de nuevo.";
// Without the access token stored the bridge could sign with nothing, so a linking that cannot
// store it installs nothing and says so.
constexpr char kTokenNotStoredMessage[] = "Error guardando el token de acceso. Intentalo de nuevo.";
constexpr char kUserInfoMessage[] = "Error obteniendo informaci\xC3\xB3n de usuario";
constexpr char kNoIdentitiesMessage[] = "No se encontraron identidades";

// Run fills reply_ in place, so each run needs a fresh Linking, as MakeLinkingCompletion builds
// one.
class Linking {
 public:
  explicit Linking(UserType type) : type_(type), profile_(UserTypeName(type)) {}

  EncodableMap Run(const std::optional<veltra::OAuthToken>& result);

 private:
  const ProfileTexts& texts() const {
    return type_ == UserType::profesional ? kProfessionalTexts : kCitizenTexts;
  }
  // Every stored key is a prefix followed by the profile name, so each profile keeps its own
  // tokens and user data.
  std::string Key(const char* prefix) const { return prefix + profile_; }
  bool StoreTokens(const veltra::OAuthToken& token);
  void StoreUserData(const UserInfo& user);
  // The profile's identities, with the filter's log lines; empty when none belongs to it.
  std::vector<SignIdentity> KeepProfileIdentities(const UserInfo& user);
  int InstallCertificates(VeltraApiClient& client, const std::vector<SignIdentity>& kept);
  EncodableMap UserInfoAnswer(const UserInfo& user) const;

  UserType type_;
  std::string profile_;
  // Early returns replace only "message", so they answer with success false and installed 0.
  EncodableMap reply_{{"success", false}, {"installed", 0}, {"message", "Unknown error"}};
};

bool Linking::StoreTokens(const veltra::OAuthToken& token) {
  // Only the access token write decides the result; the refresh token and expiry writes are not
  // checked.
  if (!SecureStorage::StoreToken(Key("oauth_access_token_"), token.access_token)) {
    Logger::Error("  \xE2\x9D\x8C Failed to store access token");
    return false;
  }
  if (!token.refresh_token.empty()) SecureStorage::StoreToken(Key("oauth_refresh_token_"), token.refresh_token);
  // Computes the expiry in whole seconds: the current ticks plus expires_in seconds in ticks,
  // divided by kTicksPerSecond. For example, expires_in 3600 stores a value 3600 above the current
  // second count.
  const std::int64_t expiry =
      (UnixTicksNow() + static_cast<std::int64_t>(token.expires_in) * kTicksPerSecond) / kTicksPerSecond;
  SecureStorage::StoreToken(Key("oauth_token_expiry_"), std::to_string(expiry));
  Logger::Info("  \xE2\x9C\x85 Token stored (expires in " + std::to_string(token.expires_in) + " seconds)");
  // Uses whole minutes, e.g. 3599 seconds shows "59 min)".
  Logger::ToastOAuth(texts().token_notice + std::to_string(token.expires_in / 60) + " min)", true);
  return true;
}

void Linking::StoreUserData(const UserInfo& user) {
  // What an earlier linking stored (possibly another person's) never outlives a failure below.
  SecureStorage::DeleteToken(Key("veltra_sign_identities_"));
  SecureStorage::DeleteToken(Key("veltra_user_info_"));
  try {
    // A throw from either write is only logged; Run carries on with the user it already has.
    SecureStorage::StoreToken(Key("veltra_sign_identities_"), SerializeIdentityList(user.sign_identities));
    SecureStorage::StoreToken(Key("veltra_user_info_"), SerializeUserInfo(user));
  } catch (const std::exception& e) {
    Logger::Warning(std::string("  \xE2\x9A\xA0\xEF\xB8\x8F Failed to store user info: ") + e.what());
    return;
  }
  if (type_ == UserType::profesional) {
    Logger::Info("  \xE2\x9C\x85 User info stored (name: " + user.name + ", cif: " + user.cif + ")");
  } else {
    Logger::Info("  \xE2\x9C\x85 User info stored (name: " + user.name + ", dni: " + user.dni + ")");
  }
}

std::vector<SignIdentity> Linking::KeepProfileIdentities(const UserInfo& user) {
  // Any type other than profesional is filtered as a citizen.
  if (type_ != UserType::profesional) {
    std::vector<SignIdentity> kept = FilterCitizenIdentities(user.sign_identities);
    if (kept.empty()) {
      Logger::Warning("  \xE2\x9A\xA0\xEF\xB8\x8F No ciudadano certificates found (no 'drovi' label)");
    } else {
      Logger::Info("  \xE2\x9C\x85 Found " + std::to_string(kept.size()) + " ciudadano certificate(s)");
    }
    return kept;
  }
  // The user's cif, not the dni, is the tax code that the CIF labels must name.
  ProfessionalSelection selection = FilterProfessionalIdentities(user.sign_identities, user.cif);
  for (const CifCheck& check : selection.checks) {
    if (check.match) {
      Logger::Info("    \xE2\x9C\x85 CIF match: " + check.found + " == " + selection.tax_code);
    } else {
      Logger::Info("    \xE2\x8F\xAD\xEF\xB8\x8F CIF mismatch: " + check.found + " != " + selection.tax_code +
                   ", skipping");
    }
  }
  if (selection.kept.empty()) {
    Logger::Warning("  \xE2\x9A\xA0\xEF\xB8\x8F No profesional certificates matching user CIF '" + user.cif + "'");
  } else {
    Logger::Info("  \xE2\x9C\x85 Found " + std::to_string(selection.kept.size()) +
                 " profesional certificate(s) matching CIF " + user.cif);
  }
  // Moves the kept list out of the selection, whose checks were already logged.
  return std::move(selection.kept);
}

int Linking::InstallCertificates(VeltraApiClient& client, const std::vector<SignIdentity>& kept) {
  // Counted once for the "[k/n]" progress lines, e.g. the second of three identities logs "[2/3]".
  const std::string n = std::to_string(kept.size());
  int installed = 0;
  for (size_t k = 0; k < kept.size(); ++k) {
    const SignIdentity& identity = kept[k];
    Logger::Info("    [" + std::to_string(k + 1) + "/" + n + "] " + identity.id);
    // A failing identity is skipped and not counted, and the loop goes on with the next one.
    if (identity.id.empty()) {
      Logger::Warning("    \xE2\x9A\xA0\xEF\xB8\x8F No identity_id, skipping");
      continue;
    }
    // Downloads the identity's details through the client built with this sign-in's access token;
    // the certificate arrives as base64 text for the parser.
    const std::optional<IdentityDetails> details = client.GetIdentityDetails(identity.id);
    if (!details) {
      Logger::Error("    \xE2\x9D\x8C Failed to download certificate");
      continue;
    }
    Logger::Info("    \xE2\x9C\x85 Certificate downloaded (" + std::to_string(details->certificate.size()) + " chars)");
    const std::optional<CertificateInfo> info = CertParser::ParseCertificateFromBase64(details->certificate);
    if (!info) {
      Logger::Error("    \xE2\x9D\x8C Failed to parse certificate");
      continue;
    }
    // Reads the access token back from storage for each certificate; StoreTokens put it there
    // before the user fetch. An absent value is passed on as an empty string.
    const std::string token = SecureStorage::GetToken(Key("oauth_access_token_")).value_or("");
    std::string thumbprint;
    if (!CertStoreManager::AddCertificate(*info, identity.id, token, profile_, thumbprint)) {
      Logger::Error("    \xE2\x9D\x8C Failed to install certificate");
      continue;
    }
    Logger::Info("    \xE2\x9C\x85 Installed: " + info->subject_cn + " (" + thumbprint + ")");
    ++installed;
  }
  return installed;
}

EncodableMap Linking::UserInfoAnswer(const UserInfo& user) const {
  const bool professional = type_ == UserType::profesional;
  // For a professional with a cif, the "dni" field carries the cif; otherwise it carries the dni.
  // "apellidos" is always empty.
  return EncodableMap{{"nombre", user.name},
                      {"apellidos", ""},
                      {"dni", professional && !user.cif.empty() ? user.cif : user.dni},
                      {"tipo", profile_},
                      {"organizacion", user.organization}};
}

EncodableMap Linking::Run(const std::optional<veltra::OAuthToken>& result) {
  Logger::Info("  OAuth completed");
  // Without a token nothing is stored, and the reply gives the network message.
  if (!result) {
    Logger::Warning(
        "  OAuth flow failed - no token received (possible causes: user cancelled, network error, DNS failure, "
        "token exchange error)");
    reply_["message"] = kNoTokenMessage;
    return reply_;
  }
  if (!StoreTokens(*result)) {
    reply_["message"] = kTokenNotStoredMessage;
    return reply_;
  }

  Logger::Info("  \xF0\x9F\x93\x9D Getting user info...");
  std::string base = OAuthManager::GetOAuthDomain(type_);
  // Drops one trailing slash from the domain. An empty domain skips the request and takes the
  // user-info failure path.
  if (!base.empty() && base.back() == '/') base.pop_back();
  VeltraApiClient client(base, result->access_token);
  const std::optional<UserInfo> user = base.empty() ? std::nullopt : client.GetUserInfo();
  if (!user) {
    Logger::Error("  \xE2\x9D\x8C Failed to get user info");
    Logger::ToastOAuth(texts().user_info_failure_notice, false);
    reply_["message"] = kUserInfoMessage;
    return reply_;
  }
  Logger::Info("  \xE2\x9C\x85 User info obtained");
  // Stored before the identity checks, so even a user with no identities replaces what was stored
  // before.
  StoreUserData(*user);

  Logger::Info(texts().filter_line);
  if (user->sign_identities.empty()) {
    Logger::Error("  \xE2\x9D\x8C No sign_identities found");
    reply_["message"] = kNoIdentitiesMessage;
    return reply_;
  }
  // An empty selection returns before removal, so the certificates installed earlier stay.
  const std::vector<SignIdentity> kept = KeepProfileIdentities(*user);
  if (kept.empty()) {
    reply_["message"] = texts().nothing_kept_message;
    return reply_;
  }

  Logger::Info("  \xF0\x9F\x97\x91\xEF\xB8\x8F Removing previous certificates from store...");
  // The mappings of those removed stay. One that stayed is said with its error; the installation
  // of the same certificate replaces it, another one stays installed beside the new ones.
  CertStoreManager::RemovalReport removal;
  CertStoreManager::RemoveAllCertificates(removal);
  // Logs what the removal left behind under the "Linking" tag; that outcome does not stop the
  // installation.
  LogCertificatesThatStayed("Linking", removal);
  Logger::Info("  \xF0\x9F\x93\xA5 Downloading and installing certificates...");
  const int installed = InstallCertificates(client, kept);

  const std::string summary = std::to_string(installed) + " de " + std::to_string(kept.size());
  Logger::Info("\xF0\x9F\x8E\x89 [Windows] Linking completed: " + std::to_string(installed) + "/" +
               std::to_string(kept.size()) + " certificates");
  // Success needs at least one installed certificate: e.g. 1 of 2 gives success true and "1 de 2
  // certificados instalados". "userInfo" is added only in that case.
  reply_["success"] = installed > 0;
  reply_["installed"] = installed;
  reply_["message"] = summary + " certificados instalados";
  if (installed > 0) reply_["userInfo"] = UserInfoAnswer(*user);
  return reply_;
}

}  // namespace

AuthWebViewWindow::Completion MakeLinkingCompletion(HostServices&, channels::DeferredReply reply, UserType userType) {
  // The completion owns the reply alone; the sign-in window runs it once.
  return [reply = std::move(reply), userType](std::optional<veltra::OAuthToken> result) {
    // An already answered reply is left alone, so the completion never answers twice.
    if (reply.answered()) return;
    reply.Success(Linking(userType).Run(result));
  };
}

}  // namespace kelvaro
