// The real engine with the tests' user-interface module (engine_data\kelvaro_ui.dll beside this
// program), inside a hidden host window as the program's main window would hold it. Needs a
// display: the suite runs under Xvfb.
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <memory>
#include <optional>

#include "core/encoding.h"
#include "engine/method_channel.h"
#include "engine/view_controller.h"
#include "support/screenshot.h"

namespace kelvaro::engine {
namespace {

constexpr wchar_t kHostClass[] = L"KelvaroEngineTestHost";

// Runs the message loop until done() holds or the time is up.
bool PumpUntil(const std::function<bool()>& done, DWORD timeout_ms = 5000) {
  const ULONGLONG end = GetTickCount64() + timeout_ms;
  while (!done()) {
    const ULONGLONG now = GetTickCount64();
    if (now >= end) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(end - now), QS_ALLINPUT);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  return true;
}

// Lets queued work run for a while (for checking that something does not happen).
void PumpFor(DWORD ms) {
  const ULONGLONG end = GetTickCount64() + ms;
  PumpUntil([end] { return GetTickCount64() >= end; }, ms + 100);
}

class HostWindow {
 public:
  HostWindow() {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &HostWindow::Proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kHostClass;
    RegisterClassExW(&wc);
    window_ = CreateWindowExW(0, kHostClass, L"engine test host", WS_OVERLAPPEDWINDOW, 10, 10, 400, 300,
                              nullptr, nullptr, wc.hInstance, this);
  }
  ~HostWindow() {
    controller_.reset();
    if (window_ != nullptr) DestroyWindow(window_);
  }
  HWND window() const { return window_; }

  // As the program does: an engine and view of the client size, the view made the content.
  ViewController* Start(const std::wstring& data_folder = L"engine_data",
                        std::vector<std::string> arguments = {}) {
    RECT client{};
    GetClientRect(window_, &client);
    controller_ = std::make_unique<ViewController>(client.right, client.bottom,
                                                   EngineProject(data_folder, std::move(arguments)));
    if (controller_->view() != nullptr) {
      HWND content = controller_->view()->GetNativeWindow();
      SetParent(content, window_);
      MoveWindow(content, 0, 0, client.right, client.bottom, TRUE);
    }
    return controller_.get();
  }

 private:
  static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
      SetWindowLongPtrW(window, GWLP_USERDATA,
                        reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams));
    }
    auto* self = reinterpret_cast<HostWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self != nullptr && self->controller_) {
      if (auto result = self->controller_->HandleTopLevelWindowProc(window, message, wparam, lparam)) {
        return *result;
      }
    }
    return DefWindowProcW(window, message, wparam, lparam);
  }

  HWND window_ = nullptr;
  std::unique_ptr<ViewController> controller_;
};

// One call from the program to the module, answered through the loop.
std::optional<MethodResponse> CallModule(Engine* engine, const std::string& channel, const std::string& method) {
  MethodChannel ui(engine->messenger(), channel);
  std::optional<MethodResponse> response;
  bool inside = true;
  bool reentered = false;
  ui.InvokeMethod(method, {}, [&](const MethodResponse& r) {
    reentered = inside;
    response = r;
  });
  inside = false;
  PumpUntil([&] { return response.has_value(); });
  EXPECT_FALSE(reentered) << "the answer arrived inside InvokeMethod";
  return response;
}

class EngineTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(host_.window(), nullptr) << "no window: is there a display?";
    controller_ = host_.Start();
    ASSERT_NE(controller_->engine(), nullptr);
    ASSERT_NE(controller_->view(), nullptr);
    engine_ = controller_->engine();
  }

  HostWindow host_;
  ViewController* controller_ = nullptr;
  Engine* engine_ = nullptr;
};

