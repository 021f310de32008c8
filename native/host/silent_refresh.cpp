#include "host/silent_refresh.h"

#include <windows.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "core/logger.h"
#include "core/secure_storage.h"
#include "engine/encodable_value.h"
#include "host/channel_arguments.h"
#include "host/deferred_reply.h"
#include "host/oauth_redirect.h"
#include "host/sign_in_address.h"
#include "host/sign_in_flow_window.h"

namespace kelvaro {
namespace {

constexpr char kRefreshedMessage[] = "Token refreshed successfully";
constexpr char kFallbackMessage[] = "Token refreshed via refresh_token fallback";
constexpr char kFailedMessage[] = "Silent refresh failed. Session may have expired.";
constexpr char kBusyMessage[] = "Token refresh already in progress. Please wait.";

engine::EncodableMap Answer(bool success, const char* message, const std::string& token = {}) {
  return {{"success", success}, {"message", message}, {"newToken", success ? token : std::string()}};
}

// Decimal Unix seconds at which a token that lasts `expires_in` seconds from now expires.
std::string ExpiryText(std::int32_t expires_in) {
  FILETIME ft;
  GetSystemTimeAsFileTime(&ft);
  const std::int64_t ticks =
      static_cast<std::int64_t>((static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime) -
      116444736000000000LL;
  return std::to_string((ticks + static_cast<std::int64_t>(expires_in) * 10000000LL) / 10000000LL);
}

// Stores a renewed token of profile `t`. False when the access token could not be stored: the
// bridge would go on signing with the old one, so the renewal has not succeeded. The refresh
// token is stored all the same (the service may have rotated it), but no expiry is written for
// a token that is not there.
bool StoreRenewedToken(const std::string& t, const veltra::OAuthToken& token) {
  Logger::Info("Storing refreshed access token in Credential Manager...");
  const bool stored = SecureStorage::StoreToken("oauth_access_token_" + t, token.access_token);
  if (stored) {
    Logger::Info("Refreshed access token stored successfully");
  } else {
    Logger::Error("Failed to store refreshed access token");
  }
  if (!token.refresh_token.empty()) {
    Logger::Info("Storing refreshed refresh token in Credential Manager...");
    if (SecureStorage::StoreToken("oauth_refresh_token_" + t, token.refresh_token)) {
      Logger::Info("Refreshed refresh token stored successfully");
    } else {
      Logger::Error("Failed to store refreshed refresh token");
    }
  }
  if (!stored) return false;
  SecureStorage::StoreToken("oauth_token_expiry_" + t, ExpiryText(token.expires_in));
  Logger::Info("Token expiry updated (expires in " + std::to_string(token.expires_in) + " seconds)");
  return true;
}

// A sign-in window that a failed renewal made is dropped from the main window at once, so the
// next renewal makes another; the object itself goes only from the message loop, since the
// completion runs from within it (or from within one of its browser's callbacks).
std::map<UINT_PTR, std::unique_ptr<AuthWebViewWindow>>& Discarded() {
  static std::map<UINT_PTR, std::unique_ptr<AuthWebViewWindow>> windows;
  return windows;
}

void CALLBACK DestroyDiscarded(HWND, UINT, UINT_PTR timer, DWORD) {
  KillTimer(nullptr, timer);
  const auto found = Discarded().find(timer);
  if (found == Discarded().end()) return;
  std::unique_ptr<AuthWebViewWindow> window = std::move(found->second);
  Discarded().erase(found);
}

void DiscardLater(std::unique_ptr<AuthWebViewWindow> window) {
  const UINT_PTR timer = SetTimer(nullptr, 0, 0, DestroyDiscarded);
  if (timer == 0) {
    // No timer: the object stays until the process ends rather than go from under its caller.
    static_cast<void>(window.release());
    return;
  }
  Discarded()[timer] = std::move(window);
}

void RefreshWithStoredToken(HostServices& host, const std::string& t, UserType userType,
                            const channels::DeferredReply& reply) {
  const std::optional<std::string> refresh = SecureStorage::GetToken("oauth_refresh_token_" + t);
  if (!refresh || refresh->empty()) {
    Logger::Warning("No stored refresh_token available for fallback");
  } else {
    Logger::Info("Attempting HTTP-based refresh_token fallback...");
    const std::shared_ptr<OAuthManager> manager = host.oauth_manager();
    const std::optional<veltra::OAuthToken> token = manager ? manager->Refresh(*refresh, userType) : std::nullopt;
    if (!token) {
      Logger::Error("HTTP-based refresh_token fallback also failed");
    } else {
      Logger::Info("HTTP-based refresh_token fallback SUCCEEDED!");
      if (StoreRenewedToken(t, *token)) {
        Logger::ToastOAuth("Token renovado via refresh_token (" + t + ")", true);
        reply.Success(Answer(true, kFallbackMessage, token->access_token));
        return;
      }
      Logger::ToastOAuth("Error guardando token renovado", false);
    }
  }
  Logger::Info("Session expired (toast suppressed to avoid duplicate tray icon)");
  reply.Success(Answer(false, kFailedMessage));
}

AuthWebViewWindow::Completion MakeRenewalCompletion(HostServices& host, channels::DeferredReply reply,
                                                    UserType userType, std::shared_ptr<SignInFlowWindow> made) {
  return [&host, reply, userType, made](std::optional<veltra::OAuthToken> token) {
    host.refresh_in_progress() = false;
    Logger::Info("OAuth flow completed - flag reset");
    const std::string t(UserTypeName(userType));
    if (token) {
      Logger::Info("\xE2\x9C\x85 Silent OAuth refresh successful!");
      if (StoreRenewedToken(t, *token)) {
        Logger::ToastOAuth("Token renovado (" + t + ")", true);
        reply.Success(Answer(true, kRefreshedMessage, token->access_token));
      } else {
        Logger::ToastOAuth("Error guardando token renovado", false);
        reply.Success(Answer(false, kFailedMessage));
      }
      return;
    }
    if (StillCurrent(host, *made)) {
      Logger::Info("[WebView state] Silent renewal failed on recreated WebView -> resetting (next attempt will recreate)");
      DiscardLater(std::move(host.auth_window()));
    }
    Logger::Error("Silent OAuth refresh via WebView failed - no token received");
    RefreshWithStoredToken(host, t, userType, reply);
  };
}

}  // namespace

void StartSilentRefresh(HostServices& host, const engine::MethodCall& call,
                        std::unique_ptr<engine::MethodResult>& reply, DWORD silent_timeout_ms) {
  Logger::Info("\xF0\x9F\x94\x84 [POC] Refreshing token silently with OAuth flow...");
  std::unique_ptr<AuthWebViewWindow>& window = host.auth_window();
  // A sign-in of a linking (or of the diagnostic sign-in) still open in the window: a renewal
  // would end it unanswered and take the window from under the user typing in it.
  if (host.refresh_in_progress() || (window && window->FlowPending())) {
    Logger::Warning("OAuth flow already in progress - rejecting concurrent request");
    reply->Success(Answer(false, kBusyMessage));
    return;
  }
  channels::ArgumentReader args(call.argument);
  const auto user_type_text =
      args.RequiredString("userType", "Missing userType argument", "userType must be a string");
  if (args.Reject(*reply)) return;
  Logger::Info("User type: " + *user_type_text);
  if (!args.CheckUserType(*user_type_text)) {
    args.Reject(*reply);
    return;
  }
  const UserType userType = *user_type_text == "ciudadano" ? UserType::ciudadano : UserType::profesional;

  const HWND main = host.MainWindowHandle();
  if (IsIconic(main)) Logger::Warning("[WebView state] Main window is MINIMIZED \xE2\x80\x94 WebView2 init may be unreliable");

  bool recreated = false;
  if (!window) {
    Logger::Info("[WebView state] nullptr -> recreating hidden (post-restart recovery)");
    window = std::make_unique<AuthWebViewWindow>(main, silent_timeout_ms);
    recreated = true;
  } else if (!window->WebView()) {
    Logger::Warning("[WebView state] handler half-initialized -> resetting and recreating hidden");
    window = std::make_unique<AuthWebViewWindow>(main, silent_timeout_ms);
    recreated = true;
  } else {
    Logger::Info("[WebView state] alive (kept from initial login)");
  }

  const channels::DeferredReply pending(std::move(reply));
  // The window this renewal made, if it made one: only that one is discarded after a failure.
  auto made = std::make_shared<SignInFlowWindow>();
  if (recreated) made->object = window.get();
  AuthWebViewWindow::Completion completion = MakeRenewalCompletion(host, pending, userType, made);
  const std::shared_ptr<OAuthManager> manager = host.oauth_manager();
  const std::optional<SignInAddress> address = MakeSignInAddress(*manager, userType, "es", "");
  if (address) {
    Logger::Info("Starting silent OAuth flow with existing WebView");
    Logger::Info("Authorization URL: " + RedactOAuthParameters(address->url, QueryParameterNames(address->url)));
  }
  host.refresh_in_progress() = true;
  Logger::Info("OAuth flow started - flag set to prevent concurrency");
  if (!address) {
    completion(std::nullopt);  // no sign-in address: straight to the fallback
    return;
  }
  // Hidden also on a kept object whose window the user closed: the window made anew for it is
  // never shown by a renewal.
  const bool silent = recreated || window->Window() == nullptr;
  window->StartOAuthFlow(address->url, address->redirect_uri, manager, userType, std::move(completion), "es", silent);
  if (recreated && StillCurrent(host, *made)) made->flow = window->CurrentFlow();
}

void AddSilentRefreshOperation(channels::MethodDispatcher& dispatcher, HostServices& host, DWORD silent_timeout_ms) {
  dispatcher.Add("refreshTokenWithCookies", [&host, silent_timeout_ms](const engine::MethodCall& call, auto& reply) {
    StartSilentRefresh(host, call, reply, silent_timeout_ms);
  });
}

}  // namespace kelvaro
