#include "browser/page_layout.h"

#include <algorithm>
#include <utility>

#include "browser/field_keys.h"
#include "browser/focus_order.h"
#include "browser/page_form_state.h"
#include "browser/page_geometry.h"
#include "browser/page_scroll_bar.h"
#include "browser/test_hooks.h"
#include "core/encoding.h"

namespace kelvaro::browser {
namespace {

constexpr wchar_t kLayoutProperty[] = L"KelvaroPageLayout";
constexpr wchar_t kOriginalProcProperty[] = L"KelvaroControlProc";

// In 96-DPI pixels.
constexpr int kWheelLine = 20;    // one line of the wheel
constexpr int kIntoViewMargin = 8;

constexpr COLORREF kPage = RGB(0xFF, 0xFF, 0xFF);
constexpr COLORREF kDisabledField = RGB(0xF0, 0xF0, 0xF0);

// The controls' own window procedures run after the page has had its look at their messages.
LRESULT CALLBACK ControlProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  const auto original = reinterpret_cast<WNDPROC>(GetPropW(window, kOriginalProcProperty));
  auto* layout = static_cast<PageLayout*>(GetPropW(window, kLayoutProperty));
  if (message == WM_NCDESTROY) {
    RemovePropW(window, kLayoutProperty);
    RemovePropW(window, kOriginalProcProperty);
    if (original != nullptr) SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original));
  } else if (layout != nullptr) {
    if (const auto handled = layout->OnControlMessage(window, message, wparam, lparam)) return *handled;
  }
  return original != nullptr ? CallWindowProcW(original, window, message, wparam, lparam)
                             : DefWindowProcW(window, message, wparam, lparam);
}

// The keys that scroll the page when it is focused, other than Space.
bool IsPageScrollKey(WPARAM key) {
  return key == VK_NEXT || key == VK_PRIOR || key == VK_HOME || key == VK_END || key == VK_UP || key == VK_DOWN;
}

GeometryBlock::Kind GeometryKind(ControlKind kind) {
  switch (kind) {
    case ControlKind::kCheckbox: return GeometryBlock::kCheckbox;
    case ControlKind::kSubmit: return GeometryBlock::kButton;
    default: return GeometryBlock::kField;
  }
}

}  // namespace

PageLayout::PageLayout(HWND view, SubmitHandler submit)
    : view_(view), submit_(std::move(submit)), disabled_brush_(CreateSolidBrush(kDisabledField)) {}

PageLayout::~PageLayout() { DestroyControls(controls_); }  // before the fonts they use

void PageLayout::UpdateFonts() {
  const UINT dpi = ScriptedDpi() != 0 ? ScriptedDpi() : GetDpiForWindow(view_);
  // The controls take the new font before the old one goes.
  fonts_.Update(dpi, [this](HFONT font) { SetControlsFont(controls_, font); });
}

void PageLayout::Clear() {
  const HWND focus = GetFocus();
  if (focus != nullptr && IndexOf(focus) >= 0) SetFocus(view_);
  DestroyControls(controls_);
  Forget();
  page_ = nullptr;
  drawn_.clear();
}

void PageLayout::Forget() {
  controls_.clear();
  tab_order_.clear();
  focused_ = -1;
  starting_point_.reset();
  pressed_label_ = -1;
  label_texts_.clear();
}

void PageLayout::Show(const HtmlPage& page) {
  const HWND focus = GetFocus();
  const HWND root = GetAncestor(view_, GA_ROOT);
  const bool focus_here = focus != nullptr && (focus == root || focus == view_ || IsChild(view_, focus));
  // The old controls go first, so the focus leaves them before they are gone.
  Clear();
  page_ = &page;
  scroller_.Reset();
  UpdateFonts();
  controls_ = MakeControls(view_, page, fonts_.Text(), [this](HWND window) {
    SetPropW(window, kLayoutProperty, this);
    SetPropW(window, kOriginalProcProperty,
             reinterpret_cast<HANDLE>(SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ControlProc))));
  });
  std::vector<FocusCandidate> candidates;
  for (const PageControl& c : controls_) candidates.push_back({!c.disabled, page.forms[c.form].inputs[c.input].tabindex});
  tab_order_ = SequentialFocusOrder(candidates);
  Arrange();
  // A page shown where the person is: its autofocus control, else the page itself.
  if (focus_here) TakeFocus();
  InvalidateRect(view_, nullptr, TRUE);
}

