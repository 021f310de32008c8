// Time to draw one typical frame of the user interface with the widget kit: a page with two
// certificate cards and a footer, 900 x 640 logical pixels, at scale 1 and 1.5. Reports the
// time of a frame that only repaints (hover changed) and of one that also lays out (resize).
//   widgets_frame_bench.exe ASSET_ROOT [frames]
// ASSET_ROOT is the folder that holds assets\fonts; without Raleway and the symbol font there the
// figures would be another font's, so the bench ends with code 1 instead.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "widgets/kit.h"

using namespace kelvaro::widgets;

namespace {

// Lets a Surface be built and drawn without a window: frame requests, cursor changes and timer
// cancellations are dropped, every StartTimer answers 1 without ever running its callback, the
// clipboard reads as absent and writes report false.
class NullHost : public WidgetHost {
 public:
  void RequestFrame() override {}
  std::uint64_t StartTimer(std::uint32_t, bool, std::function<void()>) override { return 1; }
  void CancelTimer(std::uint64_t) override {}
  void SetCursor(Cursor) override {}
  std::optional<std::wstring> ReadClipboardText() override { return std::nullopt; }
  bool WriteClipboardText(const std::wstring&) override { return false; }
};

// One card is a row, 16 apart, of a pressable power disc whose press does nothing and a column, 4
// apart, of picture with label (8 apart), holder name and detail; the column gets flex 1, as the
// page's free spacer does.
WidgetPtr CertificateCard(const char* image, const char* label, const char* name, const char* detail, bool active) {
  auto texts = std::make_shared<Column>(
      WidgetList{std::make_shared<Row>(WidgetList{std::make_shared<Image>(image, Size{28, 28}),
                                                  std::make_shared<Text>(label, styles::Small())}, 8),
                 std::make_shared<Text>(name, styles::Label()), std::make_shared<Text>(detail)},
      4);
  texts->SetFlex(1);
  // The disc fills the 48 x 48 box, with its centre at 24,24 and radius 24; the 24 x 24 icon
  // starts 12 in, so 12 + 24 leaves 12 on the far side and it sits centred. Active cards draw it
  // in kSuccess, others in kInactive.
  auto power = std::make_shared<CustomPaint>(Size{48, 48}, [active](Canvas& c, const Rect& r) {
    c.FillCircle({r.x + 24, r.y + 24}, 24, active ? colors::kSuccess : colors::kInactive);
    DrawIcon(c, IconKind::kPower, {r.x + 12, r.y + 12, 24, 24}, colors::kWhite);
  });
  return std::make_shared<Container>(
      std::make_shared<Row>(WidgetList{std::make_shared<Pressable>(power, [] {}), texts}, 16), Container::CardStyle());
}

// Counter ticks to milliseconds: 25,000 ticks at a frequency of 10,000,000 per second give 2.5 ms.
double Millis(LARGE_INTEGER a, LARGE_INTEGER b, LARGE_INTEGER f) {
  return static_cast<double>(b.QuadPart - a.QuadPart) * 1000.0 / static_cast<double>(f.QuadPart);
}

// Takes the samples by value and sorts them. The median is the element at size/2, the upper middle
// for an even count, and p95 is the one at size*95/100: index 190 of 200 frames, or index 9 of 10,
// the slowest. The minimum of 10 frames keeps both in range.
void Report(const char* what, std::vector<double> times) {
  std::sort(times.begin(), times.end());
  double sum = 0;
  for (double t : times) sum += t;
  std::printf("%-34s median %.2f ms  mean %.2f ms  p95 %.2f ms  (%zu frames)\n", what, times[times.size() / 2],
              sum / static_cast<double>(times.size()), times[times.size() * 95 / 100], times.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: widgets_frame_bench ASSET_ROOT [frames]\n");
    return 2;
  }
  // Any count under 10, including text that atoi reads as 0, becomes 10; without a second argument
  // the count is 200.
  const int frames = argc > 2 ? std::max(10, std::atoi(argv[2])) : 200;
  // Each byte becomes one wide character unchanged, so the path is taken as ASCII.
  std::wstring root(argv[1], argv[1] + std::strlen(argv[1]));
  Resources resources(root);
  if (!resources.text_fonts_loaded() || !resources.symbol_font_loaded()) {
    std::fprintf(stderr, "widgets_frame_bench: Raleway and Symbola not loaded from %s\\assets\\fonts\n", argv[1]);
    return 1;
  }
  std::printf("fonts: Raleway and Symbola loaded from %s\\assets\\fonts\n", argv[1]);
  NullHost host;
  LARGE_INTEGER freq;
  QueryPerformanceFrequency(&freq);
  // A new Surface and page for each scale, so nothing drawn or measured at 1.0 is reused at 1.5.
  for (double scale : {1.0, 1.5}) {
    Surface surface(host, resources);
    auto free = std::make_shared<Spacer>();
    free->SetFlex(1);
    auto settings = std::make_shared<Button>("Ajustes", [] {}, ButtonKind::kText);
    settings->SetIcon(IconKind::kGear);
    auto exit = std::make_shared<Button>("Desactivar y salir", [] {}, ButtonKind::kText);
    exit->SetIcon(IconKind::kPower);
    auto footer = std::make_shared<Row>(WidgetList{settings, exit});
    footer->SetMainAlign(MainAlign::kSpaceBetween);
    BoxStyle margin;
    margin.padding = Insets::All(16);
    surface.PushPage(std::make_shared<Container>(
        std::make_shared<Column>(
            WidgetList{std::make_shared<Spacer>(0, 30),
                       CertificateCard("assets/images/drovi.png", "DNI electrónico", "Ane Etxeberria Goikoetxea",
                                       "Drovi - 12345678Z", true),
                       std::make_shared<Spacer>(0, 20),
                       CertificateCard("assets/images/profesional_en_la_nube.png", "Profesional en la nube",
                                       "Ane Etxeberria Goikoetxea", "Veltra Servicios S.L.", false),
                       free, footer}),
        margin));
    // At 1.5 the frame is 1350 x 960; a row holds w pixels of 4 bytes, so the stride is w * 4.
    const int w = static_cast<int>(900 * scale), h = static_cast<int>(640 * scale);
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(w) * h);
    const KelvaroFrame frame{pixels.data(), w, h, w * 4, scale};
    surface.Draw(frame);  // warm: fonts, pictures, measured words
    std::vector<double> paint, layout;
    // The first timed draw has had no RequestLayout since the draw before it, while the second
    // follows one, so the layout list holds the frames that lay out again.
    for (int i = 0; i < frames; ++i) {
      LARGE_INTEGER a, b;
      QueryPerformanceCounter(&a);
      surface.Draw(frame);
      QueryPerformanceCounter(&b);
      paint.push_back(Millis(a, b, freq));
      surface.RequestLayout();
      QueryPerformanceCounter(&a);
      surface.Draw(frame);
      QueryPerformanceCounter(&b);
      layout.push_back(Millis(a, b, freq));
    }
    // 64 characters hold the longest title, "repaint, scale 1.5 (1350x960)" at 29; Report pads
    // titles to 34 columns.
    char title[64];
    std::snprintf(title, sizeof title, "repaint, scale %.1f (%dx%d)", scale, w, h);
    Report(title, paint);
    std::snprintf(title, sizeof title, "layout + repaint, scale %.1f", scale);
    Report(title, layout);
  }
  return 0;
}
