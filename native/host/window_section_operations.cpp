// "setWindowSize" and "setWindowHeight": the user interface switches the window's section; the
// size the user gave the section being left is remembered, and the window takes the size
// remembered for the new one (or the section's own), scaled, within the work area, and never
// below the window's minimum.
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "core/logger.h"
#include "host/channel_arguments.h"
#include "host/channel_errors.h"
#include "host/native_bridge_operations.h"
#include "host/window_geometry.h"

namespace kelvaro {
namespace {

// The largest size as a real: a larger or non-finite one would not even convert to an integer.
constexpr double kLargestSize = kLargestWindowSize;

double Scale(HWND window) {
  const UINT dpi = GetDpiForWindow(window);
  return dpi == 0 ? 1.0 : dpi / 96.0;
}

// A size value as sent: a real (truncated) or an int32; another kind counts as 0. Nothing when
// the number is not a size a window can have.
std::optional<std::int32_t> SizeValue(const engine::EncodableValue& value) {
  double number = 0;
  if (const auto* real = value.As<double>()) number = *real;
  if (const auto* whole = value.As<std::int32_t>()) number = *whole;
  if (!std::isfinite(number) || number <= -1 || number >= kLargestSize + 1) return std::nullopt;
  return static_cast<std::int32_t>(number);  // toward zero
}

// The pixel size of section (W, H) or of its remembered size, logged as it is applied.
void ApplySection(HWND window, std::int32_t w, std::int32_t h) {
  std::int32_t current_w = 0, current_h = 0;
  CurrentSection(&current_w, &current_h);
  RECT rect{};
  const bool have_rect = GetWindowRect(window, &rect) != FALSE;
  if (current_w > 0 && current_h > 0 && (current_w != w || current_h != h) && have_rect) {
    const double scale = Scale(window);
    WriteSectionSize(current_w, current_h, PhysicalToLogical(rect.right - rect.left, scale),
                     PhysicalToLogical(rect.bottom - rect.top, scale));
  }
  SetCurrentSection(w, h);
  WriteLastActiveSection(w, h);

  const std::optional<SectionSize> stored = ReadSectionSize(w, h);
  const std::int32_t logical_w = stored ? stored->first : w;
  const std::int32_t logical_h = stored ? stored->second : h;
  const double scale = Scale(window);
  int pixel_w = LogicalToPhysical(logical_w, scale);
  int pixel_h = LogicalToPhysical(logical_h, scale);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  if (GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor)) {
    pixel_w = std::min<int>(pixel_w, monitor.rcWork.right - monitor.rcWork.left - kWorkAreaMargin);
    pixel_h = std::min<int>(pixel_h, monitor.rcWork.bottom - monitor.rcWork.top - kWorkAreaMargin);
  }
  // The minimum wins over the work area; it is the window's own minimum tracking size.
  pixel_w = std::max(pixel_w, static_cast<int>(kMinimumWindowWidth * scale));
  pixel_h = std::max(pixel_h, static_cast<int>(kMinimumWindowHeight * scale));
  if (!have_rect || pixel_w != rect.right - rect.left || pixel_h != rect.bottom - rect.top) {
    SetWindowPos(window, nullptr, 0, 0, pixel_w, pixel_h, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  char sf[32];
  std::snprintf(sf, sizeof sf, "%.6f", scale);
  Logger::Info("Section " + std::to_string(w) + "x" + std::to_string(h) + " -> applied " + std::to_string(pixel_w) +
               "x" + std::to_string(pixel_h) + " (logical " + std::to_string(logical_w) + "x" +
               std::to_string(logical_h) + (stored ? ", override" : ", default") + ", sf=" + sf + ")");
}

void SwitchSection(HWND window, std::int32_t w, std::int32_t h) {
  if (IsZoomed(window)) {
    SetCurrentSection(w, h);
    WriteLastActiveSection(w, h);
    Logger::Info("Window maximized: section updated to " + std::to_string(w) + "x" + std::to_string(h) +
                 " (no resize)");
    return;
  }
  ApplySection(window, w, h);
}

}  // namespace

void AddWindowSectionOperations(channels::MethodDispatcher& dispatcher, HostServices& host) {
  dispatcher.Add("setWindowSize", [&host](const engine::MethodCall& call, auto& reply) {
    channels::ArgumentReader args(call.argument);
    if (!args.RequireKeys({"width", "height"}, "Missing width or height argument")) {
      args.Reject(*reply);
      return;
    }
    const std::optional<std::int32_t> w = SizeValue(*args.Find("width"));
    const std::optional<std::int32_t> h = SizeValue(*args.Find("height"));
    if (!w || !h) {
      reply->Error(channels::kInvalidValue, "width and height must be finite sizes from 0 to 32767");
      return;
    }
    SwitchSection(host.MainWindowHandle(), *w, *h);
    reply->Success(true);
  });

  dispatcher.Add("setWindowHeight", [&host](const engine::MethodCall& call, auto& reply) {
    channels::ArgumentReader args(call.argument);
    const auto banner = args.RequiredBool("showBanner", "Missing showBanner argument", "showBanner must be a boolean");
    if (args.Reject(*reply)) return;
    SwitchSection(host.MainWindowHandle(), 550, *banner ? 680 : 500);
    reply->Success(true);
  });
}

}  // namespace kelvaro