void PageLayout::Arrange() {
  // Showing or hiding the scroll bar resizes the view, which asks for a layout from inside this
  // one: it is made once this one is done, with the new width.
  if (arranging_) {
    arrange_again_ = true;
    return;
  }
  arranging_ = true;
  for (int round = 0; round < 3; ++round) {
    arrange_again_ = false;
    ArrangeOnce();
    if (!arrange_again_) break;
  }
  arranging_ = false;
}

void PageLayout::ArrangeOnce() {
  if (page_ == nullptr || IsIconic(GetAncestor(view_, GA_ROOT))) return;
  RECT client{};
  GetClientRect(view_, &client);
  if (client.right <= 0 || client.bottom <= 0) return;
  UpdateFonts();
  const double scale = fonts_.Scale();
  const int view_width = static_cast<int>(client.right);
  const int width = ContentWidth(view_width, scale);
  HDC dc = GetDC(view_);
  // A word wider than the page (an address on the error page) is broken, not cut off.
  auto measure = [&](const std::string& text, HFONT font, UINT flags) {
    const std::wstring wide = Utf8ToWide(text);
    RECT r{0, 0, width, 0};
    HGDIOBJ old = SelectObject(dc, font);
    DrawTextW(dc, wide.c_str(), static_cast<int>(wide.size()), &r, DT_CALCRECT | DT_NOPREFIX | flags);
    SelectObject(dc, old);
    return r;
  };
  // The page's blocks with their measured sizes; the blocks of controls that could not be made
  // have no control and take no room.
  std::vector<GeometryBlock> blocks;
  std::vector<DrawnText> texts;
  std::vector<size_t> block_of_control;  // index into `blocks` of each control
  std::vector<std::pair<size_t, int>> label_blocks;  // labels apart: index into `blocks`, text width
  label_texts_.clear();
  size_t next_control = 0;
  for (size_t b = 0; b < page_->blocks.size(); ++b) {
    const PageBlock& block = page_->blocks[b];
    GeometryBlock g;
    if (block.kind != PageBlock::kControl) {
      const bool heading = block.kind == PageBlock::kHeading;
      const RECT r = measure(block.text, heading ? fonts_.Heading() : fonts_.Text(), DT_WORDBREAK | DT_EDITCONTROL);
      g.text_height = static_cast<int>(r.bottom - r.top);
      if (block.kind == PageBlock::kLabel) {
        const auto labelled = std::find_if(controls_.begin(), controls_.end(), [&](const PageControl& c) {
          return c.form == block.form && c.input == block.input;
        });
        if (labelled != controls_.end()) {
          label_texts_.push_back({{}, static_cast<size_t>(labelled - controls_.begin())});
          label_blocks.emplace_back(blocks.size(), static_cast<int>(r.right - r.left));
        }
      }
      texts.push_back({{}, Utf8ToWide(block.text), heading});
      blocks.push_back(g);
      continue;
    }
    if (next_control >= controls_.size() || controls_[next_control].form != block.form ||
        controls_[next_control].input != block.input) {
      continue;
    }
    const PageControl& c = controls_[next_control++];
    g.kind = GeometryKind(c.kind);
    const RECT r = measure(page_->forms[block.form].inputs[block.input].label, fonts_.Text(), DT_SINGLELINE);
    g.text_width = static_cast<int>(r.right - r.left);
    g.ends_form = !(b + 1 < page_->blocks.size() && page_->blocks[b + 1].kind == PageBlock::kControl &&
                    page_->blocks[b + 1].form == block.form);
    block_of_control.push_back(blocks.size());
    blocks.push_back(g);
  }
  ReleaseDC(view_, dc);

  const PageGeometry geometry = LayOutBlocks(blocks, view_width, scale);
  drawn_.clear();
  size_t text = 0;
  for (size_t i = 0; i < blocks.size(); ++i) {
    if (blocks[i].kind != GeometryBlock::kText) continue;
    texts[text].rect = geometry.places[i].rect;
    drawn_.push_back(std::move(texts[text++]));
  }
  for (size_t i = 0; i < controls_.size(); ++i) controls_[i].place = geometry.places[block_of_control[i]];
  // A label apart from its box takes clicks on its text only.
  for (size_t i = 0; i < label_blocks.size(); ++i) {
    PageRect r = geometry.places[label_blocks[i].first].rect;
    r.right = std::min(r.right, r.left + label_blocks[i].second);
    label_texts_[i].rect = r;
  }

  scroller_.Measure(geometry.content_height, static_cast<int>(client.bottom), fonts_.Px(kWheelLine));
  ShowScrollBarOf(view_, scroller_);
  PlaceChildren();
}

