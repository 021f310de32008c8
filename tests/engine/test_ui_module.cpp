// The user-interface module of the engine tests, loaded by the real engine as kelvaro_ui.dll.
// On the channel "test/ui" it answers the program's calls; on "run" it makes calls of its own
// to the program's channel "test/host", runs timers and a task, and sends what it saw back
// with "report".
#include <cstdint>
#include <memory>
#include <string>

#include "engine/method_channel.h"
#include "engine/module/module_runtime.h"

namespace {

using kelvaro::engine::EncodableList;
using kelvaro::engine::EncodableMap;
using kelvaro::engine::EncodableValue;
using kelvaro::engine::MethodCall;
using kelvaro::engine::MethodChannel;
using kelvaro::engine::MethodResponse;
using kelvaro::engine::MethodResult;
using kelvaro::engine::ModuleRuntime;

// Everything the module keeps between callbacks. It is created when the engine starts the module
// and deleted on detach; the program reads frames, lifecycle and input back through calls on
// "test/ui", and report goes to "test/host" at the end of a run.
struct State {
  std::unique_ptr<MethodChannel> ui_channel;
  std::unique_ptr<MethodChannel> host_channel;
  std::int32_t frames = 0;
  EncodableList lifecycle;
  EncodableList input;
  EncodableMap report;
  // Count of calls, timers and the task of a run that have not finished yet; the report is sent
  // when it reaches zero.
  int outstanding = 0;
  bool inside_call = false;  // set while this module is inside a call to the engine
  // Set if a reply or task callback ran while inside_call was true, that is, during InvokeMethod
  // or PostTask rather than later from the loop.
  bool reentered = false;
  // Counts every answer to "twice", so a second delivery shows in the report as 2.
  std::int32_t twice_replies = 0;
  std::int32_t one_shot_fires = 0;
  std::int32_t repeating_fires = 0;
  std::int32_t cancelled_fires = 0;
  // Id of the repeating timer, kept so that its own callback can cancel it on the third fire.
  std::uint64_t repeating_timer = 0;
};
State* g_state = nullptr;

// Fills every pixel with one colour and counts the frame. stride is in bytes, so stride / 4 is the
// row length in 32-bit pixels: with a stride of 1600, pixel (5,5) is at 5 * 400 + 5 = 2005.
void DrawFrame(const KelvaroFrame& frame) {
  ++g_state->frames;
  for (int y = 0; y < frame.height; ++y) {
    for (int x = 0; x < frame.width; ++x) frame.pixels[y * (frame.stride / 4) + x] = 0xFF336699u;
  }
}

// Gives the text the program's test compares: "not implemented", "error CODE: message" with "
// (details)" when details are present, or "success " followed by a string value, or "null" or
// "value" for other types.
std::string Describe(const MethodResponse& r) {
  if (r.IsNotImplemented()) return "not implemented";
  if (r.IsError()) return "error " + r.code + ": " + r.message + (r.details.IsNull() ? "" : " (details)");
  const auto* text = r.value.As<std::string>();
  return "success " + (text != nullptr ? *text : std::string(r.value.IsNull() ? "null" : "value"));
}

// Each finished call, timer or task lowers outstanding by one; only the one that brings it to zero
// schedules the report.
void Done() {
  if (--g_state->outstanding > 0) return;
  // Anything wrongly delivered a second time would have arrived before this timer fires.
  ModuleRuntime::StartTimer(50, false, [] {
    // The counters are copied into the report only when the delay is over, so that extra fires or
    // replies during the delay are counted.
    auto& s = *g_state;
    s.report["reentered"] = s.reentered;
    s.report["twice replies"] = s.twice_replies;
    s.report["one-shot fires"] = s.one_shot_fires;
    s.report["repeating fires"] = s.repeating_fires;
    s.report["cancelled fires"] = s.cancelled_fires;
    s.host_channel->InvokeMethod("report", s.report);
  });
}

// Makes one call on the program's "test/host" channel, and the method name becomes the report key.
// inside_call is true only while InvokeMethod runs, so a reply that arrives before it returns
// marks reentered.
void Call(const std::string& channel_method, EncodableValue argument, bool count_twice = false) {
  auto& s = *g_state;
  ++s.outstanding;
  s.inside_call = true;
  s.host_channel->InvokeMethod(channel_method, std::move(argument),
                               [channel_method, count_twice](const MethodResponse& r) {
                                 auto& st = *g_state;
                                 if (st.inside_call) st.reentered = true;
                                 // With count_twice, only the first reply is recorded and
                                 // completes the call; a later reply raises the counter and
                                 // returns, so Done runs once for the call.
                                 if (count_twice) {
                                   // Counted, never completed a second time.
                                   if (++st.twice_replies > 1) return;
                                 }
                                 st.report[channel_method] = Describe(r);
                                 // The echoed map is kept whole so that the test can compare the
                                 // value after its round trip, including the 64-bit number and the
                                 // non-ASCII text.
                                 if (channel_method == "succeed") st.report["echo"] = r.value;
                                 Done();
                               });
  s.inside_call = false;
}

// Starts every call, timer and task of a "run". outstanding starts at 1, and the Done at the end
// removes that hold, so a fast reply cannot bring the count to zero while later calls are still
// being started.
void RunScenario() {
  auto& s = *g_state;
  s.outstanding = 1;  // held until every call and timer has been started
  Call("succeed", EncodableMap{{"k", 1}, {"big", std::int64_t{1} << 40}, {"text", "ñ"}});
  Call("fail", {});
  Call("unknownMethod", {});
  Call("later", {});
  Call("drop", {});
  Call("twice", {}, true);
  // A channel nobody handles.
  ++s.outstanding;
  // The reply callback holds the shared_ptr, which keeps the channel alive after this function
  // returns, until the answer arrives.
  auto nobody = std::make_shared<MethodChannel>(ModuleRuntime::messenger(), "test/nobody");
  nobody->InvokeMethod("anything", {}, [nobody](const MethodResponse& r) {
    g_state->report["nobody"] = Describe(r);
    Done();
  });

  ++s.outstanding;
  ModuleRuntime::StartTimer(20, false, [] {
    ++g_state->one_shot_fires;
    Done();
  });
  ++s.outstanding;
  // Fires every 10 ms. The third fire cancels the timer and completes, so the report shows 3 only
  // if the cancel stops any more fires.
  s.repeating_timer = ModuleRuntime::StartTimer(10, true, [] {
    auto& st = *g_state;
    if (++st.repeating_fires == 3) {
      ModuleRuntime::CancelTimer(st.repeating_timer);
      Done();
    }
  });
  // Cancelled at once and never added to outstanding; the report expects 0 fires from it.
  const std::uint64_t cancelled = ModuleRuntime::StartTimer(15, false, [] { ++g_state->cancelled_fires; });
  ModuleRuntime::CancelTimer(cancelled);

  ++s.outstanding;
  // inside_call is set around PostTask so that a task run before PostTask returns is caught.
  s.inside_call = true;
  ModuleRuntime::PostTask([] {
    if (g_state->inside_call) g_state->reentered = true;
    g_state->report["task"] = "ran";
    Done();
  });
  s.inside_call = false;
  Done();
}

// Handler for "test/ui". Each branch answers at once except "drop": its reply is released
// unanswered when the function returns, and the program's test expects that as the reply-dropped
// error.
void HandleProgramCall(const MethodCall& call, std::unique_ptr<MethodResult> reply) {
  auto& s = *g_state;
  if (call.method == "ping") {
    reply->Success("pong");
  } else if (call.method == "frames") {
    reply->Success(s.frames);
  } else if (call.method == "input") {
    reply->Success(s.input);
  } else if (call.method == "lifecycle") {
    reply->Success(s.lifecycle);
  } else if (call.method == "project") {
    EncodableList arguments;
    for (const auto& a : ModuleRuntime::Arguments()) arguments.emplace_back(a);
    reply->Success(EncodableMap{{"arguments", arguments},
                                {"data", ModuleRuntime::DataFolder()},
                                {"assets", ModuleRuntime::AssetFolder()}});
  } else if (call.method == "run") {
    // Answered before the scenario starts, so the program's call gets its reply; the results of
    // the scenario come later through "report".
    reply->Success(true);
    RunScenario();
  } else if (call.method == "withoutDrawer") {
    // As a module whose start-up has not yet given the engine anything to draw.
    ModuleRuntime::SetFrameDrawer({});
    reply->Success(true);
  } else if (call.method == "drawAgain") {
    ModuleRuntime::SetFrameDrawer(&DrawFrame);
    // The drawer is restored and a frame is asked for, so that the engine draws a frame the module
    // has filled.
    ModuleRuntime::ScheduleFrame();
    reply->Success(true);
  } else if (call.method == "drop") {
    // The reply goes unanswered.
  } else {
    reply->NotImplemented();
  }
}

}  // namespace

