/*
 * Produces a remote signature for a certificate thumbprint. SignDirect narrows the thumbprint,
 * reads the profile and sign identity stored under thumbprint-keyed credential entries, and takes
 * the OAuth token stored for that profile. It then builds the service address from the configured
 * environment and host setting and sends the base64 hash through the API client. The chain stops
 * at the first failing step, which sets the calling thread's bridge error text and returns a
 * failing HRESULT. Only full success writes the out-parameters.
 */
#include "sign_bridge/direct_signing.h"

#include <objbase.h>

#include <cstring>
#include <exception>

#include "core/encoding.h"
#include "core/log_text.h"
#include "core/logger.h"
#include "core/secure_storage.h"
#include "core/settings.h"
#include "core/veltra_api_client.h"
#include "sign_bridge/bridge_error.h"

namespace kelvaro::bridge {
namespace {

// These are the only two profile values accepted from the store; they pick both the token entry
// and the host setting.
constexpr char kCitizen[] = "ciudadano";
constexpr char kProfessional[] = "profesional";

// An entry a signature needs. The signature fails alike whether the entry is absent or cannot
// be read, with the failure texts callers know; the log says which, since an entry that cannot
// be read may well be there (linking again is then not what helps).
std::optional<std::string> ReadForSignature(const std::string& key) {
  // failure tells an unreadable entry apart from an absent one. Only the unreadable case is logged
  // here, with its error code, while callers see just the value.
  SecureStorage::ReadFailure failure;
  std::optional<std::string> value = SecureStorage::GetToken(key, failure);
  if (failure.failed) {
    Logger::Error("VeltraSignBridge: " + PrintableForLog(key) + " could not be read from the credential store (error " +
                  std::to_string(failure.error) + ")");
  }
  return value;
}

}  // namespace

// Keeps the low byte of each UTF-16 unit, so L"A1B2" becomes "A1B2" while a unit such as 0x0141
// becomes 'A'. thumbprint must be non-null and NUL-terminated, since the loop reads until the zero
// unit.
std::string NarrowThumbprint(LPCWSTR thumbprint) {
  std::string narrow;
  for (const wchar_t* unit = thumbprint; *unit != 0; ++unit) {
    narrow.push_back(static_cast<char>(static_cast<unsigned char>(*unit & 0xFF)));
  }
  return narrow;
}

std::optional<std::string> LookupUserType(const std::string& thumbprint) {
  // The thumbprint is the caller's text (through the broker, a sandboxed caller's): the log shows
  // it with its control characters as "?", the lookup uses it as it is.
  const std::string shown = PrintableForLog(thumbprint);
  Logger::Info("Looking up user_type for thumbprint: " + shown);
  try {
    const std::optional<std::string> value =
        ReadForSignature("user_type_by_thumbprint_" + thumbprint);
    // Any other stored value, even "Ciudadano" with a capital, counts as missing and fails the
    // signature.
    if (value && (*value == kCitizen || *value == kProfessional)) {
      Logger::Info("Found user_type in cache: " + *value);
      return value;
    }
    SetBridgeError("USER_TYPE_MISSING for thumbprint " + shown +
                   " - open Kelvaro, sign in and re-link the certificate (mapping is rewritten "
                   "on every login since 4.0.3)");
  } catch (const std::exception& e) {
    SetBridgeError(std::string("USER_TYPE_MISSING (exception reading cache): ") + e.what());
  }
  return std::nullopt;
}

std::optional<std::string> ReadOAuthTokenForKey(const std::string& key) {
  try {
    std::optional<std::string> token = ReadForSignature(key);
    // An empty stored token is treated the same as an absent one.
    if (token && !token->empty()) return token;
    SetBridgeError("No OAuth token found for key: " + key);
  } catch (const std::exception& e) {
    SetBridgeError(std::string("Failed to get OAuth token: ") + e.what());
  }
  return std::nullopt;
}

std::optional<std::string> LookupSignIdentityId(const std::string& thumbprint) {
  const std::string shown = PrintableForLog(thumbprint);
  Logger::Info("Looking up sign_identity_id for thumbprint: " + shown);
  try {
    std::optional<std::string> id =
        ReadForSignature("sign_identity_by_thumbprint_" + thumbprint);
    // An empty stored id is treated the same as an absent one.
    if (id && !id->empty()) {
      Logger::Info("Found sign_identity_id in cache: " + *id);
      return id;
    }
    SetBridgeError("No sign_identity_id found in cache for thumbprint: " + shown +
                   ". Please complete OAuth flow in the app first.");
  } catch (const std::exception& e) {
    SetBridgeError(std::string("Failed to get sign_identity_id from cache: ") + e.what());
  }
  return std::nullopt;
}

// The service base address for the profile and environment. Absent when the environment is not
// configured or when the host setting it needs is empty; the failure text is set either way.
std::optional<std::string> ResolveApiBaseUrl(const std::string& profile) {
  // Only the exact value "prod" selects production. Any other stored value selects the development
  // host with port 8082.
  const std::optional<std::string> environment = SecureStorage::GetEnvironment();
  if (!environment) {
    SetBridgeError(
        "ENVIRONMENT_NOT_CONFIGURED - no HKLM key (SOFTWARE\\Veltra\\Kelvaro\\Environment) and no "
        "Credential Manager entry. Reinstall Kelvaro or open the app once.");
    return std::nullopt;
  }
  const bool production = *environment == "prod";
  const bool professional = profile == kProfessional;
  // One of four settings, chosen by profile and environment. A professional certificate in
  // production reads kProfessionalHostProd, and any profile other than "profesional" uses the
  // citizen hosts.
  const std::string_view setting =
      professional ? (production ? kProfessionalHostProd : kProfessionalHostDev)
                   : (production ? kCitizenHostProd : kCitizenHostDev);
  const std::string host = GetSetting(setting);
  if (host.empty()) {
    SetBridgeError("SETTING_NOT_CONFIGURED - the service host setting " + std::string(setting) +
                   " is empty (HKLM SOFTWARE\\Veltra\\Kelvaro\\Settings). Reinstall Kelvaro.");
    return std::nullopt;
  }
  std::string base;
  if (production) {
    Logger::Info("Using PRODUCTION environment (" + profile + "): " + host);
    base = "https://" + host;
  } else {
    Logger::Info("Using DEVELOPMENT environment (" + profile + "): " + host + ":8082");
    base = "https://" + host + ":8082";
  }
  Logger::Info("API Base URL: " + base);
  return base;
}

// *ppSig and *pcbSig are written only on S_OK. The block comes from CoTaskMemAlloc, so whoever
// ends up holding it releases it with CoTaskMemFree.
HRESULT SignDirect(LPCWSTR thumbprint_wide, std::span<const std::uint8_t> raw_hash,
                   const std::string& algorithm, BYTE** ppSig, DWORD* pcbSig) {
  const std::string thumbprint = NarrowThumbprint(thumbprint_wide);

  const std::optional<std::string> profile = LookupUserType(thumbprint);
  if (!profile) {
    Logger::ToastSignature("Certificado sin vincular. Abre Kelvaro e inicia sesion.", false);
    return E_FAIL;
  }
  Logger::Info("User type for this certificate: " + *profile);

  // The profile decides which token entry is read, so the two profiles never share a token.
  const std::optional<std::string> token = ReadOAuthTokenForKey(
      *profile == kProfessional ? "oauth_access_token_profesional" : "oauth_access_token_ciudadano");
  if (!token) {
    // This replaces the text ReadOAuthTokenForKey just set, leaving the thread with the
    // profile-specific message. Because SetBridgeError logs each text, the earlier one is still in
    // the log.
    SetBridgeError("No OAuth token available for " + *profile + " user type");
    Logger::ToastSignature("Sin token OAuth (" + *profile + "). Inicia sesion.", false);
    return E_FAIL;
  }

  const std::optional<std::string> identity = LookupSignIdentityId(thumbprint);
  if (!identity) {
    // This replaces the thumbprint-specific text LookupSignIdentityId set; that text remains in
    // the log.
    SetBridgeError("Failed to get sign_identity_id from cache for thumbprint");
    return E_FAIL;
  }
  Logger::Info("Using sign_identity_id from cache: " + *identity);
  Logger::Info("OAuth token preview: [REDACTED] (length=" + std::to_string(token->size()) + ")");

  const std::optional<std::string> base = ResolveApiBaseUrl(*profile);
  // ResolveApiBaseUrl has already set the failure text, so nothing is added here.
  if (!base) return E_FAIL;

  VeltraApiClient client(*base, *token);
  // A 32-byte SHA-256 hash encodes to 44 characters and is logged as its first 16 followed by
  // "...".
  const std::string digest = Base64Encode(Bytes(raw_hash.begin(), raw_hash.end()));
  Logger::Info("Hash (base64 prefix): " +
               (digest.size() > 16 ? digest.substr(0, 16) + "..." : digest) +
               " (length=" + std::to_string(digest.size()) + ")");
  SignHashRequest request;
  request.sign_identity_id = *identity;
  request.digest_value = digest;
  request.signature_algorithm = algorithm;
  Logger::Info("Calling Veltra API /signature...");
  const std::optional<SignResult> result = client.SignHash(request);
  // The client already refuses an empty answer; an empty signature must never be handed out as
  // a success whatever reaches this point.
  if (!result || result->signature.empty()) {
    SetBridgeError("Failed to get signature from Veltra API");
    return E_FAIL;
  }
  // The size is at least 1 here, because an empty signature returned above.
  auto* block = static_cast<BYTE*>(CoTaskMemAlloc(result->signature.size()));
  if (block == nullptr) {
    SetBridgeError("Failed to allocate memory for signature");
    return E_OUTOFMEMORY;
  }
  std::memcpy(block, result->signature.data(), result->signature.size());
  *ppSig = block;
  *pcbSig = static_cast<DWORD>(result->signature.size());
  Logger::Info("Remote signature successful: " + std::to_string(result->signature.size()) +
               " bytes");
  return S_OK;
}

}  // namespace kelvaro::bridge
