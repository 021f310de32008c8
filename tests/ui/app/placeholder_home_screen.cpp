// The first screen of the application tree's own tests, in place of the certificates screen: the
// welcome banner's heading, in the current language, on the application's background, so a
// person (and a screenshot) sees which language the tree is in. A test can make its build throw.
#include <windows.h>

#include <string>

#include "app/app_tree.h"
#include "app/home_screen.h"
#include "core/encoding.h"
#include "runtime/errors.h"
#include "support/gdi_frame.h"

namespace kelvaro::ui {
namespace {

int g_failing_builds = 0;

class PlaceholderHomeScreen final : public Screen {
 public:
  explicit PlaceholderHomeScreen(AppContext& context) : context_(context) {}

  void Draw(const KelvaroFrame& frame) override {
    const std::wstring heading = Utf8ToWide(context_.translations().tr("bienvenida.installationComplete"_tr));
    kelvaro::test::PaintFrameWithGdi(frame, [&](HDC dc, const RECT& all) {
      HBRUSH background = CreateSolidBrush(RGB(0xF4, 0xF6, 0xFA));
      FillRect(dc, &all, background);
      DeleteObject(background);
      SetBkMode(dc, TRANSPARENT);
      SetTextColor(dc, RGB(0x1A, 0x4E, 0x8C));
      HFONT font = kelvaro::test::FrameFont(frame, 28, FW_BOLD);
      HGDIOBJ previous_font = SelectObject(dc, font);
      RECT area = all;
      DrawTextW(dc, heading.c_str(), -1, &area, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
      SelectObject(dc, previous_font);
      DeleteObject(font);
    });
  }

 private:
  AppContext& context_;
};

}  // namespace

namespace test {
void FailNextHomeScreenBuilds(int count) { g_failing_builds = count; }
}  // namespace test

std::unique_ptr<Screen> MakeHomeScreen(AppContext& context) {
  if (g_failing_builds > 0) {
    --g_failing_builds;
    throw UiError::State("the home screen could not be built");
  }
  return std::make_unique<PlaceholderHomeScreen>(context);
}

}  // namespace kelvaro::ui
