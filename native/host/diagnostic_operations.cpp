/*
 * Registers the native bridge channel's diagnostic operations on a dispatcher, one name per plain
 * function declared in diagnostic_groups.h. Each function is bound to the host through a small
 * lambda that forwards the call and its reply. The host is captured by reference, so it must
 * outlive the dispatcher. StoredAccessToken, which the operations share, turns a profile text into
 * its stored profile name and reads that profile's access token.
 */
#include "host/diagnostic_operations.h"

#include <utility>

#include "core/secure_storage.h"
#include "host/channel_arguments.h"
#include "host/diagnostic_groups.h"

namespace kelvaro {
namespace diagnostics {

std::optional<std::string> StoredAccessToken(std::string_view profile_text) {
  // The key is "oauth_access_token_" followed by the stored profile name, the same prefix
  // StoreSignInTokens writes under.
  return SecureStorage::GetToken("oauth_access_token_" + std::string(channels::StoredProfile(profile_text)));
}

}  // namespace diagnostics

void AddDiagnosticOperations(channels::MethodDispatcher& dispatcher, HostServices& host) {
  using namespace diagnostics;
  // In the handler's order; the user interface's operations go between and after them.
  static constexpr std::pair<const char*, Operation> kOperations[] = {
      {"getAuthorizationUrl", GetAuthorizationUrl},
      {"startOAuth", StartOAuth},
      {"getStoredToken", GetStoredToken},
      {"deleteStoredToken", DeleteStoredToken},
      {"getEnvironment", GetEnvironment},
      {"signData", SignData},
      {"getUserInfo", GetUserInfo},
      {"getStoredSignIdentityId", GetStoredSignIdentityId},
      {"getStoredIdentities", GetStoredIdentities},
      {"getIdentityDetails", GetIdentityDetails},
      {"registerKsp", RegisterKsp},
      {"registerKspHKLM", RegisterKspHKLM},
      {"checkKspRegistration", CheckKspRegistration},
      {"unregisterKsp", UnregisterKsp},
      {"installCertificate", InstallCertificate},
      {"addCertificateToStore", AddCertificateToStore},
      {"listInstalledCertificates", ListInstalledCertificates},
      {"removeCertificate", RemoveCertificate},
      {"removeAllCertificates", RemoveAllCertificates},
      {"testKspDummy", TestKspDummy},
      {"checkDllVersions", CheckDllVersions},
      {"registerKspHKCU", RegisterKspHKCU},
      {"verifyCertutilKsp", VerifyCertutilKsp},
      {"getKspLogs", GetKspLogs},
  };
  for (const auto& [name, operation] : kOperations) {
    // Copies the function pointer into the lambda and holds the host by reference. Names are added
    // in the table's order.
    dispatcher.Add(name, [&host, operation](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult>& reply) {
      operation(host, call, reply);
    });
  }
}

}  // namespace kelvaro
