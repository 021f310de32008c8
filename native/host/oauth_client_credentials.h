#pragma once
// The OAuth client registration the program signs in with: the client profile comes from the
// installation's "oauth_profile" entry ("legacy" or, by default, "qmx2026"), its id and
// secrets from the settings of that profile. The secrets never reach a log.

#include <optional>
#include <string>

namespace kelvaro {

struct OAuthClientCredentials {
  std::string client_id;
  std::string client_secret_dev;   // every environment but "prod"
  std::string client_secret_prod;  // "prod"
};

OAuthClientCredentials LoadOAuthClientCredentials();

// The secret for the environment stored in "veltra_environment" (production only for exactly
// "prod"), with its log line.
std::string ChooseClientSecret(const OAuthClientCredentials& credentials);

}  // namespace kelvaro
