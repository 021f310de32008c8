#pragma once
// The diagnostic and maintenance operations, one function each, grouped by file:
//   diagnostic_signin_operations.cpp  sign-in, tokens, environment
//   diagnostic_api_operations.cpp     signing, user information and identities (remote API)
//   diagnostic_store_operations.cpp   provider registration, certificate store
//   ksp_self_test.cpp                 the provider self-test through CNG
//   diagnostic_file_operations.cpp    file stamps, the provider's log
// AddDiagnosticOperations registers them in the handler's order. Main thread only.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/method_codec.h"
#include "engine/method_result.h"
#include "host/host_services.h"

namespace kelvaro::diagnostics {

using Reply = std::unique_ptr<engine::MethodResult>;
using Operation = void (*)(HostServices& host, const engine::MethodCall& call, Reply& reply);

inline constexpr char kNoToken[] = "NO_TOKEN";
inline constexpr char kNoTokenMessage[] = "No access token found. Please login first.";
inline constexpr char kArgumentsMustBeStrings[] = "Arguments must be strings";

// The access token stored for a profile text ("ciudadano", else the professional one).
std::optional<std::string> StoredAccessToken(std::string_view profile_text);

void GetAuthorizationUrl(HostServices&, const engine::MethodCall&, Reply&);
void StartOAuth(HostServices&, const engine::MethodCall&, Reply&);
void GetStoredToken(HostServices&, const engine::MethodCall&, Reply&);
void DeleteStoredToken(HostServices&, const engine::MethodCall&, Reply&);
void GetEnvironment(HostServices&, const engine::MethodCall&, Reply&);

void SignData(HostServices&, const engine::MethodCall&, Reply&);
void GetUserInfo(HostServices&, const engine::MethodCall&, Reply&);
void GetStoredSignIdentityId(HostServices&, const engine::MethodCall&, Reply&);
void GetStoredIdentities(HostServices&, const engine::MethodCall&, Reply&);
void GetIdentityDetails(HostServices&, const engine::MethodCall&, Reply&);

void RegisterKsp(HostServices&, const engine::MethodCall&, Reply&);
void RegisterKspHKLM(HostServices&, const engine::MethodCall&, Reply&);
void CheckKspRegistration(HostServices&, const engine::MethodCall&, Reply&);
void UnregisterKsp(HostServices&, const engine::MethodCall&, Reply&);
void InstallCertificate(HostServices&, const engine::MethodCall&, Reply&);
void AddCertificateToStore(HostServices&, const engine::MethodCall&, Reply&);
void ListInstalledCertificates(HostServices&, const engine::MethodCall&, Reply&);
void RemoveCertificate(HostServices&, const engine::MethodCall&, Reply&);
void RemoveAllCertificates(HostServices&, const engine::MethodCall&, Reply&);
void RegisterKspHKCU(HostServices&, const engine::MethodCall&, Reply&);
void VerifyCertutilKsp(HostServices&, const engine::MethodCall&, Reply&);

void TestKspDummy(HostServices&, const engine::MethodCall&, Reply&);

void CheckDllVersions(HostServices&, const engine::MethodCall&, Reply&);
void GetKspLogs(HostServices&, const engine::MethodCall&, Reply&);

}  // namespace kelvaro::diagnostics
