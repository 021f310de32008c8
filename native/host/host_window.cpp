#include "host/host_window.h"

#include <exception>
#include <string>

#include "core/cert_store_manager.h"
#include "core/logger.h"
#include "core/secure_storage.h"
#include "engine/standard_codec.h"
#include "host/authenticator_handler.h"
#include "host/native_bridge_handler.h"
#include "host/oauth_client_credentials.h"
#include "host/session_cleanup.h"
#include "tray/tray_plugin.h"

namespace kelvaro {
namespace {

// What a profile's stored access token says about its session. A read that failed says
// nothing: the token may well be there.
enum class StoredAccessToken { kPresent, kNone, kUnreadable };

StoredAccessToken ReadAccessToken(const char* key) {
  try {
    SecureStorage::ReadFailure failure;
    const std::optional<std::string> token = SecureStorage::GetToken(key, failure);
    if (failure.failed) return StoredAccessToken::kUnreadable;
    return token && !token->empty() ? StoredAccessToken::kPresent : StoredAccessToken::kNone;
  } catch (const std::exception&) {
    return StoredAccessToken::kUnreadable;
  }
}

// Certificates left installed without any stored session (the program ended without clearing
// them) cannot sign: remove them before the user interface asks for the certificate state. Only
// when both profiles' reads found no token (or an empty one): when the vault cannot be read, the
// certificates may belong to a session that is still stored, and removing them would end it.
void RemoveOrphanedCertificates() {
  const auto certificates = CertStoreManager::ListInstalledCertificates();
  if (certificates.empty()) return;
  const StoredAccessToken citizen = ReadAccessToken("oauth_access_token_ciudadano");
  if (citizen == StoredAccessToken::kPresent) return;
  const StoredAccessToken professional = ReadAccessToken("oauth_access_token_profesional");
  if (professional == StoredAccessToken::kPresent) return;
  const std::string count = std::to_string(certificates.size());
  if (citizen == StoredAccessToken::kUnreadable || professional == StoredAccessToken::kUnreadable) {
    Logger::Warning("Startup cleanup: found " + count +
                    " certs but a stored access token could not be read - keeping them");
    return;
  }
  Logger::Info("Startup cleanup: found " + count + " orphaned certs with no active session - removing");
  // The mappings stay, also of those that went. One that stayed is said with its error: it
  // is still installed after a start without any session.
  CertStoreManager::RemovalReport report;
  CertStoreManager::RemoveAllCertificates(report);
  LogCertificatesThatStayed("Startup cleanup", report);
}

void ClearSessionOnClose() {
  const std::string left = ClearBothSessions();
  if (left.empty()) {
    Logger::Info("OAuth tokens and certificates cleared on app close");
    return;
  }
  Logger::Error("Clearing on app close left something behind: " + left);
}

// The host's own handling of these must always run: closing hides, destruction clears the
// session, a sign-in completion answers its flow. The engine and its plug-ins may see them but
// never answer them in the host's place.
bool HostAlwaysHandles(UINT message) {
  return message == WM_CLOSE || message == WM_DESTROY || message == WM_OAUTH_COMPLETE;
}

}  // namespace

HostWindow::HostWindow(const engine::EngineProject& project) : project_(project) {}

HostWindow::~HostWindow() {
  auth_window_.reset();
  oauth_manager_.reset();
  authenticator_channel_.reset();
  native_bridge_channel_.reset();
  view_controller_.reset();
}

bool HostWindow::OnCreate() {
  if (!Win32Window::OnCreate()) return false;

  const RECT frame = GetClientArea();
  view_controller_ = std::make_unique<engine::ViewController>(frame.right - frame.left,
                                                              frame.bottom - frame.top, project_);
  if (view_controller_->engine() == nullptr || view_controller_->view() == nullptr) return false;

  tray::RegisterTrayPlugin(view_controller_->engine()->GetRegistrarForPlugin(tray::kTrayPluginName));

  Logger::SetMinLevel(0);
  Logger::Info("Initializing native bridge");

  RemoveOrphanedCertificates();
  CertStoreManager::MigrateKspProperties();

  const OAuthClientCredentials credentials = LoadOAuthClientCredentials();
  const std::string secret = ChooseClientSecret(credentials);
  oauth_manager_ = std::make_shared<OAuthManager>("", credentials.client_id, secret);

  RegisterNativeBridgeChannel();
  RegisterAuthenticatorChannel();

  AttachContent(view_controller_->view()->GetNativeWindow());

  // A window created maximised is already visible; showing it normally would restore it (and
  // store that it is no longer maximised).
  view_controller_->engine()->SetNextFrameCallback([this] {
    if (GetHandle() != nullptr && !IsWindowVisible(GetHandle())) Show();
  });
  view_controller_->ForceRedraw();
  return true;
}

// A channel on the engine's messenger whose every call goes to the handler's dispatcher.
std::unique_ptr<engine::MethodChannel> HostWindow::MakeChannel(const char* name, channels::MethodDispatcher handler) {
  auto channel = std::make_unique<engine::MethodChannel>(view_controller_->engine()->messenger(), name);
  auto dispatcher = std::make_shared<channels::MethodDispatcher>(std::move(handler));
  channel->SetMethodCallHandler(
      [dispatcher](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> reply) {
        dispatcher->Dispatch(call, std::move(reply));
      });
  return channel;
}

void HostWindow::RegisterNativeBridgeChannel() {
  native_bridge_channel_ = MakeChannel(kNativeBridgeChannel, MakeNativeBridgeHandler(*this));
  Logger::Info("Native bridge MethodChannel registered");
}

void HostWindow::RegisterAuthenticatorChannel() {
  authenticator_channel_ = MakeChannel(kAuthenticatorChannel, MakeAuthenticatorHandler(*this));
  Logger::Info(std::string("Authenticator MethodChannel registered: ") + kAuthenticatorChannel);
}

void HostWindow::OnDestroy() {
  // The sign-in window holds a browser that needs COM: it goes with the main window, before the
  // entry point uninitialises COM.
  auth_window_.reset();
  view_controller_.reset();
  Win32Window::OnDestroy();
}

LRESULT HostWindow::MessageHandler(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (view_controller_) {
    std::optional<LRESULT> result = view_controller_->HandleTopLevelWindowProc(window, message, wparam, lparam);
    if (result && !HostAlwaysHandles(message)) return *result;
  }

  switch (message) {
    case WM_DESTROY:
      Logger::Info("WM_DESTROY received - clearing OAuth session and certificates");
      ClearSessionOnClose();
      break;
    case WM_CLOSE:
      Logger::Info("WM_CLOSE received - hiding window instead of closing");
      ShowWindow(window, SW_HIDE);
      return 0;
    case WM_FONTCHANGE:
      if (view_controller_ && view_controller_->engine()) view_controller_->engine()->ReloadSystemFonts();
      break;
    case WM_OAUTH_COMPLETE:
      Logger::Info("Received WM_OAUTH_COMPLETE on main thread");
      AuthWebViewWindow::OnCompleteMessage(auth_window_.get(), wparam, lparam);
      break;
    default:
      break;
  }
  return Win32Window::MessageHandler(window, message, wparam, lparam);
}

}  // namespace kelvaro
