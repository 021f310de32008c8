/*
 * Picks the OAuth client profile from the stored "oauth_profile" credential and returns that
 * profile's client id and both secrets from the settings; ChooseClientSecret then picks one of the
 * two secrets by the stored environment. A read that throws falls back to the qmx2026 profile, or
 * to the development secret.
 */
#include "host/oauth_client_credentials.h"

#include <exception>
#include <optional>

#include "core/logger.h"
#include "core/secure_storage.h"
#include "core/settings.h"

namespace kelvaro {
namespace {

constexpr char kLegacy[] = "legacy";
constexpr char kQmx2026[] = "qmx2026";

std::string ChosenProfile() {
  try {
    const std::optional<std::string> stored = SecureStorage::GetToken("oauth_profile");
    // Only the two exact names count: "Legacy", an empty value or no entry all give qmx2026.
    if (stored && (*stored == kLegacy || *stored == kQmx2026)) return *stored;
  } catch (const std::exception&) {
    // An unreadable entry keeps the default profile.
  }
  return kQmx2026;
}

}  // namespace

OAuthClientCredentials LoadOAuthClientCredentials() {
  const std::string profile = ChosenProfile();
  Logger::Info("OAuth profile: " + profile);
  if (profile == kLegacy) {
    return {GetSetting(kOAuthClientIdLegacy), GetSetting(kOAuthClientSecretLegacyDev),
            GetSetting(kOAuthClientSecretLegacyProd)};
  }
  return {GetSetting(kOAuthClientIdQmx2026), GetSetting(kOAuthClientSecretQmx2026Dev),
          GetSetting(kOAuthClientSecretQmx2026Prod)};
}

std::string ChooseClientSecret(const OAuthClientCredentials& credentials) {
  try {
    const std::optional<std::string> environment = SecureStorage::GetToken("veltra_environment");
    // Production is chosen only for exactly "prod"; "PROD" or "production" use the development
    // secret.
    if (environment && *environment == "prod") {
      Logger::Info("Using PRODUCTION OAuth client_secret");
      return credentials.client_secret_prod;
    }
    Logger::Info("Using DEVELOPMENT OAuth client_secret");
  } catch (const std::exception& e) {
    Logger::Warning(std::string("Failed to read environment, using DESA client_secret: ") + e.what());
  }
  return credentials.client_secret_dev;
}

}  // namespace kelvaro
