#include "widget_test_host.h"

#include <windows.h>

#include "core/encoding.h"
#include "support/test_env.h"
#include "widgets/windows_services.h"

namespace kelvaro::widgets::test {

std::uint64_t TestHost::StartTimer(std::uint32_t interval_ms, bool repeating, std::function<void()> fire) {
  const std::uint64_t id = next_++;
  timers[id] = {interval_ms, repeating, std::move(fire)};
  return id;
}

std::optional<std::wstring> TestHost::ReadClipboardText() { return ReadWindowsClipboardText(); }
bool TestHost::WriteClipboardText(const std::wstring& text) { return WriteWindowsClipboardText(text); }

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

KelvaroInputEvent Move(int x, int y) { return {KELVARO_INPUT_POINTER_MOVE, x, y, 0, 0, 0, 0}; }
KelvaroInputEvent Down(int x, int y, int button) { return {KELVARO_INPUT_POINTER_DOWN, x, y, button, 0, 0, 0}; }
KelvaroInputEvent Up(int x, int y, int button) { return {KELVARO_INPUT_POINTER_UP, x, y, button, 0, 0, 0}; }
KelvaroInputEvent Key(std::uint32_t virtual_key, bool down) {
  return {down ? KELVARO_INPUT_KEY_DOWN : KELVARO_INPUT_KEY_UP, 0, 0, 0, 0, virtual_key, 0};
}
KelvaroInputEvent Char(wchar_t c) { return {KELVARO_INPUT_CHARACTER, 0, 0, 0, 0, 0, static_cast<std::uint32_t>(c)}; }

void Click(Surface& surface, int x, int y) {
  surface.HandleInput(Move(x, y));
  surface.HandleInput(Down(x, y));
  surface.HandleInput(Up(x, y));
}

void Type(Surface& surface, const std::wstring& text) {
  for (wchar_t c : text) surface.HandleInput(Char(c));
}

void Press(Surface& surface, std::uint32_t virtual_key, bool control, bool shift) {
  if (control) surface.HandleInput(Key(VK_CONTROL));
  if (shift) surface.HandleInput(Key(VK_SHIFT));
  surface.HandleInput(Key(virtual_key));
  surface.HandleInput(Key(virtual_key, false));
  if (shift) surface.HandleInput(Key(VK_SHIFT, false));
  if (control) surface.HandleInput(Key(VK_CONTROL, false));
}

}  // namespace kelvaro::widgets::test
