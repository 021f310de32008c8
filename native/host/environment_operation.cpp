// "setEnvironment": the environment the user interface runs against, and the OAuth manager
// with the client secret of that environment.
#include <memory>

#include "core/logger.h"
#include "core/secure_storage.h"
#include "host/channel_arguments.h"
#include "host/native_bridge_operations.h"
#include "host/oauth_client_credentials.h"
#include "host/oauth_manager.h"

namespace kelvaro {

void AddSetEnvironmentOperation(channels::MethodDispatcher& dispatcher, HostServices& host) {
  dispatcher.Add("setEnvironment", [&host](const engine::MethodCall& call, auto& reply) {
    channels::ArgumentReader args(call.argument);
    const auto environment =
        args.RequiredString("environment", "Missing 'environment' argument", "environment must be a string");
    if (environment) args.CheckOneOf(*environment, {"desa", "prod"}, "environment must be 'desa' or 'prod'");
    if (args.Reject(*reply)) return;

    Logger::Info("Setting environment to: " + *environment);
    if (!SecureStorage::StoreToken("veltra_environment", *environment)) {
      Logger::Error("Failed to save environment setting");
      reply->Error("STORAGE_ERROR", "Failed to save environment setting");
      return;
    }
    Logger::Info("Environment set successfully");
    const OAuthClientCredentials credentials = LoadOAuthClientCredentials();
    const bool production = *environment == "prod";
    Logger::Info(production ? "Reconfigured OAuth manager with PRODUCTION client_secret"
                            : "Reconfigured OAuth manager with DEVELOPMENT client_secret");
    // A sign-in window still holding the old manager keeps its own share of it.
    host.oauth_manager() = std::make_shared<OAuthManager>(
        "", credentials.client_id, production ? credentials.client_secret_prod : credentials.client_secret_dev);
    reply->Success(true);
  });
}

}  // namespace kelvaro
