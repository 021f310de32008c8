// Diagnostic sign-in and the profile's stored tokens and environment.
#include <windows.h>

#include <memory>
#include <optional>
#include <string>

#include "core/log_text.h"
#include "core/logger.h"
#include "core/secure_storage.h"
#include "engine/encodable_value.h"
#include "host/auth_webview_window.h"
#include "host/channel_arguments.h"
#include "host/channel_errors.h"
#include "host/deferred_reply.h"
#include "host/diagnostic_groups.h"
#include "host/oauth_manager.h"
#include "host/sign_in_flow_window.h"
#include "host/user_type.h"

namespace kelvaro::diagnostics {
namespace {

using engine::EncodableMap;

// Used both when no authorization URL can be built and when the sign-in ends without a token.
constexpr char kOAuthFailed[] = "OAUTH_FAILED";
constexpr char kOAuthFailedMessage[] = "Failed to complete OAuth flow";

struct AuthorizationArguments {
  std::string user_type;
  std::string redirect_uri;
};

// Both keys must be present before either kind is checked; the profile is validated.
std::optional<AuthorizationArguments> ReadAuthorizationArguments(const engine::MethodCall& call, Reply& reply) {
  channels::ArgumentReader args(call.argument);
  // Index 0 is userType and index 1 is redirectUri, in the order the keys are listed.
  const auto values =
      args.RequiredStrings({"userType", "redirectUri"}, "Missing userType or redirectUri", kArgumentsMustBeStrings);
  // The user type is validated only when both strings were read.
  if (values) args.CheckUserType((*values)[0]);
  if (args.Reject(*reply)) return std::nullopt;
  return AuthorizationArguments{(*values)[0], (*values)[1]};
}

std::string BuildUrl(HostServices& host, const AuthorizationArguments& args) {
  // The language is fixed to "es" and the last argument is empty. An empty result means no URL
  // could be built, and both callers answer that with OAUTH_FAILED.
  return host.oauth_manager()->BuildAuthorizationUrl(UserTypeFromProfileText(args.user_type), args.redirect_uri, "es",
                                                     "");
}

void StoreSignInTokens(const veltra::OAuthToken& token, const std::string& user_type) {
  // Any user type other than the exact citizen text is stored under the professional key.
  const std::string profile = user_type == channels::kProfileCitizen ? channels::kProfileCitizen
                                                                      : channels::kProfileProfessional;
  Logger::Info("Storing access token in Credential Manager...");
  // A failure to store the access token does not stop the refresh token from being stored, and it
  // does not change the reply.
  if (SecureStorage::StoreToken("oauth_access_token_" + profile, token.access_token)) {
    Logger::Info("Access token stored successfully");
    Logger::ToastOAuth("Token guardado (" + user_type + ")", true);
  } else {
    Logger::Error("Failed to store access token");
    Logger::ToastOAuth("Error guardando token", false);
  }
  // With no refresh token nothing is written, and a refresh token stored earlier for this profile
  // stays as it was.
  if (token.refresh_token.empty()) return;
  Logger::Info("Storing refresh token in Credential Manager...");
  if (SecureStorage::StoreToken("oauth_refresh_token_" + profile, token.refresh_token)) {
    Logger::Info("Refresh token stored successfully");
  } else {
    Logger::Error("Failed to store refresh token");
  }
}

// Runs later as the window's completion, with the token or nullopt, and answers the deferred reply
// each time it runs.
void CompleteDiagnosticSignIn(HostServices& host, const channels::DeferredReply& reply, const std::string& user_type,
                              const SignInFlowWindow& made, const std::optional<veltra::OAuthToken>& token) {
  Logger::Info("Diagnostic sign-in callback running");
  if (token) {
    StoreSignInTokens(*token, user_type);
    Logger::Info("Calling result->Success()");
    // The token is returned to the caller even when storing it failed.
    reply.Success(EncodableMap{{"access_token", token->access_token},
                               {"refresh_token", token->refresh_token},
                               {"token_type", token->token_type},
                               {"expires_in", token->expires_in}});
    Logger::Info("result->Success() completed");
  } else {
    Logger::Error("Token is null, calling result->Error()");
    Logger::ToastOAuth("No se obtuvo token", false);
    reply.Error(kOAuthFailed, kOAuthFailedMessage);
  }
  Logger::Info("Hiding OAuth WebView (keeping alive for cookies POC)");
  // Only the window this sign-in ran in: a linking that replaced it shows a window of its own.
  const auto& window = host.auth_window();
  // StillCurrent compares the recorded window and flow with the host's current ones. If a later
  // sign-in replaced this window, the newer window is left visible.
  if (StillCurrent(host, made) && window->Window() != nullptr) {
    ShowWindow(window->Window(), SW_HIDE);
    Logger::Info("\xE2\x9C\x85 OAuth window hidden - WebView kept alive for cookies");
  }
  Logger::Info("OAuth callback completed");
}

std::optional<std::string> ReadProfileKey(const engine::MethodCall& call, Reply& reply) {
  channels::ArgumentReader args(call.argument);
  auto user_type = args.RequiredString("userType", "Missing userType", "userType must be a string");
  if (args.Reject(*reply)) return std::nullopt;
  // Returns the stored-profile form of userType, which the token operations use as their key
  // suffix.
  return std::string(channels::StoredProfile(*user_type));
}

}  // namespace

void GetAuthorizationUrl(HostServices& host, const engine::MethodCall& call, Reply& reply) {
  // Only builds the URL: no window is opened and nothing is stored.
  const auto args = ReadAuthorizationArguments(call, reply);
  if (!args) return;
  const std::string url = BuildUrl(host, *args);
  if (url.empty()) {
    // No address could be built (the reason is logged): an empty text is no authorization URL.
    reply->Error(kOAuthFailed, kOAuthFailedMessage);
    return;
  }
  reply->Success(url);
}

void StartOAuth(HostServices& host, const engine::MethodCall& call, Reply& reply) {
  const auto args = ReadAuthorizationArguments(call, reply);
  if (!args) return;
  const std::string url = BuildUrl(host, *args);
  if (url.empty()) {
    // No sign-in page to show (the reason is logged): a window would wait for ever.
    reply->Error(kOAuthFailed, kOAuthFailedMessage);
    return;
  }
  // The earlier sign-in window goes; a flow it still had finishes without a token.
  host.auth_window() = std::make_unique<AuthWebViewWindow>(host.MainWindowHandle());
  AuthWebViewWindow* window = host.auth_window().get();
  // The reply moves into the deferred reply, so the Reply passed in is empty from here on. The
  // answer comes only from the completion.
  const channels::DeferredReply pending(std::move(reply));
  // Shared between the completion and this function so the flow recorded below is visible when the
  // completion runs.
  auto made = std::make_shared<SignInFlowWindow>(SignInFlowWindow{window});
  // The window keeps its share of the manager, so the code exchange still has it when
  // "setEnvironment" replaces the main window's one during the sign-in.
  AuthWebViewWindow::Completion completion = [&host, pending, made, user_type = args->user_type](
                                                 std::optional<veltra::OAuthToken> token) {
    CompleteDiagnosticSignIn(host, pending, user_type, *made, token);
  };
  window->StartOAuthFlow(url, args->redirect_uri, host.oauth_manager(), UserTypeFromProfileText(args->user_type),
                         std::move(completion), "es", false);
  // The flow is recorded only while this window is still the host's sign-in window.
  // CompleteDiagnosticSignIn reads it to decide whether it may hide the window.
  if (StillCurrent(host, *made)) made->flow = window->CurrentFlow();
}

void GetStoredToken(HostServices&, const engine::MethodCall& call, Reply& reply) {
  const auto profile = ReadProfileKey(call, reply);
  if (!profile) return;
  const auto access = SecureStorage::GetToken("oauth_access_token_" + *profile);
  if (!access) {
    // A missing access token answers false, not an error. A missing refresh token is returned as
    // empty text.
    reply->Success(false);
    return;
  }
  const auto refresh = SecureStorage::GetToken("oauth_refresh_token_" + *profile);
  reply->Success(EncodableMap{{"access_token", *access}, {"refresh_token", refresh.value_or("")}});
}

void DeleteStoredToken(HostServices&, const engine::MethodCall& call, Reply& reply) {
  const auto profile = ReadProfileKey(call, reply);
  if (!profile) return;
  // Both deletions run before the results are combined, so a failed first deletion does not skip
  // the second. The answer is true only if both report success.
  const bool access_deleted = SecureStorage::DeleteToken("oauth_access_token_" + *profile);
  const bool refresh_deleted = SecureStorage::DeleteToken("oauth_refresh_token_" + *profile);
  reply->Success(access_deleted && refresh_deleted);
}

void GetEnvironment(HostServices&, const engine::MethodCall&, Reply& reply) {
  const auto environment = SecureStorage::GetToken("veltra_environment");
  // A stored value that is missing or empty falls back to "desa", the same value setEnvironment
  // accepts for development.
  if (environment && !environment->empty()) {
    Logger::Info("Current environment: " + PrintableForLog(*environment));
    reply->Success(*environment);
    return;
  }
  Logger::Info("Environment not set, defaulting to 'desa'");
  reply->Success("desa");
}

}  // namespace kelvaro::diagnostics
