/*
 * Creates a hidden top-level window and routes WM_OAUTH_COMPLETE to the host's current sign-in
 * window object. The window finds the host through the GWLP_USERDATA pointer set at construction.
 * Teardown drops the sign-in window first, pumps messages, then clears that pointer before
 * destroying the window.
 */
#include "test_host.h"

#include "support/message_pump.h"

namespace kelvaro::test {
namespace {
constexpr wchar_t kClassName[] = L"KelvaroTestHostWindow";
}

TestHost::TestHost(std::string client_id, std::string client_secret)
    : oauth_manager_(std::make_shared<OAuthManager>("", std::move(client_id), std::move(client_secret))) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = Proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = kClassName;
  RegisterClassW(&wc);  // fails harmlessly when an earlier host registered it
  hwnd_ = CreateWindowExW(0, kClassName, L"Kelvaro", WS_OVERLAPPEDWINDOW, 10, 10, 550, 680, nullptr, nullptr,
                          wc.hInstance, nullptr);
  // Until this runs, a completion message finds no host and is passed on with a null window.
  SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

TestHost::~TestHost() {
  auth_window_.reset();
  PumpMessagesFor(50);  // completions orphaned by the sign-in window run before the host goes
  if (hwnd_ != nullptr) {
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    DestroyWindow(hwnd_);
  }
}

LRESULT CALLBACK TestHost::Proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_OAUTH_COMPLETE) {
    // Zero before construction sets it and after the destructor clears it; the completion is then
    // handled with a null window.
    auto* host = reinterpret_cast<TestHost*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    AuthWebViewWindow::OnCompleteMessage(host ? host->auth_window_.get() : nullptr, wparam, lparam);
    return 0;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

}  // namespace kelvaro::test
