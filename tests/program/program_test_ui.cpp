// The program tests' user-interface module, loaded by the program as data\kelvaro_ui.dll until
// the real one exists (and by tests that copy it into a data folder of their own). It draws a
// recognisable frame, keeps the tray plug-in's events, and relays calls of the tests to any
// program channel on channel "kelvaro_test/control":
//   "frames"  -> the number of frames drawn
//   "events"  -> the tray events received so far (a list of maps)
//   "relay" {"channel", "method", "argument"} -> {"kind": "success"|"error"|"not implemented",
//             "value", "code", "message"} of that call, made from the module's side.
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "engine/method_channel.h"
#include "engine/module/module_runtime.h"
#include "support/gdi_frame.h"

namespace {

using kelvaro::engine::EncodableList;
using kelvaro::engine::EncodableMap;
using kelvaro::engine::EncodableValue;
using kelvaro::engine::MethodCall;
using kelvaro::engine::MethodChannel;
using kelvaro::engine::MethodResponse;
using kelvaro::engine::MethodResult;
using kelvaro::engine::ModuleRuntime;

struct State {
  std::unique_ptr<MethodChannel> control;
  std::unique_ptr<MethodChannel> tray;
  std::int32_t frames = 0;
  EncodableList events;
};
State* g_state = nullptr;

const std::string* Text(const EncodableMap& map, const char* name) {
  auto it = map.find(name);
  return it == map.end() ? nullptr : it->second.As<std::string>();
}

EncodableMap Describe(const MethodResponse& response) {
  if (response.IsNotImplemented()) return {{"kind", "not implemented"}};
  if (response.IsError()) return {{"kind", "error"}, {"code", response.code}, {"message", response.message}};
  return {{"kind", "success"}, {"value", response.value}};
}

void Relay(const EncodableMap& request, std::shared_ptr<MethodResult> reply) {
  const std::string* channel = Text(request, "channel");
  const std::string* method = Text(request, "method");
  if (channel == nullptr || method == nullptr) return reply->Error("BAD_RELAY", "channel and method needed");
  auto it = request.find("argument");
  auto target = std::make_shared<MethodChannel>(ModuleRuntime::messenger(), *channel);
  target->InvokeMethod(*method, it == request.end() ? EncodableValue() : it->second,
                       [target, reply](const MethodResponse& response) { reply->Success(Describe(response)); });
}

void HandleControl(const MethodCall& call, std::unique_ptr<MethodResult> reply) {
  if (call.method == "frames") {
    reply->Success(g_state->frames);
  } else if (call.method == "events") {
    reply->Success(g_state->events);
  } else if (call.method == "relay" && call.argument.As<EncodableMap>() != nullptr) {
    Relay(*call.argument.As<EncodableMap>(), std::shared_ptr<MethodResult>(std::move(reply)));
  } else {
    reply->NotImplemented();
  }
}

// A teal banner with the program's name and the frame number on white, drawn with GDI into a
// bitmap of the frame's size and copied into the frame.
void Draw(const KelvaroFrame& frame) {
  ++g_state->frames;
  const std::wstring line = L"test module \x2014 frame " + std::to_wstring(g_state->frames);
  kelvaro::test::PaintFrameWithGdi(frame, [&](HDC dc, const RECT& all) {
    const int banner = static_cast<int>(120 * frame.scale);
    RECT top{0, 0, frame.width, banner};
    HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
    HBRUSH teal = CreateSolidBrush(RGB(0x0F, 0x7A, 0x8C));
    FillRect(dc, &all, white);
    FillRect(dc, &top, teal);
    DeleteObject(white);
    DeleteObject(teal);
    SetBkMode(dc, TRANSPARENT);
    HFONT font = kelvaro::test::FrameFont(frame, 28, FW_BOLD);
    HGDIOBJ previous_font = SelectObject(dc, font);
    SetTextColor(dc, RGB(255, 255, 255));
    DrawTextW(dc, L"Kelvaro", -1, &top, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    SelectObject(dc, previous_font);
    DeleteObject(font);
    HFONT small = kelvaro::test::FrameFont(frame, 16, FW_NORMAL);
    previous_font = SelectObject(dc, small);
    SetTextColor(dc, RGB(0x33, 0x33, 0x33));
    RECT body{0, banner + static_cast<int>(24 * frame.scale), frame.width, frame.height};
    DrawTextW(dc, line.c_str(), -1, &body, DT_CENTER | DT_TOP | DT_SINGLELINE);
    SelectObject(dc, previous_font);
    DeleteObject(small);
  });
}

}  // namespace

extern "C" __declspec(dllexport) std::int32_t KelvaroUiModuleMain(const KelvaroEngineApi* api) {
  if (!ModuleRuntime::Attach(api)) return 1;
  g_state = new State();
  g_state->control = std::make_unique<MethodChannel>(ModuleRuntime::messenger(), "kelvaro_test/control");
  g_state->control->SetMethodCallHandler(&HandleControl);
  g_state->tray = std::make_unique<MethodChannel>(ModuleRuntime::messenger(), "kelvaro/tray");
  g_state->tray->SetMethodCallHandler([](const MethodCall& call, std::unique_ptr<MethodResult> reply) {
    if (call.method == "onTrayEvent") g_state->events.push_back(call.argument);
    reply->Success();
  });
  ModuleRuntime::SetFrameDrawer(&Draw);
  ModuleRuntime::ScheduleFrame();
  return 0;
}

extern "C" __declspec(dllexport) void KelvaroUiModuleDetach() {
  ModuleRuntime::Detach();
  delete g_state;
  g_state = nullptr;
}