// The controls where the page, scrolled, puts them.
void PageLayout::PlaceChildren() {
  const int scroll = scroller_.Offset();
  for (const PageControl& c : controls_) {
    const std::pair<HWND, const PageRect&> placed[] = {{c.label, c.place.label}, {c.window, c.place.rect}};
    for (const auto& [window, r] : placed) {
      if (window == nullptr) continue;
      MoveWindow(window, r.left, r.top - scroll, r.right - r.left, r.bottom - r.top, FALSE);
    }
  }
  // Moved and resized without drawing: the page and every control are drawn afresh at once.
  RedrawWindow(view_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

void PageLayout::ScrollTo(int position) {
  if (!scroller_.ScrollTo(position)) return;
  MoveScrollThumb(view_, scroller_);
  PlaceChildren();
}

void PageLayout::BringIntoView(size_t index) {
  const PageControl& c = controls_[index];
  if (!scroller_.IntoView(c.place.top, c.place.bottom, fonts_.Px(kIntoViewMargin))) return;
  MoveScrollThumb(view_, scroller_);
  PlaceChildren();
}

void PageLayout::OnScroll(WORD request) {
  const int offset = scroller_.Offset();
  switch (request) {
    case SB_LINEUP: ScrollTo(offset - scroller_.Line()); break;
    case SB_LINEDOWN: ScrollTo(offset + scroller_.Line()); break;
    case SB_PAGEUP: ScrollTo(offset - scroller_.PageStep()); break;
    case SB_PAGEDOWN: ScrollTo(offset + scroller_.PageStep()); break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: ScrollTo(ScrollThumbTrack(view_)); break;
    case SB_TOP: ScrollTo(0); break;
    case SB_BOTTOM: ScrollTo(scroller_.ContentHeight()); break;
    default: break;
  }
}

void PageLayout::OnWheel(int delta) {
  UINT lines = 3;
  SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &lines, 0);
  if (lines == WHEEL_PAGESCROLL) {
    ScrollTo(scroller_.Offset() - (delta > 0 ? 1 : -1) * scroller_.ViewHeight());
    return;
  }
  ScrollTo(scroller_.Offset() - MulDiv(delta, static_cast<int>(lines) * scroller_.Line(), WHEEL_DELTA));
}

HBRUSH PageLayout::ControlBackground(HDC dc, HWND control) const {
  const int index = IndexOf(control);
  const PageControl* c = index >= 0 ? &controls_[static_cast<size_t>(index)] : nullptr;
  const bool grey = c != nullptr && c->disabled && IsTextEntry(c->kind);
  SetBkColor(dc, grey ? kDisabledField : kPage);
  return grey ? disabled_brush_.get() : static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
}

void PageLayout::Draw(HDC dc, const RECT& client) const { PaintPage(dc, client, drawn_, scroller_.Offset(), fonts_); }

int PageLayout::IndexOf(HWND control) const {
  if (control == nullptr) return -1;
  for (size_t i = 0; i < controls_.size(); ++i) {
    if (controls_[i].window == control) return static_cast<int>(i);
  }
  return -1;
}

int PageLayout::LabelAt(POINT point) const {
  point.y += scroller_.Offset();
  const auto inside = [&](const PageRect& r) {
    return point.x >= r.left && point.x < r.right && point.y >= r.top && point.y < r.bottom;
  };
  for (size_t i = 0; i < controls_.size(); ++i) {
    if (controls_[i].label != nullptr && inside(controls_[i].place.label)) return static_cast<int>(i);
  }
  for (const LabelText& label : label_texts_) {
    if (inside(label.rect)) return static_cast<int>(label.control);
  }
  return -1;
}

void PageLayout::OnPagePress(POINT point) {
  // As in a browser, a press on the page takes the focus from the control that had it, and Tab
  // goes on from the place pressed.
  focused_ = -1;
  SetFocus(view_);
  starting_point_ = point.y + scroller_.Offset();
  pressed_label_ = LabelAt(point);
}

void PageLayout::OnPageRelease(POINT point) {
  const int label = std::exchange(pressed_label_, -1);
  if (label < 0 || LabelAt(point) != label) return;
  const PageControl& c = controls_[static_cast<size_t>(label)];
  if (c.disabled) return;
  // A click, not Tab: the caret at the end of the text, nothing selected. The control comes
  // into view when it is not wholly shown (its label can stand apart from it), as in Chromium.
  SetFocus(c.window);
  if (!scroller_.Shows(c.place.rect.top, c.place.rect.bottom)) BringIntoView(static_cast<size_t>(label));
  if (c.kind == ControlKind::kCheckbox) {
    // The label of a box that stands apart from it: a click on the box.
    const bool checked = SendMessageW(c.window, BM_GETCHECK, 0, 0) == BST_CHECKED;
    SendMessageW(c.window, BM_SETCHECK, checked ? BST_UNCHECKED : BST_CHECKED, 0);
    return;
  }
  const int length = GetWindowTextLengthW(c.window);
  SendMessageW(c.window, EM_SETSEL, length, length);
}

bool PageLayout::OnPageKey(WPARAM key, bool shift) {
  const int offset = scroller_.Offset();
  switch (key) {
    case VK_TAB:
      if (starting_point_) {
        MoveFocusFromPlace(*starting_point_, shift);
      } else {
        MoveFocus(std::nullopt, shift);
      }
      return true;
    case VK_NEXT: ScrollTo(offset + scroller_.PageStep()); return true;
    case VK_PRIOR: ScrollTo(offset - scroller_.PageStep()); return true;
    case VK_SPACE: ScrollTo(offset + (shift ? -1 : 1) * scroller_.PageStep()); return true;
    case VK_HOME: ScrollTo(0); return true;
    case VK_END: ScrollTo(scroller_.ContentHeight()); return true;
    case VK_UP: ScrollTo(offset - scroller_.Line()); return true;
    case VK_DOWN: ScrollTo(offset + scroller_.Line()); return true;
    default: return false;
  }
}

void PageLayout::FocusControl(size_t index) {
  const PageControl& c = controls_[index];
  SetFocus(c.window);
  BringIntoView(index);
  // Reached from the keyboard: a field's text is selected, as Tab does in every browser, and
  // the focus is shown.
  if (IsTextEntry(c.kind)) SendMessageW(c.window, EM_SETSEL, 0, -1);
  SendMessageW(GetAncestor(view_, GA_ROOT), WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS), 0);
}