TEST_F(EngineTest, ModuleCallsGetEveryKindOfAnswerThroughTheLoop) {
  MethodChannel host(engine_->messenger(), "test/host");
  std::optional<EncodableMap> report;
  bool program_inside_answer = false;
  host.SetMethodCallHandler([&](const MethodCall& call, std::unique_ptr<MethodResult> reply) {
    if (call.method == "succeed") {
      reply->Success(call.argument);
    } else if (call.method == "fail") {
      reply->Error("TEST_FAILURE", "failed on purpose");
    } else if (call.method == "later") {
      std::shared_ptr<MethodResult> shared = std::move(reply);
      engine_->task_runner().StartTimer(30, false, [shared] { shared->Success("answered later"); });
    } else if (call.method == "drop") {
      reply.reset();
    } else if (call.method == "twice") {
      reply->Success("first");
      reply->Success("second");
    } else if (call.method == "report") {
      report = *call.argument.As<EncodableMap>();
      program_inside_answer = false;
      reply->Success();
    } else {
      reply->NotImplemented();
    }
  });
  ASSERT_TRUE(CallModule(engine_, "test/ui", "run")->IsSuccess());
  ASSERT_TRUE(PumpUntil([&] { return report.has_value(); }));
  auto text = [&](const char* key) {
    const auto* value = report->count(key) ? report->at(key).As<std::string>() : nullptr;
    return value != nullptr ? *value : std::string("<missing>");
  };
  auto number = [&](const char* key) {
    const auto* value = report->count(key) ? report->at(key).As<std::int32_t>() : nullptr;
    return value != nullptr ? *value : -1;
  };
  EXPECT_EQ(text("succeed"), "success value");
  EXPECT_TRUE(report->at("echo") ==
              EncodableValue(EncodableMap{{"k", 1}, {"big", std::int64_t{1} << 40}, {"text", "ñ"}}));
  EXPECT_EQ(text("fail"), "error TEST_FAILURE: failed on purpose");
  EXPECT_EQ(text("unknownMethod"), "not implemented");
  EXPECT_EQ(text("later"), "success answered later");
  EXPECT_EQ(text("drop"), std::string("error ") + kReplyDroppedCode + ": " + kReplyDroppedMessage);
  EXPECT_EQ(text("twice"), "success first");
  EXPECT_EQ(number("twice replies"), 1);
  EXPECT_EQ(text("nobody"), "not implemented");
  EXPECT_EQ(text("task"), "ran");
  EXPECT_EQ(number("one-shot fires"), 1);
  EXPECT_EQ(number("repeating fires"), 3);
  EXPECT_EQ(number("cancelled fires"), 0);
  EXPECT_TRUE(report->at("reentered") == EncodableValue(false));
}

TEST_F(EngineTest, ProgramCallsReachTheModulesHandlers) {
  EXPECT_TRUE(CallModule(engine_, "test/ui", "ping")->value == EncodableValue("pong"));
  EXPECT_TRUE(CallModule(engine_, "test/ui", "noSuchMethod")->IsNotImplemented());
  const auto dropped = CallModule(engine_, "test/ui", "drop");
  ASSERT_TRUE(dropped->IsError());
  EXPECT_EQ(dropped->code, kReplyDroppedCode);
  EXPECT_TRUE(CallModule(engine_, "test/unhandled", "ping")->IsNotImplemented());
}

TEST_F(EngineTest, ProjectReachesTheModule) {
  controller_ = host_.Start(L"engine_data", {"--flag", "ñ"});
  ASSERT_NE(controller_->engine(), nullptr);
  engine_ = controller_->engine();
  const auto project = CallModule(engine_, "test/ui", "project");
  ASSERT_TRUE(project->IsSuccess());
  const auto& map = *project->value.As<EncodableMap>();
  EXPECT_TRUE(map.at("arguments") == EncodableValue(EncodableList{"--flag", "ñ"}));
  // Resolved against this program's folder, not the working directory.
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring folder(self);
  folder.resize(folder.rfind(L'\\'));
  const auto* data = map.at("data").As<std::string>();
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(*data, WideToUtf8(folder + L"\\engine_data"));
  EXPECT_EQ(*map.at("assets").As<std::string>(), *data + "\\engine_assets");
}

