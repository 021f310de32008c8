#pragma once
// How far a page taller than its view is scrolled down: its offset, kept inside the range the
// page's height and the view's give, and the moves a person makes (a line, a page less a little
// overlap, the top, the bottom, a control into view). A view that cannot be measured yet (a
// minimised window, a view of no height) changes nothing. Platform-neutral.

namespace kelvaro::browser {

class PageScroller {
 public:
  // The page's height and the view's, both in pixels; `line` is one line of the wheel and of the
  // arrow keys. Keeps the offset inside the new range.
  void Measure(int content_height, int view_height, int line);
  // Back to the top, for a new page.
  void Reset() { offset_ = 0; }

  int Offset() const { return offset_; }
  bool Scrolls() const { return measured_ && content_height_ > view_height_; }
  int ContentHeight() const { return content_height_; }
  int ViewHeight() const { return view_height_; }
  int Line() const { return line_; }
  // A page's move: the view less a line, so that a line of what was shown stays in sight.
  int PageStep() const;

  // Each returns true when the offset moved.
  bool ScrollTo(int offset);
  bool ScrollBy(int delta) { return ScrollTo(offset_ + delta); }
  // The part of the page from `top` to `bottom` brought into the view with `margin` round it,
  // by the least move.
  bool IntoView(int top, int bottom, int margin);
  // Where a turn of the wheel by `delta` (WHEEL_DELTA a notch) takes the page: `lines` lines a
  // notch, or a whole view a notch when `by_page`.
  int WheelTarget(int delta, int lines, bool by_page) const;
  // Whether the part of the page from `top` to `bottom` shows wholly in the view.
  bool Shows(int top, int bottom) const { return top >= offset_ && bottom <= offset_ + view_height_; }

 private:
  int Limit() const;

  bool measured_ = false;
  int content_height_ = 0;
  int view_height_ = 0;
  int line_ = 1;
  int offset_ = 0;
};

}  // namespace kelvaro::browser
