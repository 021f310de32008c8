#pragma once
// The program's OAuth client registration for the current installation: the client profile
// ("qmx2026", or "legacy" when the installation's credential "oauth_profile" says so) and that
// profile's client id and two secrets, from the settings. Read by the main window when it makes
// its OAuth manager and by "setEnvironment" when it makes a new one.

#include <string>

namespace kelvaro {

struct OAuthClientCredentials {
  std::string client_id;
  std::string client_secret_dev;   // any environment but "prod"
  std::string client_secret_prod;  // environment "prod"
};

// Logs the profile chosen, never a secret.
OAuthClientCredentials LoadOAuthClientCredentials();

// The secret for the environment stored in "veltra_environment" (production only for exactly
// "prod"), with its log line.
std::string ChooseClientSecret(const OAuthClientCredentials& credentials);

}  // namespace kelvaro