TEST_F(EngineTest, FirstFrameIsReportedWhileTheHostIsHidden) {
  int frames_reported = 0;
  engine_->SetNextFrameCallback([&] { ++frames_reported; });
  controller_->ForceRedraw();
  ASSERT_TRUE(PumpUntil([&] { return frames_reported > 0; }));
  EXPECT_FALSE(IsWindowVisible(host_.window()));
  const auto frames = CallModule(engine_, "test/ui", "frames");
  EXPECT_GE(*frames->value.As<std::int32_t>(), 1) << "the module did not draw the frame";
  // One-shot: further frames do not call it again.
  controller_->ForceRedraw();
  PumpFor(100);
  EXPECT_EQ(frames_reported, 1);
}

TEST_F(EngineTest, AFrameTheModuleDidNotDrawIsNotReportedAsTheFirst) {
  ASSERT_TRUE(CallModule(engine_, "test/ui", "withoutDrawer")->IsSuccess());
  const auto before = CallModule(engine_, "test/ui", "frames");
  int frames_reported = 0;
  engine_->SetNextFrameCallback([&] { ++frames_reported; });
  controller_->ForceRedraw();
  PumpFor(150);
  EXPECT_EQ(frames_reported, 0) << "the window would be shown without the module's frame";
  ASSERT_TRUE(CallModule(engine_, "test/ui", "drawAgain")->IsSuccess());
  ASSERT_TRUE(PumpUntil([&] { return frames_reported > 0; }));
  const auto after = CallModule(engine_, "test/ui", "frames");
  EXPECT_GT(*after->value.As<std::int32_t>(), *before->value.As<std::int32_t>());
}

TEST_F(EngineTest, ShownWindowDisplaysTheModulesFrame) {
  bool drawn = false;
  engine_->SetNextFrameCallback([&] {
    drawn = true;
    ShowWindow(host_.window(), SW_SHOWNORMAL);
  });
  controller_->ForceRedraw();
  ASSERT_TRUE(PumpUntil([&] { return drawn; }));
  bool shown_frame = false;
  engine_->SetNextFrameCallback([&] { shown_frame = true; });
  controller_->ForceRedraw();
  ASSERT_TRUE(PumpUntil([&] { return shown_frame; }));
  PumpFor(50);
  int width = 0;
  const std::vector<std::uint32_t> pixels =
      kelvaro::test::DrawnPixels(controller_->view()->GetNativeWindow(), &width);
  ASSERT_GT(pixels.size(), static_cast<std::size_t>(5 * width + 5));
  EXPECT_EQ(pixels[5 * width + 5], 0x336699u) << std::hex << pixels[5 * width + 5];
}

TEST_F(EngineTest, LifecycleFollowsTheMainWindow) {
  HWND w = host_.window();
  const struct {
    UINT message;
    WPARAM wparam;
  } steps[] = {
      {WM_SHOWWINDOW, TRUE},          // shown, not yet active: inactive
      {WM_ACTIVATE, WA_ACTIVE},       // resumed
      {WM_ACTIVATE, WA_INACTIVE},     // inactive
      {WM_SIZE, SIZE_MINIMIZED},      // hidden
      {WM_SIZE, SIZE_RESTORED},       // inactive
      {WM_ACTIVATE, WA_CLICKACTIVE},  // resumed
      {WM_ACTIVATE, WA_ACTIVE},       // no change: nothing reported
      {WM_SHOWWINDOW, FALSE},         // hidden
  };
  for (const auto& step : steps) controller_->HandleTopLevelWindowProc(w, step.message, step.wparam, 0);
  const EncodableValue expected(EncodableList{1, 0, 1, 2, 1, 0, 2});
  std::optional<MethodResponse> states;
  PumpUntil([&] {
    states = CallModule(engine_, "test/ui", "lifecycle");
    return states && states->value == expected;
  }, 2000);
  ASSERT_TRUE(states.has_value());
  EXPECT_TRUE(states->value == expected);
}

