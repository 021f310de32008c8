#pragma once
// A frame's pixels as the engine hands them to the kit, for tests that draw and read what a
// person would see, or save it as a PNG to look at.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/screenshot.h"
#include "support/test_env.h"
#include "widgets/kit.h"

namespace kelvaro::widgets::test {

class Frame {
 public:
  Frame(int logical_width, int logical_height, double scale)
      : width_(static_cast<int>(logical_width * scale)), height_(static_cast<int>(logical_height * scale)),
        pixels_(static_cast<std::size_t>(width_) * height_) {
    frame_ = {pixels_.data(), width_, height_, width_ * 4, scale};
  }
  const KelvaroFrame& frame() const { return frame_; }
  // The pixel at logical coordinates, 0xRRGGBB.
  std::uint32_t At(float x, float y) const {
    const int px = static_cast<int>(x * frame_.scale), py = static_cast<int>(y * frame_.scale);
    return pixels_[static_cast<std::size_t>(py) * width_ + px] & 0xFFFFFF;
  }
  // Pixels in a logical box clearly darker than the background.
  int DarkPixels(const Rect& r) const {
    int n = 0;
    for (float y = r.y; y < r.bottom(); y += 1) {
      for (float x = r.x; x < r.right(); x += 1) {
        if (((At(x, y) >> 8) & 0xFF) < 0x80) ++n;
      }
    }
    return n;
  }
  void Save(const char* name) const {
    const std::string folder = kelvaro::test::EnvVar("KELVARO_TEST_DATA") + "/screenshots";
    std::filesystem::create_directories(kelvaro::test::WindowsPathOfUnix(folder));
    const std::wstring path = kelvaro::test::WindowsPathOfUnix(folder + "/" + name);
    EXPECT_TRUE(kelvaro::test::SavePixelsPng(pixels_.data(), width_, height_, width_ * 4, path)) << name;
  }

 private:
  int width_, height_;
  std::vector<std::uint32_t> pixels_;
  KelvaroFrame frame_;
};

}  // namespace kelvaro::widgets::test
