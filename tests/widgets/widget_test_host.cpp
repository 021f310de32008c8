/*
 * Implements the shared test host and input helpers. TestHost keeps started timers in a map under
 * ids counted up from 1, and a test runs one only by calling Fire; clipboard calls go straight to
 * the Windows session's clipboard. The event builders start from a zeroed KelvaroInputEvent and
 * fill in only what each kind needs. Click, Type and Press feed those events to a Surface in the
 * order the engine sends them.
 */
#include "widget_test_host.h"

#include <windows.h>

#include "core/encoding.h"
#include "support/test_env.h"
#include "widgets/windows_services.h"

namespace kelvaro::widgets::test {

// Ids come from a counter that only grows, so an id that was cancelled or fired never names a
// later timer.
std::uint64_t TestHost::StartTimer(std::uint32_t interval_ms, bool repeating, std::function<void()> fire) {
  const std::uint64_t id = next_++;
  timers[id] = {interval_ms, repeating, std::move(fire)};
  return id;
}

std::optional<std::wstring> TestHost::ReadClipboardText() { return ReadWindowsClipboardText(); }
bool TestHost::WriteClipboardText(const std::wstring& text) { return WriteWindowsClipboardText(text); }

// The callback is copied before a one-shot timer is erased, because erasing destroys the map's
// copy. The timer is also out of the map before the callback runs, so the callback can start or
// cancel timers freely. Repeating timers stay until CancelTimer.
bool TestHost::Fire(std::uint64_t id) {
  auto it = timers.find(id);
  if (it == timers.end()) return false;
  auto fire = it->second.fire;
  if (!it->second.repeating) timers.erase(it);
  fire();
  return true;
}

std::wstring AssetRoot() { return kelvaro::test::WindowsPathOfUnix(KELVARO_UI_ASSETS_UNIX); }

Resources& SharedResources() {
  static Resources* resources = new Resources(AssetRoot());  // lives until the process ends
  return *resources;
}

std::string Texts(Widget* root) {
  std::string all;
  for (Text* text : Find<Text>(root)) all += WideToUtf8(text->text()) + "\n";
  return all;
}

namespace {

// Value-initialised, so button, key, modifiers, character and wheel_delta stay zero unless a
// builder sets them.
KelvaroInputEvent Event(std::int32_t kind, int x = 0, int y = 0) {
  KelvaroInputEvent e{};
  e.kind = kind;
  e.x = x;
  e.y = y;
  return e;
}

}  // namespace

KelvaroInputEvent Move(int x, int y) { return Event(KELVARO_INPUT_POINTER_MOVE, x, y); }
KelvaroInputEvent Down(int x, int y, int button) {
  KelvaroInputEvent e = Event(KELVARO_INPUT_POINTER_DOWN, x, y);
  e.button = button;
  return e;
}
KelvaroInputEvent Up(int x, int y, int button) {
  KelvaroInputEvent e = Event(KELVARO_INPUT_POINTER_UP, x, y);
  e.button = button;
  return e;
}
KelvaroInputEvent Key(std::uint32_t virtual_key, bool down, std::uint32_t modifiers, std::uint32_t flags) {
  KelvaroInputEvent e = Event(down ? KELVARO_INPUT_KEY_DOWN : KELVARO_INPUT_KEY_UP);
  e.key = virtual_key;
  e.key_flags = flags;
  e.modifiers = modifiers;
  return e;
}
// Takes one UTF-16 unit, so an emoji reaches the surface as two events, one for each half of the
// pair.
KelvaroInputEvent Char(wchar_t c) {
  KelvaroInputEvent e = Event(KELVARO_INPUT_CHARACTER);
  e.character = static_cast<std::uint32_t>(c);
  return e;
}
KelvaroInputEvent WheelAt(int x, int y, int delta) {
  KelvaroInputEvent e = Event(KELVARO_INPUT_POINTER_WHEEL, x, y);
  e.wheel_delta = delta;
  return e;
}

void Click(Surface& surface, int x, int y) {
  surface.HandleInput(Move(x, y));
  surface.HandleInput(Down(x, y));
  surface.HandleInput(Up(x, y));
}

void Type(Surface& surface, const std::wstring& text) {
  for (wchar_t c : text) surface.HandleInput(Char(c));
}

void Press(Surface& surface, std::uint32_t virtual_key, bool control, bool shift) {
  // The engine sends each key with the modifiers down as it was typed.
  std::uint32_t held = 0;
  if (control) {
    surface.HandleInput(Key(VK_CONTROL, true, held |= KELVARO_MODIFIER_LEFT_CONTROL));
  }
  if (shift) surface.HandleInput(Key(VK_SHIFT, true, held |= KELVARO_MODIFIER_SHIFT));
  surface.HandleInput(Key(virtual_key, true, held));
  surface.HandleInput(Key(virtual_key, false, held));
  // The compound assignment runs before the call, so the Shift up event already lacks the Shift
  // bit. The releases come in the reverse order of the presses.
  if (shift) surface.HandleInput(Key(VK_SHIFT, false, held &= ~KELVARO_MODIFIER_SHIFT));
  if (control) surface.HandleInput(Key(VK_CONTROL, false, held &= ~KELVARO_MODIFIER_LEFT_CONTROL));
}

}  // namespace kelvaro::widgets::test
