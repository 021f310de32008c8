// Diagnostic operations on the provider's registration and on the certificate store.
#include <windows.h>

#include <string>

#include "core/cert_parser.h"
#include "core/cert_store_manager.h"
#include "core/encoding.h"
#include "core/ksp_registration.h"
#include "core/log_text.h"
#include "core/logger.h"
#include "core/unique_handle.h"
#include "engine/encodable_value.h"
#include "host/channel_arguments.h"
#include "host/channel_errors.h"
#include "host/diagnostic_groups.h"

namespace kelvaro::diagnostics {
namespace {

using engine::EncodableList;
using engine::EncodableMap;

// Shared by the three registration operations, which differ only in their messages.
constexpr char kRegisterFailed[] = "REGISTER_FAILED";
constexpr char kDecodeFailed[] = "DECODE_FAILED";
constexpr char kDecodeFailedMessage[] = "Failed to decode base64 certificate";
constexpr char kParseFailed[] = "PARSE_FAILED";
constexpr char kParseFailedMessage[] = "Failed to parse certificate";
// Read under both HKCU and HKLM by VerifyCertutilKsp.
constexpr wchar_t kProviderDefaultsKey[] = L"SOFTWARE\\Microsoft\\Cryptography\\Defaults\\Provider\\Veltra KSP";

// Answers true with the success line, or the error with the failure line.
void AnswerOutcome(Reply& reply, bool done, const char* done_line, const char* failed_line, const char* code,
                        const char* message) {
  // Both branches answer the reply, so callers just return after this.
  if (done) {
    Logger::Info(done_line);
    reply->Success(true);
  } else {
    Logger::Error(failed_line);
    reply->Error(code, message);
  }
}

// The error is already written to the reply when this returns nullopt, and decoding and parsing
// failures use different codes.
std::optional<CertificateInfo> DecodeAndParse(const std::string& base64, Reply& reply) {
  const auto der = CertParser::DecodeBase64(base64);
  if (!der) {
    reply->Error(kDecodeFailed, kDecodeFailedMessage);
    return std::nullopt;
  }
  auto info = CertParser::ParseCertificateFromDER(*der);
  if (!info) reply->Error(kParseFailed, kParseFailedMessage);
  return info;
}

struct ProviderDefaults {
  // True once the key opens, even when its "Image Path" value is missing.
  bool found = false;
  std::string image_path;
};

// The "Image Path" text of the provider's defaults key under `root`. The text ends where the
// stored value ends, whether or not it was stored with its terminating zero; a value longer than
// 520 bytes reads as empty.
ProviderDefaults ReadProviderDefaults(HKEY root) {
  ProviderDefaults defaults;
  HKEY opened = nullptr;
  if (RegOpenKeyExW(root, kProviderDefaultsKey, 0, KEY_READ, &opened) != ERROR_SUCCESS) return defaults;
  const UniqueRegistryKey key(opened);
  defaults.found = true;
  // 260 wide characters is 520 bytes, the limit named above.
  wchar_t buffer[260];
  DWORD size = sizeof buffer;
  if (RegQueryValueExW(key.get(), L"Image Path", nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size) !=
      ERROR_SUCCESS) {
    return defaults;
  }
  // The size is in bytes. For example, "C:\x.dll" stored with its terminating zero is 18 bytes,
  // giving 9 characters. An odd byte count rounds down.
  std::wstring text(buffer, size / sizeof(wchar_t));
  // Cuts at the first zero, which drops a stored terminator and anything after an embedded zero.
  text.resize(text.find(L'\0') == std::wstring::npos ? text.size() : text.find(L'\0'));
  defaults.image_path = WideToUtf8(text);
  return defaults;
}

}  // namespace

void RegisterKsp(HostServices&, const engine::MethodCall&, Reply& reply) {
  Logger::Info("Registering Veltra KSP in HKCU (user-level)...");
  // Calls the same registration as RegisterKspHKCU. Only the log lines and the error message
  // differ.
  AnswerOutcome(reply, RegisterVeltraKspHKCU(), "KSP registered successfully in HKCU",
                     "Failed to register KSP in HKCU", kRegisterFailed,
                     "Failed to register KSP in Windows registry (HKCU)");
}

void RegisterKspHKLM(HostServices&, const engine::MethodCall&, Reply& reply) {
  Logger::Info("Registering Veltra KSP in HKLM (system-wide, requires admin)...");
  AnswerOutcome(reply, RegisterVeltraKspHKLM(), "KSP registered successfully in HKLM",
                     "Failed to register KSP in HKLM", kRegisterFailed,
                     "Failed to register KSP in HKLM. Run app as Administrator.");
}

void CheckKspRegistration(HostServices&, const engine::MethodCall&, Reply& reply) {
  // Reported as 1 or 0 rather than as booleans. isFullyRegistered repeats the HKLM result alone.
  const int hkcu = IsVeltraKspRegisteredHKCU() ? 1 : 0;
  const int hklm = IsVeltraKspRegisteredHKLM() ? 1 : 0;
  reply->Success(EncodableMap{{"hkcu", hkcu}, {"hklm", hklm}, {"isFullyRegistered", hklm}});
}

void UnregisterKsp(HostServices&, const engine::MethodCall&, Reply& reply) {
  Logger::Info("Unregistering Veltra KSP...");
  AnswerOutcome(reply, UnregisterVeltraKsp(), "KSP unregistered successfully", "Failed to unregister KSP",
                     "UNREGISTER_FAILED", "Failed to unregister KSP from Windows registry");
}

void RegisterKspHKCU(HostServices&, const engine::MethodCall&, Reply& reply) {
  Logger::Info("Registering KSP in HKEY_CURRENT_USER...");
  AnswerOutcome(reply, RegisterVeltraKspHKCU(), "KSP registered in HKCU successfully",
                     "Failed to register KSP in HKCU", kRegisterFailed, "Failed to register KSP in HKCU");
}

void InstallCertificate(HostServices&, const engine::MethodCall& call, Reply& reply) {
  channels::ArgumentReader args(call.argument);
  const auto values = args.RequiredStrings({"identityId", "userType", "certificateB64"},
                                           "Missing required arguments (identityId, userType, certificateB64)",
                                           kArgumentsMustBeStrings);
  if (args.Reject(*reply)) return;
  const std::string& identity_id = (*values)[0];
  const std::string& user_type = (*values)[1];
  const std::string& certificate = (*values)[2];
  Logger::Info("Installing certificate to Windows Certificate Store...");
  Logger::Info("Identity ID: " + PrintableForLog(identity_id));
  Logger::Info("User Type: " + PrintableForLog(user_type));
  Logger::Info("Certificate B64 length: " + std::to_string(certificate.size()));
  // The user type is mapped to its stored profile. Without a token, the call fails with NO_TOKEN
  // before the certificate is decoded.
  const auto token = StoredAccessToken(user_type);
  if (!token) {
    reply->Error(kNoToken, kNoTokenMessage);
    return;
  }
  const auto info = DecodeAndParse(certificate, reply);
  if (!info) return;
  Logger::Info("Certificate parsed successfully:");
  Logger::Info("  Subject CN: " + info->subject_cn);
  Logger::Info("  Issuer CN: " + info->issuer_cn);
  std::string thumbprint;
  // AddCertificate fills the thumbprint through its last argument. Only that filled value is
  // logged and returned.
  if (!CertStoreManager::AddCertificate(*info, identity_id, *token, user_type, thumbprint)) {
    Logger::Error("Failed to install certificate to store");
    reply->Error("INSTALL_FAILED", "Failed to install certificate to Windows Certificate Store");
    return;
  }
  Logger::Info("Certificate installed successfully. Thumbprint: " + thumbprint);
  reply->Success(EncodableMap{{"success", true}, {"thumbprint", thumbprint}, {"subjectCn", info->subject_cn}});
}

void AddCertificateToStore(HostServices&, const engine::MethodCall& call, Reply& reply) {
  channels::ArgumentReader args(call.argument);
  const auto values = args.RequiredStrings({"certificateData", "signIdentityId", "oauthToken"},
                                           "Missing required arguments", kArgumentsMustBeStrings);
  if (args.Reject(*reply)) return;
  // Unlike InstallCertificate, the token comes from the call's "oauthToken" argument rather than
  // from storage. The user type defaults to the citizen profile when absent.
  const std::string user_type = args.OptionalString("userType", channels::kProfileCitizen);
  const std::string& sign_identity_id = (*values)[1];
  Logger::Info("Adding certificate to Windows Certificate Store...");
  Logger::Info("Sign Identity ID: " + PrintableForLog(sign_identity_id));
  // Index 0 is certificateData and index 2 is oauthToken, in the order the keys are listed.
  const auto info = DecodeAndParse((*values)[0], reply);
  if (!info) return;
  std::string thumbprint;
  if (!CertStoreManager::AddCertificate(*info, sign_identity_id, (*values)[2], user_type, thumbprint)) {
    Logger::Error("Failed to add certificate to store");
    reply->Error("ADD_CERT_FAILED", "Failed to add certificate to Windows Certificate Store");
    return;
  }
  Logger::Info("Certificate added successfully. Thumbprint: " + thumbprint);
  reply->Success(EncodableMap{{"success", true}, {"thumbprint", thumbprint}});
}

void ListInstalledCertificates(HostServices&, const engine::MethodCall&, Reply& reply) {
  Logger::Info("Listing installed certificates...");
  const auto certificates = CertStoreManager::ListInstalledCertificates();
  Logger::Info("Found " + std::to_string(certificates.size()) + " installed certificate(s)");
  // One map per installed certificate. An empty store answers an empty list, not an error.
  EncodableList list;
  for (const InstalledCertificate& c : certificates) {
    list.emplace_back(EncodableMap{{"thumbprint", c.thumbprint},
                                   {"subjectCn", c.subject_cn},
                                   {"issuerCn", c.issuer_cn},
                                   {"signIdentityId", c.sign_identity_id},
                                   {"hasPrivateKey", c.has_private_key}});
  }
  reply->Success(std::move(list));
}

void RemoveCertificate(HostServices&, const engine::MethodCall& call, Reply& reply) {
  channels::ArgumentReader args(call.argument);
  const auto thumbprint = args.RequiredString("thumbprint", "Missing thumbprint argument", "Thumbprint must be a string");
  if (args.Reject(*reply)) return;
  Logger::Info("Removing certificate with thumbprint: " + PrintableForLog(*thumbprint));
  // The thumbprint is passed exactly as received, and the store manager's boolean result decides
  // the answer.
  AnswerOutcome(reply, CertStoreManager::RemoveCertificate(*thumbprint), "Certificate removed successfully",
                     "Failed to remove certificate", "REMOVE_FAILED", "Failed to remove certificate from store");
}

void RemoveAllCertificates(HostServices&, const engine::MethodCall&, Reply& reply) {
  Logger::Info("Removing all installed certificates...");
  // Succeeds or fails as a whole. The report of which certificates stayed, used at startup, is not
  // requested here.
  AnswerOutcome(reply, CertStoreManager::RemoveAllCertificates(), "All certificates removed successfully",
                     "Failed to remove all certificates", "REMOVE_ALL_FAILED", "Failed to remove all certificates");
}

void VerifyCertutilKsp(HostServices&, const engine::MethodCall&, Reply& reply) {
  Logger::Info("Verifying KSP registration in Windows Registry...");
  // Reads the provider's defaults keys directly instead of calling IsVeltraKspRegistered*. A key
  // that opens without an "Image Path" value reports found with empty details.
  const ProviderDefaults user = ReadProviderDefaults(HKEY_CURRENT_USER);
  const ProviderDefaults machine = ReadProviderDefaults(HKEY_LOCAL_MACHINE);
  Logger::Info(std::string("KSP registration: HKCU=") + (user.found ? "YES" : "NO") +
               ", HKLM=" + (machine.found ? "YES" : "NO"));
  reply->Success(EncodableMap{{"foundHKCU", user.found},
                              {"foundHKLM", machine.found},
                              {"detailsHKCU", user.image_path},
                              {"detailsHKLM", machine.image_path},
                              {"found", user.found || machine.found}});
}

}  // namespace kelvaro::diagnostics
