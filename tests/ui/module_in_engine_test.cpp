// The real kelvaro_ui.dll in the real engine, inside a window as the program's main window holds
// it, with the program's own channel handlers behind the engine's channels: the module's calls
// reach the program (whose log shows them), its answers reach the module (whose diagnostic
// output shows them), and the module's first frame is on the screen. Needs a display.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <memory>
#include <optional>

#include "engine/method_channel.h"
#include "engine/view_controller.h"
#include "host/authenticator_handler.h"
#include "host/native_bridge_handler.h"
#include "support/debug_output_capture.h"
#include "support/message_pump.h"
#include "support/screenshot.h"
#include "support/test_env.h"
#include "test_host.h"

namespace kelvaro::ui {
namespace {

// Both tests register this class. The second registration's result is ignored, and the class from
// the first, with the same procedure, serves both.
constexpr wchar_t kWindowClass[] = L"KelvaroUiModuleTestWindow";

// Handles no message of its own: the window only hosts the engine's view.
LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcW(window, message, wparam, lparam);
}

// The output capture and the host exist before the engine starts, so the module's first prints and
// the handlers' calls on the host fall within them.
TEST(UiModuleInEngine, CallsReachTheProgramAndAnswersReachTheModule) {
  kelvaro::test::DebugOutputCapture output;
  kelvaro::test::TestHost host;

  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = &WindowProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = kWindowClass;
  RegisterClassExW(&wc);
  HWND window = CreateWindowExW(0, kWindowClass, L"Kelvaro", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 20, 20, 360, 300,
                                nullptr, nullptr, wc.hInstance, nullptr);
  ASSERT_NE(window, nullptr) << "no window: is there a display?";
  RECT client{};
  // The engine view is sized from the client area, not the outer window. The pixel checks below
  // compare against this same width and height.
  GetClientRect(window, &client);

  const std::wstring data = kelvaro::test::WindowsPathOfUnix(KELVARO_UI_DATA);
  auto controller = std::make_unique<engine::ViewController>(client.right, client.bottom,
                                                             engine::EngineProject(data, {}));
  ASSERT_NE(controller->engine(), nullptr);
  ASSERT_NE(controller->view(), nullptr);
  // The view's native window is reparented into the test window and stretched over its client
  // area, as the program's main window holds it.
  HWND content = controller->view()->GetNativeWindow();
  SetParent(content, window);
  MoveWindow(content, 0, 0, client.right, client.bottom, TRUE);
  ShowWindow(content, SW_SHOW);

  // The program's handlers, as its main window installs them.
  auto bridge_dispatch = std::make_shared<channels::MethodDispatcher>(MakeNativeBridgeHandler(host));
  auto auth_dispatch = std::make_shared<channels::MethodDispatcher>(MakeAuthenticatorHandler(host));
  // These channel names must be the ones the module calls on; each handler passes the call and its
  // reply unchanged to the shared dispatcher, which the lambda keeps alive.
  engine::MethodChannel bridge(controller->engine()->messenger(), "com.veltra.native_bridge");
  bridge.SetMethodCallHandler([bridge_dispatch](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> reply) {
    bridge_dispatch->Dispatch(call, std::move(reply));
  });
  engine::MethodChannel authenticator(controller->engine()->messenger(), "veltra_qsn_web_authenticator");
  authenticator.SetMethodCallHandler([auth_dispatch](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> reply) {
    auth_dispatch->Dispatch(call, std::move(reply));
  });

  bool framed = false;
  // Installed before any message is pumped, so the first frame cannot be drawn before the callback
  // is in place.
  controller->engine()->SetNextFrameCallback([&framed] { framed = true; });
  // Waits for the module's print of the program's status answer. That answer follows the program's
  // handling of the calls, so the log read next should already hold both method lines.
  const bool answered = kelvaro::test::PumpMessagesUntil([&] { return output.All().find("[MyApp] KSP status: {") != std::string::npos; });
  const std::string log = kelvaro::test::ReadFileBytes(kelvaro::test::LogFilePath());
  EXPECT_TRUE(answered) << output.All();
  EXPECT_NE(log.find("Method called: setEnvironment"), std::string::npos) << log;
  EXPECT_NE(log.find("Method called: checkKspStatus"), std::string::npos) << log;
  EXPECT_NE(output.All().find("[Main] Entorno sincronizado con Windows: prod\n"), std::string::npos);
  // The program's answer as the module printed it: the status map's four members.
  const std::string status = output.All().substr(output.All().find("[MyApp] KSP status: "));
  for (const char* key : {"functional: ", "message: ", "registered: ", "status: "}) {
    EXPECT_NE(status.find(key), std::string::npos) << status;
  }

  // The first frame: the module's plain background fills the view.
  ASSERT_TRUE(kelvaro::test::PumpMessagesUntil([&framed] { return framed; }));
  // Keeps pumping 300 ms more so the view has drawn before the window is captured.
  kelvaro::test::PumpMessagesFor(300);
  // For a person to look at: the test data's screenshots folder.
  const std::string test_data = kelvaro::test::EnvVar("KELVARO_TEST_DATA");
  // Without KELVARO_TEST_DATA the screenshot goes to the temporary folder. CreateDirectoryW
  // failing because the folder already exists is harmless, since its result is ignored.
  const std::wstring shots = test_data.empty() ? kelvaro::test::TempFolder()
                                               : kelvaro::test::WindowsPathOfUnix(test_data) + L"\\screenshots\\";
  CreateDirectoryW(shots.c_str(), nullptr);
  EXPECT_TRUE(kelvaro::test::SaveWindowPng(window, shots + L"ui-module-first-frame.png"));
  // The middle of the first screen, the certificates page, is its white background.
  int width = 0;
  // DrawnPixels reports the row length through width. The centre index is row times width plus
  // column: a 344 by 261 client gives 130 * 344 + 172.
  const std::vector<std::uint32_t> pixels = kelvaro::test::DrawnPixels(content, &width);
  ASSERT_EQ(width, client.right);
  ASSERT_EQ(pixels.size(), static_cast<std::size_t>(client.right) * client.bottom);
  const std::uint32_t pixel = pixels[static_cast<std::size_t>(client.bottom / 2) * width + client.right / 2];
  EXPECT_EQ(pixel, 0xFFFFFFu) << std::hex << pixel;

  // The controller goes first, while the window its view is parented into still exists.
  controller.reset();
  DestroyWindow(window);
}

// Loads the loop test module instead of the real one; the window is never made visible, since
// nothing here is drawn or captured.
TEST(UiModuleInEngine, EngineLoopRunsTimersWorkersAndLimits) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = &WindowProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = kWindowClass;
  RegisterClassExW(&wc);
  HWND window = CreateWindowExW(0, kWindowClass, L"loop", WS_OVERLAPPEDWINDOW, 20, 20, 200, 150, nullptr, nullptr,
                                wc.hInstance, nullptr);
  ASSERT_NE(window, nullptr) << "no window: is there a display?";
  auto controller = std::make_unique<engine::ViewController>(
      200, 150, engine::EngineProject(kelvaro::test::WindowsPathOfUnix(KELVARO_LOOP_MODULE_DATA), {}));
  ASSERT_NE(controller->engine(), nullptr);
  engine::MethodChannel channel(controller->engine()->messenger(), "test/loop");
  std::optional<engine::MethodResponse> answer;
  // The reply callback fills answer, and pumping messages lets the module's scenario advance until
  // it replies.
  channel.InvokeMethod("run", {}, [&answer](const engine::MethodResponse& r) { answer = r; });
  ASSERT_TRUE(kelvaro::test::PumpMessagesUntil([&answer] { return answer.has_value(); }));
  ASSERT_TRUE(answer->IsSuccess()) << answer->message;
  const auto& seen = *answer->value.As<engine::EncodableMap>();
  // The 50 ms limit on a 300 ms worker produces a timeout error that names the label and the
  // limit.
  EXPECT_EQ(*seen.at("limited").As<std::string>(), "TimeoutError: slow work timed out after 50 ms");
  // The worker still runs after its limit passed, and its result is still delivered later, so the
  // limit does not stop the worker.
  EXPECT_TRUE(*seen.at("slow still running").As<bool>());
  EXPECT_EQ(*seen.at("slow result").As<std::string>(), "late");
  EXPECT_EQ(*seen.at("quick").As<std::int32_t>(), 7);
  // Every co_await in the scenario resumed on the loop's own thread.
  EXPECT_TRUE(*seen.at("on loop thread").As<bool>());
  controller.reset();
  DestroyWindow(window);
}

}  // namespace
}  // namespace kelvaro::ui
