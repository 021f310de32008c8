// Text when our fonts do not load: a font file another process holds exclusively (as GDI+'s own
// file loading does while a second program loads the same file) or a file that is no font. The
// failure is logged with its Windows error or GDI+ status, and the text is still drawn, in a
// family the system has.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "core/encoding.h"
#include "core/unique_handle.h"
#include "support/log_lines.h"
#include "support/screenshot.h"
#include "support/test_env.h"
#include "widget_test_host.h"

namespace kelvaro::widgets::test {
namespace {

namespace fs = std::filesystem;

// An asset folder of the test's own with copies of the staged fonts.
fs::path CopyOfTheFonts() {
  const fs::path root = fs::path(kelvaro::test::TempFolder()) / "fallback_assets";
  fs::remove_all(root);
  fs::create_directories(root / "assets");
  fs::copy(fs::path(AssetRoot()) / "assets" / "fonts", root / "assets" / "fonts");
  return root;
}

// Pixels clearly darker than the white background.
int DarkPixels(const std::vector<std::uint32_t>& pixels) {
  int n = 0;
  for (const std::uint32_t p : pixels) {
    if (((p >> 8) & 0xFF) < 0x80) ++n;
  }
  return n;
}

TEST(FontFallbackTest, TextIsDrawnInASystemFamilyWhenRalewayDoesNotLoad) {
  const struct {
    const char* what;
    const wchar_t* file;
    bool held;  // held open exclusively by this test, else overwritten with bytes that are no font
    std::string logged;
  } cases[] = {
      {"held exclusively", L"Raleway-Bold.ttf", true,
       "[ERROR] Widgets: font file Raleway-Bold.ttf could not be read (error 32)\r\n"},
      {"not a font", L"Raleway-Regular.ttf", false,
       "[ERROR] Widgets: font file Raleway-Regular.ttf could not be loaded (status "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path root = CopyOfTheFonts();
    const fs::path font = root / "assets" / "fonts" / c.file;
    UniqueFile holder;
    if (c.held) {
      holder.reset(CreateFileW(font.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
      ASSERT_TRUE(holder);
    } else {
      std::ofstream(font, std::ios::binary | std::ios::trunc) << "no font at all";
    }
    const kelvaro::test::LogCursor log;
    Resources resources(root.wstring());
    EXPECT_FALSE(resources.text_fonts_loaded());
    EXPECT_TRUE(resources.symbol_font_loaded()) << "the other files still load";
    EXPECT_TRUE(log.Contains(c.logged)) << log.Text();

    // The family text is drawn in exists on this system (found by its name) and is not ours.
    Gdiplus::FontFamily family;
    ASSERT_EQ(resources.GetFont(FontWeight::kBold, false, 16).GetFamily(&family), Gdiplus::Ok);
    wchar_t name[LF_FACESIZE] = {};
    family.GetFamilyName(name);
    EXPECT_NE(std::wstring(name), L"Raleway");
    EXPECT_EQ(Gdiplus::FontFamily(name).GetLastStatus(), Gdiplus::Ok) << WideToUtf8(name);
    EXPECT_TRUE(log.Contains("[WARNING] Widgets: Raleway is not loaded - text is drawn in " + WideToUtf8(name) +
                             "\r\n"))
        << log.Text();

    TestHost host;
    Surface surface(host, resources);
    auto regular = std::make_shared<Text>("Ane Etxeberria Goikoetxea", styles::Body());
    auto bold = std::make_shared<Text>("Desactivar y salir", styles::Heading());
    BoxStyle margin;
    margin.padding = Insets::All(8);
    surface.PushPage(std::make_shared<Container>(std::make_shared<Column>(WidgetList{regular, bold}, 8), margin));
    const int width = 360, height = 90;
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height);
    surface.Draw({pixels.data(), width, height, width * 4, 1.0});
    const std::string folder = kelvaro::test::EnvVar("KELVARO_TEST_DATA") + "/screenshots";
    fs::create_directories(kelvaro::test::WindowsPathOfUnix(folder));
    EXPECT_TRUE(kelvaro::test::SavePixelsPng(
        pixels.data(), width, height, width * 4,
        kelvaro::test::WindowsPathOfUnix(folder + "/widgets_font_fallback_" + (c.held ? "held" : "not_a_font") + ".png")));
    for (const auto& [text, style] : {std::pair{regular, styles::Body()}, std::pair{bold, styles::Heading()}}) {
      SCOPED_TRACE(WideToUtf8(text->text()));
      EXPECT_GT(resources.MeasureWidth(text->text(), style.weight, false, style.size), 50);
      const Rect b = text->bounds();
      std::vector<std::uint32_t> box;
      for (int y = static_cast<int>(b.y); y < static_cast<int>(b.bottom()); ++y) {
        for (int x = static_cast<int>(b.x); x < static_cast<int>(b.right()); ++x) box.push_back(pixels[y * width + x]);
      }
      EXPECT_GT(DarkPixels(box), 40);
    }
  }
}

}  // namespace
}  // namespace kelvaro::widgets::test
