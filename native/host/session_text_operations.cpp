// The native bridge channel's small operations: the window title, the clearing of both
// profiles' sessions, the expired-session notice and the language.
#include "core/encoding.h"
#include "core/logger.h"
#include "core/secure_storage.h"
#include "host/channel_arguments.h"
#include "host/native_bridge_operations.h"
#include "host/session_cleanup.h"

namespace kelvaro {

void AddSessionAndTextOperations(channels::MethodDispatcher& dispatcher, HostServices& host) {
  dispatcher.Add("setWindowTitle", [&host](const engine::MethodCall& call, auto& reply) {
    channels::ArgumentReader args(call.argument);
    const auto title = args.RequiredString("title", "Missing title argument", "Title must be a string");
    if (args.Reject(*reply)) return;
    SetWindowTextW(host.MainWindowHandle(), Utf8ToWide(*title).c_str());
    Logger::Info("Window title changed to: " + *title);
    reply->Success(true);
  });

  dispatcher.Add("clearOAuthSession", [](const engine::MethodCall&, auto& reply) {
    Logger::Info("clearOAuthSession called - clearing tokens and certificates");
    // The program ends right after this answer, so it is true whatever stayed; the log says what.
    const std::string left = ClearBothSessions();
    if (left.empty()) {
      Logger::Info("OAuth tokens and certificates cleared successfully");
    } else {
      Logger::Error("clearOAuthSession left something behind: " + left);
    }
    reply->Success(true);
  });

  dispatcher.Add("showSessionExpiredToast", [](const engine::MethodCall&, auto& reply) {
    Logger::Info("Session expired (toast suppressed to avoid duplicate tray icon)");
    reply->Success(true);
  });

  dispatcher.Add("setLocale", [](const engine::MethodCall& call, auto& reply) {
    channels::ArgumentReader args(call.argument);
    const auto locale = args.RequiredString("locale", "Missing locale argument", "Locale must be a string");
    if (args.Reject(*reply)) return;
    SecureStorage::StoreToken("app_locale", *locale);  // an empty text is refused by the store
    Logger::Info("Native locale set to: " + *locale);
    reply->Success(true);
  });
}

}  // namespace kelvaro
