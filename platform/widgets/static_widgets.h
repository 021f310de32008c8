#pragma once
// The kit's widgets that only show something: text, icons, pictures and the progress indicator.

#include <string>

#include "widgets/icons.h"
#include "widgets/widget.h"

namespace kelvaro::widgets {

// Text in one style, wrapped to the room it gets. Texts are UTF-8.
class Text : public Widget {
 public:
  Text(const std::string& text, TextStyle style = styles::Body(), TextAlign align = TextAlign::kStart);
  void SetText(const std::string& text);
  void SetStyle(const TextStyle& style);
  const std::wstring& text() const { return text_; }
  const TextStyle& style() const { return style_; }

  Size Measure(const Constraints& c, Resources& resources) override;
  void Paint(Canvas& canvas) override;

 private:
  std::wstring text_;
  TextStyle style_;
  TextAlign align_;
  TextLayout layout_;
};

class Icon : public Widget {
 public:
  Icon(IconKind kind, float size, Color color) : kind_(kind), size_(size), color_(color) {}
  void SetColor(Color color) { if (color_ != color) { color_ = color; MarkNeedsPaint(); } }
  Size Measure(const Constraints&, Resources&) override { return {size_, size_}; }
  void Paint(Canvas& canvas) override { DrawIcon(canvas, kind_, bounds_, color_); }

 private:
  IconKind kind_;
  float size_;
  Color color_;
};

// A PNG of the assets drawn into a box of the given size (its proportions kept); a missing
// picture shows the fallback icon instead.
class Image : public Widget {
 public:
  Image(std::string asset_path, Size size, IconKind fallback = IconKind::kPerson)
      : path_(std::move(asset_path)), size_(size), fallback_(fallback) {}
  Size Measure(const Constraints&, Resources&) override { return size_; }
  void Paint(Canvas& canvas) override;

 private:
  std::string path_;
  Size size_;
  IconKind fallback_;
};

// A turning arc, drawn for as long as it is shown.
class Spinner : public Widget {
 public:
  explicit Spinner(float size = 24, Color color = colors::kAccent) : size_(size), color_(color) {}
  Size Measure(const Constraints&, Resources&) override { return {size_, size_}; }
  void Paint(Canvas& canvas) override;

 private:
  float size_;
  Color color_;
};

void PaintSpinner(Canvas& canvas, const Rect& box, Color color);

}  // namespace kelvaro::widgets