TEST_F(EngineTest, InputOnTheViewReachesTheModule) {
  // The host window is told of a menu key (and would run a menu loop) only if the view lets one
  // through.
  int menu_keys = 0;
  const int hook = engine_->GetRegistrarForPlugin("KeyMenuWatch")->RegisterTopLevelWindowProcDelegate(
      {WM_SYSCOMMAND}, [&](HWND, UINT, WPARAM wparam, LPARAM) -> std::optional<LRESULT> {
        if ((wparam & 0xFFF0) != SC_KEYMENU) return std::nullopt;
        ++menu_keys;
        return 0;
      });
  HWND view = controller_->view()->GetNativeWindow();
  constexpr LPARAM kAltDown = 1 << 29, kReleased = (1u << 31) | (1 << 30);
  PostMessageW(view, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(12, 34));
  PostMessageW(view, WM_LBUTTONUP, 0, MAKELPARAM(12, 34));
  PostMessageW(view, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(-3, 5));
  PostMessageW(view, WM_KEYDOWN, VK_F5, 0);  // a key that makes no character
  PostMessageW(view, WM_CHAR, L'\u00f1', 0);
  // Alt+Down as the keyboard sends it, then a lone Alt and F10, which must not start a menu loop:
  // the Tab after them reaches the module too.
  PostMessageW(view, WM_SYSKEYDOWN, VK_MENU, kAltDown);
  PostMessageW(view, WM_SYSKEYDOWN, VK_DOWN, kAltDown);
  PostMessageW(view, WM_SYSKEYUP, VK_DOWN, kAltDown | kReleased);
  PostMessageW(view, WM_SYSKEYUP, VK_MENU, kReleased);
  PostMessageW(view, WM_SYSKEYDOWN, VK_MENU, kAltDown);
  PostMessageW(view, WM_SYSKEYUP, VK_MENU, kReleased);
  PostMessageW(view, WM_SYSKEYDOWN, VK_F10, 0);
  PostMessageW(view, WM_SYSKEYUP, VK_F10, kReleased);
  PostMessageW(view, WM_KEYDOWN, VK_TAB, 0);
  // The keyboard's repeat of a key held down says so (the key was down before); a right Alt is
  // told from the left by its extended bit.
  constexpr LPARAM kWasDown = 1 << 30, kExtended = 1 << 24;
  PostMessageW(view, WM_KEYDOWN, VK_F5, kWasDown);
  PostMessageW(view, WM_SYSKEYDOWN, VK_MENU, kAltDown | kExtended);
  PostMessageW(view, WM_SYSKEYUP, VK_MENU, kReleased | kExtended);
  const EncodableValue expected(EncodableList{
      "1 at 12,34 button 1", "2 at 12,34 button 1", "1 at -3,5 button 2", "5 key 116", "7 char 241",
      "5 key 18 modifiers 8", "5 key 40 modifiers 8", "6 key 40 modifiers 8", "6 key 18", "5 key 18 modifiers 8",
      "6 key 18", "5 key 121", "6 key 121", "5 key 9", "5 key 116 repeat",
      "5 key 18 extended modifiers 16", "6 key 18 extended", "7 char 9"});
  std::optional<MethodResponse> input;
  PumpUntil([&] {
    input = CallModule(engine_, "test/ui", "input");
    // The click gives the view the keyboard focus, which another test's window on the display
    // may take at any moment: the focus changes are not this test's.
    if (auto* list = input ? input->value.As<EncodableList>() : nullptr) {
      EncodableList keys;
      for (const auto& item : *list) {
        const auto* text = item.As<std::string>();
        if (!text || (text->rfind("8 ", 0) != 0 && text->rfind("9 ", 0) != 0)) keys.push_back(item);
      }
      input->value = EncodableValue(keys);
    }
    return input && input->value == expected;
  }, 2000);
  ASSERT_TRUE(input.has_value());
  std::string seen;
  if (const auto* list = input->value.As<EncodableList>()) {
    for (const auto& item : *list) seen += (item.As<std::string>() ? *item.As<std::string>() : "?") + "; ";
  }
  EXPECT_TRUE(input->value == expected) << seen;
  EXPECT_EQ(menu_keys, 0);
  engine_->GetRegistrarForPlugin("KeyMenuWatch")->UnregisterTopLevelWindowProcDelegate(hook);
}