void PageLayout::MoveFocus(std::optional<size_t> from, bool backwards) {
  if (const auto next = NextFocus(tab_order_, from, backwards)) FocusControl(*next);
}

void PageLayout::MoveFocusFromPlace(int y, bool backwards) {
  // The controls stand one under the other: those whose lower edge is below the place come
  // after it (also one beside the place, as a click beside a control is before it).
  size_t first_after = 0;
  while (first_after < controls_.size() && controls_[first_after].place.rect.bottom <= y) ++first_after;
  if (const auto next = NextFocusFromPlace(tab_order_, first_after, backwards)) FocusControl(*next);
}

void PageLayout::TakeFocus() {
  if (focused_ >= 0 && static_cast<size_t>(focused_) < controls_.size()) {
    // Back where it was: the field's caret and selection are its own, kept while it had no focus,
    // and the page stays where the person left it, so that a click which brings the window back
    // lands on what was under the pointer.
    SetFocus(controls_[static_cast<size_t>(focused_)].window);
    return;
  }
  const auto autofocus =
      std::find_if(controls_.begin(), controls_.end(), [](const PageControl& c) { return c.autofocus; });
  if (starting_point_ || autofocus == controls_.end()) {
    SetFocus(view_);
    return;
  }
  SetFocus(autofocus->window);
  BringIntoView(static_cast<size_t>(autofocus - controls_.begin()));
}

