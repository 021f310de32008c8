#pragma once
// What the browser layer's windowed tests share: a host window that hands its focus on to the
// page as the sign-in window does, an environment on a profile folder of the test's own, one
// browser against a loopback identity service, and a person's steps on a form.
#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "browser/browser.h"
#include "browser/test_hooks.h"
#include "core/encoding.h"
#include "support/keyboard_input.h"
#include "support/loopback_service.h"
#include "support/message_pump.h"
#include "support/screenshot.h"
#include "support/test_env.h"

namespace kelvaro::browser {


using nlohmann::json;
using test::PumpMessagesUntil;

constexpr char kAddress[] = "127.0.10.1";

inline json Respond(const std::string& path, int status, const std::string& body,
             const std::vector<std::pair<std::string, std::string>>& headers = {}) {
  json h = json::array();
  for (const auto& [name, value] : headers) h.push_back({name, value});
  return {{"mode", "respond"}, {"path", path}, {"status", status}, {"body", body},
          {"content_type", "text/html; charset=utf-8"}, {"headers", h}};
}

// A child window's rectangle in its parent's client coordinates.
inline RECT RectIn(HWND parent, HWND child) {
  RECT r{};
  GetWindowRect(child, &r);
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

// The number the failed-navigation log line carries.
inline int ErrorNumber(const NavigationCompletedEventArgs& args) { return static_cast<int>(args.web_error_status); }

// What happens to the browser's window while a person fills a form: minimised and restored (as
// when looking a password up elsewhere), resized, or moved to a display of 150 % scale.
enum class WindowEvent { kNone, kMinimiseAndRestore, kResize, kScale150 };

// A person's step on a form: a key (with Shift or not), text typed into the focused field, or
// something that happens to the window.
struct Step {
  WORD key = 0;
  bool shift = false;
  const wchar_t* text = nullptr;
  WindowEvent event = WindowEvent::kNone;
};
inline Step Key(WORD key) { return {key, false, nullptr}; }
inline Step ShiftKey(WORD key) { return {key, true, nullptr}; }
inline Step Type(const wchar_t* text) { return {0, false, text}; }
inline Step Happens(WindowEvent event) { return {0, false, nullptr, event}; }

// The controller of the running test's browser, for its host window.
inline std::shared_ptr<Controller>* g_host_controller = nullptr;

// The browser's host window: as the sign-in window does, it hands the keyboard focus it gets on
// to the page.
inline LRESULT CALLBACK HostProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  const bool hosting = g_host_controller != nullptr && *g_host_controller;
  if (message == WM_SETFOCUS) {
    if (hosting) (*g_host_controller)->MoveFocus();
    return 0;
  }
  if (message == WM_SIZE && hosting) {  // and the browser fills it
    RECT client{};
    GetClientRect(window, &client);
    (*g_host_controller)->SetBounds(client);
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

// A host window, an environment on a profile folder of the test's own, and one browser.
class BrowserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetScriptedFailures({});
    SetScriptedDpi(0);
    service_ = std::make_unique<test::LoopbackService>(test::ServiceOptions{.kind = "identity", .address = kAddress});
    ASSERT_TRUE(service_->Ready());
    folder_ = test::TempFolder() + L"profile-" + std::to_wstring(GetTickCount64());
    g_host_controller = &controller_;
    WNDCLASSW wc{};
    wc.lpfnWndProc = HostProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"KelvaroBrowserTestHost";
    RegisterClassW(&wc);
    host_ = CreateWindowExW(0, wc.lpszClassName, L"host", WS_OVERLAPPEDWINDOW, 0, 0, 640, 480, nullptr, nullptr,
                            GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(host_, nullptr);
    webview_ = MakeBrowser(folder_);
    ASSERT_TRUE(webview_);
    webview_->AddNavigationStarting([this](NavigationStartingEventArgs& args) {
      const std::string uri = WideToUtf8(args.uri);
      started_.push_back({uri, args.is_redirected});
      if (uri.find("cancel") != std::string::npos) args.cancel = true;
    });
    webview_->AddNavigationCompleted([this](const NavigationCompletedEventArgs& args) { completed_.push_back(args); });
  }
  void TearDown() override {
    SetScriptedFailures({});
    SetScriptedDpi(0);
    if (controller_) controller_->Close();
    if (host_ != nullptr) DestroyWindow(host_);
    g_host_controller = nullptr;
  }

  std::shared_ptr<WebView> MakeBrowser(const std::wstring& folder) {
    std::shared_ptr<Environment> environment;
    HRESULT env_result = E_PENDING;
    if (FAILED(CreateEnvironment(folder, [&](HRESULT hr, std::shared_ptr<Environment> e) {
          env_result = hr;
          environment = std::move(e);
        }))) {
      return nullptr;
    }
    PumpMessagesUntil([&] { return env_result != E_PENDING; });
    environment_result_ = env_result;
    if (!environment) return nullptr;
    HRESULT controller_result = E_PENDING;
    environment->CreateController(host_, [&](HRESULT hr, std::shared_ptr<Controller> c) {
      controller_result = hr;
      controller_ = std::move(c);
    });
    PumpMessagesUntil([&] { return controller_result != E_PENDING; });
    controller_result_ = controller_result;
    return controller_ ? controller_->CoreWebView() : nullptr;
  }

  // Shows the host window (so it is where the person is) with the browser filling it.
  void ShowHost() {
    ShowWindow(host_, SW_SHOW);
    RECT client{};
    GetClientRect(host_, &client);
    controller_->SetBounds(client);
  }

  // A person's step, delivered as the system delivers it. A scale or size it changes stays until
  // the next RestoreWindow.
  void Apply(const Step& step) {
    switch (step.event) {
      case WindowEvent::kMinimiseAndRestore:
        ShowWindow(host_, SW_MINIMIZE);
        test::PumpMessagesFor(300);
        EXPECT_TRUE(IsIconic(host_));
        ShowWindow(host_, SW_RESTORE);
        test::PumpMessagesFor(300);
        EXPECT_EQ(GetWindowLongW(controller_->ViewWindow(), GWL_STYLE) & WS_VSCROLL, 0)
            << "a page that fits its window shows no scroll bar";
        return;
      case WindowEvent::kResize:
        SetWindowPos(host_, nullptr, 0, 0, 520, 400, SWP_NOMOVE | SWP_NOZORDER);
        test::PumpMessagesFor(200);
        return;
      case WindowEvent::kScale150:
        SetScale(144);
        return;
      case WindowEvent::kNone:
        break;
    }
    if (step.text != nullptr) {
      test::TypeText(host_, step.text);
    } else {
      test::PressKey(host_, step.key, step.shift);
    }
  }
  // The page at another scale, as when its window moves to a display of that scale.
  void SetScale(UINT dpi) {
    SetScriptedDpi(dpi == 96 ? 0 : dpi);
    SendMessageW(controller_->ViewWindow(), WM_DPICHANGED_AFTERPARENT, 0, 0);
    test::PumpMessagesFor(200);
  }
  // The host window as ShowHost made it, at 100 %.
  void RestoreWindow() {
    SetScale(96);
    SetWindowPos(host_, nullptr, 0, 0, 640, 480, SWP_NOMOVE | SWP_NOZORDER);
    test::PumpMessagesFor(100);
  }

  bool NavigateAndWait(const std::string& path) {
    const size_t before = completed_.size();
    if (FAILED(webview_->Navigate(Utf8ToWide(service_->BaseUrl() + path)))) return false;
    return PumpMessagesUntil([&] { return completed_.size() > before; });
  }

  std::vector<std::string> RecordedPaths() {
    std::vector<std::string> paths;
    for (const auto& r : service_->Records()) paths.push_back(r["path"].get<std::string>());
    return paths;
  }

  HRESULT environment_result_ = E_PENDING;
  HRESULT controller_result_ = E_PENDING;
  std::unique_ptr<test::LoopbackService> service_;
  std::wstring folder_;
  HWND host_ = nullptr;
  std::shared_ptr<Controller> controller_;
  std::shared_ptr<WebView> webview_;
  std::vector<std::pair<std::string, bool>> started_;
  std::vector<NavigationCompletedEventArgs> completed_;
};


// The test data's screenshots folder, for a person to look at.
inline std::wstring ScreenshotPath(const wchar_t* name) {
  const std::string data = test::EnvVar("KELVARO_TEST_DATA");
  const std::wstring shots = data.empty() ? test::TempFolder() : test::LoopbackService::WindowsPath(data) + L"\\screenshots\\";
  CreateDirectoryW(shots.c_str(), nullptr);
  return shots + name;
}

// The child windows of the view, of one class, with their texts.
inline std::vector<std::pair<HWND, std::wstring>> Children(HWND view, const wchar_t* window_class) {
  std::vector<std::pair<HWND, std::wstring>> found;
  for (HWND child = FindWindowExW(view, nullptr, window_class, nullptr); child != nullptr;
       child = FindWindowExW(view, child, window_class, nullptr)) {
    wchar_t text[128] = {};
    GetWindowTextW(child, text, 128);
    found.emplace_back(child, text);
  }
  return found;
}

}  // namespace kelvaro::browser