// Alt+Space is the window's: the module hears the keys, and the window is asked for its system
// menu (the menu key with a space) as any Windows program's is.
TEST_F(EngineTest, AltSpaceAsksTheWindowForItsSystemMenu) {
  std::vector<LPARAM> menu_keys;
  const int hook = engine_->GetRegistrarForPlugin("KeyMenuWatch")->RegisterTopLevelWindowProcDelegate(
      {WM_SYSCOMMAND}, [&](HWND, UINT, WPARAM wparam, LPARAM lparam) -> std::optional<LRESULT> {
        if ((wparam & 0xFFF0) != SC_KEYMENU) return std::nullopt;
        menu_keys.push_back(lparam);
        return 0;  // no menu loop in the test
      });
  HWND view = controller_->view()->GetNativeWindow();
  constexpr LPARAM kAltDown = 1 << 29, kReleased = (1u << 31) | (1 << 30);
  PostMessageW(view, WM_SYSKEYDOWN, VK_MENU, kAltDown | (0x38 << 16));
  PostMessageW(view, WM_SYSKEYDOWN, VK_SPACE, kAltDown | (0x39 << 16));
  PostMessageW(view, WM_SYSKEYUP, VK_SPACE, kAltDown | kReleased | (0x39 << 16));
  PostMessageW(view, WM_KEYUP, VK_MENU, kReleased | (0x38 << 16));
  const EncodableValue expected(
      EncodableList{"5 key 18 modifiers 8", "5 key 32 modifiers 8", "6 key 32 modifiers 8", "6 key 18"});
  std::optional<MethodResponse> input;
  PumpUntil([&] {
    input = CallModule(engine_, "test/ui", "input");
    return input && input->value == expected && !menu_keys.empty();
  }, 2000);
  ASSERT_TRUE(input.has_value());
  EXPECT_TRUE(input->value == expected);
  EXPECT_EQ(menu_keys, std::vector<LPARAM>{L' '});
  engine_->GetRegistrarForPlugin("KeyMenuWatch")->UnregisterTopLevelWindowProcDelegate(hook);
}

// Enter on a control that opens another window: that window takes the keyboard focus before the
// key goes up, and the release goes there. The module hears of the release when the view loses
// the focus, and of no key that was already up. The focus change is the message the system sends
// the view then: the test's window never takes the display's real focus, which the other windowed
// tests running beside it on the same display may take at any moment.
TEST_F(EngineTest, AKeyHeldWhenTheViewLosesTheFocusIsReportedReleased) {
  HWND view = controller_->view()->GetNativeWindow();
  constexpr LPARAM kReleased = (1u << 31) | (1 << 30);
  PostMessageW(view, WM_KEYDOWN, VK_F5, 0);
  PostMessageW(view, WM_KEYUP, VK_F5, kReleased);
  PostMessageW(view, WM_KEYDOWN, VK_RETURN, 0);
  const auto input_is = [&](const EncodableList& expected) -> testing::AssertionResult {
    std::optional<MethodResponse> input;
    PumpUntil([&] {
      input = CallModule(engine_, "test/ui", "input");
      return input && input->value == EncodableValue(expected);
    }, 2000);
    if (input && input->value == EncodableValue(expected)) return testing::AssertionSuccess();
    std::string seen;
    if (const auto* list = input ? input->value.As<EncodableList>() : nullptr) {
      for (const auto& item : *list) seen += (item.As<std::string>() ? *item.As<std::string>() : "?") + "; ";
    }
    return testing::AssertionFailure() << "the module saw: " << seen;
  };
  ASSERT_TRUE(input_is({"5 key 116", "6 key 116", "5 key 13", "7 char 13"}));
  PostMessageW(view, WM_KILLFOCUS, 0, 0);
  EXPECT_TRUE(input_is({"5 key 116", "6 key 116", "5 key 13", "7 char 13", "6 key 13", "8 focus lost"}));
  // And when the keyboard comes back, the module hears of it, so that the control it had focused
  // has the keyboard again.
  PostMessageW(view, WM_SETFOCUS, 0, 0);
  EXPECT_TRUE(input_is({"5 key 116", "6 key 116", "5 key 13", "7 char 13", "6 key 13", "8 focus lost",
                        "9 focus gained"}));
}

