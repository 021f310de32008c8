// "vincularCertificadoCiudadano" and "vincularCertificadoProfesional": a visible sign-in in a new
// sign-in window; the linking completion answers when it ends. Never an error reply.
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "core/logger.h"
#include "core/secure_storage.h"
#include "host/auth_webview_window.h"
#include "host/channel_arguments.h"
#include "host/deferred_reply.h"
#include "host/linking_flow.h"
#include "host/native_bridge_operations.h"
#include "host/sign_in_address.h"

namespace kelvaro {
namespace {

// The stored user's identity number, which the identity service puts into its login form.
std::string LoginHint(UserType userType) {
  const std::optional<std::string> info =
      SecureStorage::GetToken("veltra_user_info_" + std::string(UserTypeName(userType)));
  if (!info || info->empty()) return {};
  try {
    const nlohmann::json user = nlohmann::json::parse(*info);
    if (!user.is_object()) {
      Logger::Warning("  Could not parse user info for login_hint: not a JSON object");
      return {};
    }
    const std::string hint = user.contains("dni") ? user.at("dni").get<std::string>() : std::string();
    Logger::Info("  Found existing DNI for login_hint: " + hint);
    return hint;
  } catch (const nlohmann::json::exception& e) {
    Logger::Warning(std::string("  Could not parse user info for login_hint: ") + e.what());
    return {};
  }
}

void StartLinking(HostServices& host, UserType userType, const engine::MethodCall& call,
                  std::unique_ptr<engine::MethodResult>& reply) {
  Logger::Info(std::string("\xF0\x9F\x94\x90 [Windows] Starting complete ") + std::string(UserTypeName(userType)) +
               " linking flow...");
  const channels::ArgumentReader args(call.argument);
  const engine::EncodableValue* given = args.Find("locale");
  const std::string locale = given != nullptr && given->Is<std::string>() ? *given->As<std::string>() : "es";
  Logger::Info("  Using locale: " + locale);
  SecureStorage::StoreToken("app_locale", locale);
  const std::string hint = LoginHint(userType);

  const channels::DeferredReply pending(std::move(reply));
  const std::shared_ptr<OAuthManager> manager = host.oauth_manager();
  const std::optional<SignInAddress> address = MakeSignInAddress(*manager, userType, locale, hint);

  // The window before it is replaced goes with its pending flow, whose completion then runs
  // once without a token.
  host.auth_window() = std::make_unique<AuthWebViewWindow>(host.MainWindowHandle());
  AuthWebViewWindow::Completion completion = MakeLinkingCompletion(host, pending, userType);
  if (!address) {
    completion(std::nullopt);  // no sign-in can be made: the linking ends as a failed one
    return;
  }
  host.auth_window()->StartOAuthFlow(address->url, address->redirect_uri, manager, userType, std::move(completion),
                                     locale, /*silent=*/false);
}

}  // namespace

void AddLinkingOperations(channels::MethodDispatcher& dispatcher, HostServices& host) {
  for (const UserType userType : {UserType::ciudadano, UserType::profesional}) {
    const std::string name =
        userType == UserType::ciudadano ? "vincularCertificadoCiudadano" : "vincularCertificadoProfesional";
    dispatcher.Add(name, [&host, userType](const engine::MethodCall& call, auto& reply) {
      StartLinking(host, userType, call, reply);
    });
  }
}

}  // namespace kelvaro