void PageLayout::Send(size_t form, std::optional<size_t> submitter) {
  // Controls outside any form send nothing, by their button or by Enter.
  if (submit_ && page_ != nullptr && form < page_->forms.size() && !page_->forms[form].detached) {
    submit_(form, SubmittedFields(page_->forms[form], FormStates(*page_, form, controls_), submitter));
  }
}

void PageLayout::OnCommand(HWND control, WORD code) {
  const int index = IndexOf(control);
  if (index < 0 || code != BN_CLICKED) return;
  const PageControl& c = controls_[static_cast<size_t>(index)];
  if (c.kind == ControlKind::kSubmit && !c.disabled) Send(c.form, c.input);
}

std::optional<LRESULT> PageLayout::OnControlMessage(HWND control, UINT message, WPARAM wparam, LPARAM lparam) {
  const int index = IndexOf(control);
  if (index < 0 || page_ == nullptr) return std::nullopt;
  const PageControl& c = controls_[static_cast<size_t>(index)];
  switch (message) {
    case WM_SETFOCUS:
      // Given by the mouse too, which must not move the control from under the pointer: the
      // keyboard's ways to a control bring it into view themselves.
      focused_ = index;
      starting_point_.reset();
      return std::nullopt;
    case WM_KEYDOWN:
      if (wparam == VK_TAB) {
        MoveFocus(static_cast<size_t>(index), GetKeyState(VK_SHIFT) < 0);
        return 0;
      }
      // A check box or a button has no use for the page's scrolling keys (Space and Enter stay
      // its own): the page scrolls by them as with the page itself focused.
      if ((c.kind == ControlKind::kCheckbox || c.kind == ControlKind::kSubmit) && IsPageScrollKey(wparam)) {
        OnPageKey(wparam, GetKeyState(VK_SHIFT) < 0);
        return 0;
      }
      if (wparam == VK_RETURN && c.kind == ControlKind::kSubmit) {
        if (!c.disabled) Send(c.form, c.input);
        return 0;
      }
      if (wparam == VK_RETURN && (IsTextEntry(c.kind) || c.kind == ControlKind::kCheckbox) &&
          c.form < page_->forms.size()) {
        const EnterSubmission enter = SubmissionByEnter(page_->forms[c.form]);
        if (enter.submits) Send(c.form, enter.submitter);
        return 0;
      }
      break;
    case WM_MOUSEWHEEL:
      // None of the page's controls scrolls itself: the wheel over one, or with one focused,
      // scrolls the page (not every system's edit control passes it on).
      SendMessageW(view_, message, wparam, lparam);
      return 0;
    case WM_CHAR:
      // Tab and Enter act on their key press; as characters they would only beep.
      if (wparam == L'\t' || wparam == L'\r' || wparam == L'\n') return 0;
      break;
    default:
      break;
  }
  if (IsTextEntry(c.kind)) return OnFieldMessage(control, c.kind == ControlKind::kPassword, message, wparam, lparam);
  return std::nullopt;
}

bool PageLayout::SetFieldText(size_t form, const std::string& name, const std::string& text) {
  return page_ != nullptr && kelvaro::browser::SetFieldText(*page_, controls_, form, name, text);
}

bool PageLayout::ClickSubmit(size_t form) { return kelvaro::browser::ClickSubmit(controls_, form); }

}  // namespace kelvaro::browser