// The modifiers are the keys down in the thread's keyboard state as the message is taken, left and
// right apart: AltGr as Windows sends it (the left Ctrl, then the right Alt) is not Ctrl with the
// left Alt.
TEST_F(EngineTest, AKeyCarriesTheModifiersDownAsItWasSent) {
  HWND view = controller_->view()->GetNativeWindow();
  const auto with_keys = [&](std::initializer_list<int> keys, WPARAM key) {
    BYTE state[256] = {};
    for (const int k : keys) state[k] = 0x80;
    SetKeyboardState(state);
    SendMessageW(view, WM_KEYDOWN, key, 0);
    BYTE none[256] = {};
    SetKeyboardState(none);
  };
  with_keys({VK_CONTROL, VK_LCONTROL, VK_MENU, VK_RMENU}, 'V');
  with_keys({VK_CONTROL, VK_LCONTROL, VK_MENU, VK_LMENU}, 'V');
  with_keys({VK_CONTROL, VK_RCONTROL, VK_SHIFT, VK_LSHIFT}, 'V');
  std::optional<MethodResponse> input;
  const EncodableValue expected(
      EncodableList{"5 key 86 modifiers 18", "5 key 86 modifiers 10", "5 key 86 modifiers 5"});
  PumpUntil([&] {
    input = CallModule(engine_, "test/ui", "input");
    return input && input->value == expected;
  }, 2000);
  ASSERT_TRUE(input.has_value());
  EXPECT_TRUE(input->value == expected);
}

TEST_F(EngineTest, PluginHookAnswersOnlyTheMessagesItRegistered) {
  PluginRegistrar* registrar = engine_->GetRegistrarForPlugin("TrayPlugin");
  EXPECT_EQ(engine_->GetRegistrarForPlugin("TrayPlugin"), registrar);
  EXPECT_NE(engine_->GetRegistrarForPlugin("OtherPlugin"), registrar);
  EXPECT_EQ(registrar->view(), controller_->view());
  UINT seen = 0;
  const int id = registrar->RegisterTopLevelWindowProcDelegate(
      {WM_APP + 5}, [&](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        seen = message;
        return 42;
      });
  HWND w = host_.window();
  EXPECT_EQ(SendMessageW(w, WM_APP + 5, 0, 0), 42);
  EXPECT_EQ(seen, WM_APP + 5u);
  seen = 0;
  EXPECT_FALSE(controller_->HandleTopLevelWindowProc(w, WM_APP + 6, 0, 0).has_value());
  EXPECT_EQ(seen, 0u);
  registrar->UnregisterTopLevelWindowProcDelegate(id);
  EXPECT_FALSE(controller_->HandleTopLevelWindowProc(w, WM_APP + 5, 0, 0).has_value());
}

TEST(EngineStartTest, MissingModuleGivesNoEngine) {
  HostWindow host;
  ViewController* controller = host.Start(L"no_such_data_folder");
  EXPECT_EQ(controller->engine(), nullptr);
  EXPECT_EQ(controller->view(), nullptr);
}

}  // namespace
}  // namespace kelvaro::engine
