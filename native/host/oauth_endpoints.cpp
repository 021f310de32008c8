// Where the OAuth requests of a profile go: the service host of the profile in the current
// environment, from the host settings and the "veltra_environment" credential.
#include <exception>
#include <string>

#include "core/encoding.h"
#include "core/logger.h"
#include "core/secure_storage.h"
#include "core/settings.h"
#include "host/oauth_manager.h"

namespace kelvaro {
namespace {

constexpr std::uint16_t kProductionPort = 443;
constexpr std::uint16_t kDevelopmentPort = 8082;

// Production only for exactly "prod"; any other value, and no entry, is development. The
// machine-wide "Environment" value plays no part here. May throw (the caller logs it).
bool IsProductionEnvironment() {
  const std::optional<std::string> environment = SecureStorage::GetToken("veltra_environment");
  return environment.has_value() && *environment == "prod";
}

std::string_view HostSettingName(UserType userType, bool production) {
  if (userType == UserType::profesional) {
    return production ? kProfessionalHostProd : kProfessionalHostDev;
  }
  return production ? kCitizenHostProd : kCitizenHostDev;
}

// The host, or empty with an ERROR line that names the setting the installation lacks.
std::string ServiceHost(UserType userType, bool production, std::string_view caller) {
  const std::string_view name = HostSettingName(userType, production);
  std::string host = GetSetting(name);
  if (host.empty()) {
    Logger::Error("OAuthManager::" + std::string(caller) + " - setting " + std::string(name) +
                  " is empty: the " + std::string(UserTypeName(userType)) +
                  " service cannot be reached");
  }
  return host;
}

std::string Domain(UserType userType, bool production) {
  const std::string host = ServiceHost(userType, production, "GetOAuthDomain");
  if (host.empty()) return {};
  return "https://" + host + (production ? "/" : ":" + std::to_string(kDevelopmentPort) + "/");
}

OAuthManager::TokenEndpoint Endpoint(UserType userType, bool production) {
  OAuthManager::TokenEndpoint endpoint;
  endpoint.host = Utf8ToWide(ServiceHost(userType, production, "GetTokenEndpoint"));
  endpoint.port = production ? kProductionPort : kDevelopmentPort;
  return endpoint;
}

}  // namespace

std::string OAuthManager::GetOAuthDomain(UserType userType) {
  const std::string profile(UserTypeName(userType));
  bool production = false;
  try {
    production = IsProductionEnvironment();
  } catch (const std::exception& e) {
    Logger::Warning(std::string("Failed to read environment setting, using DEVELOPMENT: ") +
                    e.what());
    return Domain(userType, false);
  }
  Logger::Info((production ? "Using PRODUCTION OAuth domain (" : "Using DEVELOPMENT OAuth domain (") +
               profile + ")");
  return Domain(userType, production);
}

OAuthManager::TokenEndpoint OAuthManager::GetTokenEndpoint(UserType userType) {
  const std::string profile(UserTypeName(userType));
  bool production = false;
  try {
    production = IsProductionEnvironment();
  } catch (const std::exception& e) {
    Logger::Warning(
        std::string("Failed to read environment setting, using DEVELOPMENT token endpoint: ") +
        e.what());
    return Endpoint(userType, false);
  }
  Logger::Info((production ? "Using PRODUCTION token endpoint (" : "Using DEVELOPMENT token endpoint (") +
               profile + ")");
  return Endpoint(userType, production);
}

}  // namespace kelvaro