// The engine calls this when it loads the module. It returns 1 if attaching to the given API
// fails, with no state created, and 0 once the channels, the drawer and the listeners are set.
extern "C" __declspec(dllexport) std::int32_t KelvaroUiModuleMain(const KelvaroEngineApi* api) {
  if (!ModuleRuntime::Attach(api)) return 1;
  g_state = new State();
  g_state->ui_channel = std::make_unique<MethodChannel>(ModuleRuntime::messenger(), "test/ui");
  g_state->ui_channel->SetMethodCallHandler(&HandleProgramCall);
  g_state->host_channel = std::make_unique<MethodChannel>(ModuleRuntime::messenger(), "test/host");
  ModuleRuntime::SetFrameDrawer(&DrawFrame);
  // Still pending when the engine stops: releasing it runs a clean-up that calls the engine.
  struct CleanUpThatCallsTheEngine {
    ~CleanUpThatCallsTheEngine() {
      ModuleRuntime::CancelTimer(ModuleRuntime::StartTimer(1, false, [] {}));
      ModuleRuntime::PostTask([] {});
    }
  };
  // A one-hour timer that does not fire during a test. Its callback owns the clean-up object, so
  // the destructor runs when the engine releases the pending timer.
  ModuleRuntime::StartTimer(3600000, false, [clean_up = std::make_shared<CleanUpThatCallsTheEngine>()] {});
  ModuleRuntime::SetLifecycleListener([](kelvaro::engine::LifecycleState state) {
    // Lifecycle states are kept as integers, in the order they arrive, for the "lifecycle" call.
    g_state->lifecycle.emplace_back(static_cast<std::int32_t>(state));
  });
  // Each event becomes one line that starts with its kind number. Then comes a character, or a key
  // with repeat, extended and modifiers, or a focus change; any other kind gets its position and
  // button.
  ModuleRuntime::SetInputListener([](const KelvaroInputEvent& e) {
    std::string text = std::to_string(e.kind);
    if (e.kind == KELVARO_INPUT_CHARACTER) {
      text += " char " + std::to_string(e.character);
    } else if (e.kind == KELVARO_INPUT_KEY_DOWN || e.kind == KELVARO_INPUT_KEY_UP) {
      text += " key " + std::to_string(e.key);
      if (e.key_flags & KELVARO_KEY_REPEAT) text += " repeat";
      if (e.key_flags & KELVARO_KEY_EXTENDED) text += " extended";
      if (e.modifiers) text += " modifiers " + std::to_string(e.modifiers);
    } else if (e.kind == KELVARO_INPUT_FOCUS_LOST || e.kind == KELVARO_INPUT_FOCUS_GAINED) {
      text += e.kind == KELVARO_INPUT_FOCUS_LOST ? " focus lost" : " focus gained";
    } else {
      text += " at " + std::to_string(e.x) + "," + std::to_string(e.y) + " button " + std::to_string(e.button);
    }
    g_state->input.emplace_back(text);
  });
  return 0;
}

extern "C" __declspec(dllexport) void KelvaroUiModuleDetach() {
  // The engine has released every callback; what is left must not reach it any more.
  ModuleRuntime::Detach();
  // Deleted only after Detach, so no callback still held by the runtime can reach freed state.
  delete g_state;
  g_state = nullptr;
}
