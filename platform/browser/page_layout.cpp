#include "browser/page_layout.h"

#include <utility>

#include "browser/field_keys.h"
#include "browser/field_placeholder.h"
#include "browser/page_arrangement.h"
#include "browser/page_form_state.h"
#include "browser/page_scroll_bar.h"
#include "browser/test_hooks.h"
#include "browser/gdi_owners.h"
#include "core/encoding.h"

namespace kelvaro::browser {
namespace {

// In 96-DPI pixels.
constexpr int kWheelLine = 20;    // one line of the wheel
constexpr int kIntoViewMargin = 8;

FocusedPart PartOf(ControlKind kind) {
  switch (kind) {
    case ControlKind::kCheckbox: return FocusedPart::kCheckbox;
    case ControlKind::kSubmit: return FocusedPart::kButton;
    default: return FocusedPart::kField;
  }
}

}  // namespace

PageLayout::PageLayout(HWND view, SubmitHandler submit) : view_(view), submit_(std::move(submit)) {}

PageLayout::~PageLayout() {
  DestroyControls(controls_);  // before the fonts they use
  subclasses_.clear();
}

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
  subclasses_.clear();
  hit_controls_.clear();
  labels_.clear();
  focus_ = PageFocus{};
  pressed_label_.reset();
  autofocus_into_view_ = false;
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
    subclasses_.push_back(std::make_unique<ControlSubclass>(
        window, [this](HWND control, UINT message, WPARAM wparam, LPARAM lparam) {
          return OnControlMessage(control, message, wparam, lparam);
        }));
  });
  std::vector<FocusCandidate> candidates;
  std::optional<size_t> autofocus;
  for (size_t i = 0; i < controls_.size(); ++i) {
    const PageControl& c = controls_[i];
    candidates.push_back({!c.disabled, page.forms[c.form].inputs[c.input].tabindex});
    if (c.autofocus && !autofocus) autofocus = i;
  }
  // Autofocus acts now, while the page is shown, wherever the person is: its control becomes
  // the page's focused control and comes into view with the first layout. The window's
  // activation later only gives it the keyboard, so the click that activates the window lands
  // where it was made.
  focus_.Reset(candidates, autofocus);
  autofocus_into_view_ = focus_.Focused().has_value();
  Arrange();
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
  laid_out_ = false;
  for (int round = 0; round < 3; ++round) {
    arrange_again_ = false;
    ArrangeOnce();
    if (!arrange_again_) break;
  }
  // Brought into view by the layout that settled, with the scroll bar's width taken.
  if (laid_out_) autofocus_into_view_ = false;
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
  WindowDc dc(view_);
  const MeasureText measure = MeasureOn(dc.get(), fonts_);
  std::vector<MadeControl> made;
  for (const PageControl& c : controls_) made.emplace_back(c.form, c.input);
  ArrangedPage arranged = ArrangePage(*page_, made, view_width, scale, measure);

  drawn_.clear();
  for (ArrangedText& text : arranged.texts) drawn_.push_back({text.rect, Utf8ToWide(text.text), text.heading});
  for (size_t i = 0; i < controls_.size(); ++i) controls_[i].place = arranged.controls[i];
  hit_controls_ = std::move(arranged.hit_controls);
  labels_ = std::move(arranged.labels);

  scroller_.Measure(arranged.content_height, static_cast<int>(client.bottom), fonts_.Px(kWheelLine));
  laid_out_ = true;
  if (autofocus_into_view_) {
    if (const auto control = focus_.Focused()) {
      const BlockPlace& place = controls_[*control].place;
      scroller_.IntoView(place.top, place.bottom, fonts_.Px(kIntoViewMargin));
    }
  }
  ShowScrollBarOf(view_, scroller_);
  PlaceChildren();
}

void PageLayout::PlaceChildren() { PlaceControls(view_, controls_, scroller_.Offset()); }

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
  if (const auto target = ScrollBarTarget(view_, scroller_, request)) ScrollTo(*target);
}

void PageLayout::OnWheel(int delta) {
  UINT lines = 3;
  SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &lines, 0);
  ScrollTo(scroller_.WheelTarget(delta, static_cast<int>(lines), lines == WHEEL_PAGESCROLL));
}

HBRUSH PageLayout::ControlBackground(HDC dc, HWND control) const {
  const int index = IndexOf(control);
  const PageControl* c = index >= 0 ? &controls_[static_cast<size_t>(index)] : nullptr;
  return backgrounds_.For(dc, c != nullptr && c->disabled && IsTextEntry(c->kind));
}

void PageLayout::Draw(HDC dc, const RECT& client) const { PaintPage(dc, client, drawn_, scroller_.Offset(), fonts_); }

int PageLayout::IndexOf(HWND control) const {
  if (control == nullptr) return -1;
  for (size_t i = 0; i < controls_.size(); ++i) {
    if (controls_[i].window == control) return static_cast<int>(i);
  }
  return -1;
}

void PageLayout::OnPagePress(POINT point) {
  // As in a browser, a press on the page takes the focus from the control that had it, and Tab
  // goes on from the place pressed.
  const PageHit hit = HitTest(hit_controls_, labels_, point.x, point.y + scroller_.Offset());
  SetFocus(view_);
  focus_.PagePressed(hit.place);
  pressed_label_ = hit.label_of;
}

void PageLayout::OnPageRelease(POINT point) {
  const auto label = std::exchange(pressed_label_, std::nullopt);
  if (!label || *label >= controls_.size()) return;
  if (HitTest(hit_controls_, labels_, point.x, point.y + scroller_.Offset()).label_of != label) return;
  const PageControl& c = controls_[*label];
  if (c.disabled) return;
  // The control comes into view when it is not wholly shown (its label can stand apart from it),
  // as in Chromium.
  SetFocus(c.window);
  if (!scroller_.Shows(c.place.rect.top, c.place.rect.bottom)) BringIntoView(*label);
  ActOnLabelClick(c);
}

bool PageLayout::OnPageKey(WPARAM key, bool shift) {
  const PageKeyAction action = PageKey(key, shift, FocusedPart::kPage);
  if (action == PageKeyAction::kNone) return false;
  Act(action, std::nullopt);
  return true;
}

void PageLayout::Act(PageKeyAction action, std::optional<size_t> control) {
  const int offset = scroller_.Offset();
  switch (action) {
    case PageKeyAction::kNone: return;
    case PageKeyAction::kTabForward:
    case PageKeyAction::kTabBackward:
      if (const auto next = focus_.Tab(control, action == PageKeyAction::kTabBackward)) FocusByKeyboard(*next);
      return;
    case PageKeyAction::kLineUp: ScrollTo(offset - scroller_.Line()); return;
    case PageKeyAction::kLineDown: ScrollTo(offset + scroller_.Line()); return;
    case PageKeyAction::kPageUp: ScrollTo(offset - scroller_.PageStep()); return;
    case PageKeyAction::kPageDown: ScrollTo(offset + scroller_.PageStep()); return;
    case PageKeyAction::kTop: ScrollTo(0); return;
    case PageKeyAction::kBottom: ScrollTo(scroller_.ContentHeight()); return;
    case PageKeyAction::kSendByButton:
      if (control && !controls_[*control].disabled) Send(controls_[*control].form, controls_[*control].input);
      return;
    case PageKeyAction::kSendByDefault:
      if (control && page_ != nullptr && controls_[*control].form < page_->forms.size()) {
        const size_t form = controls_[*control].form;
        const EnterSubmission enter = SubmissionByEnter(page_->forms[form]);
        if (enter.submits) Send(form, enter.submitter);
      }
      return;
  }
}

void PageLayout::FocusByKeyboard(size_t index) {
  const PageControl& c = controls_[index];
  SetFocus(c.window);
  BringIntoView(index);
  // Reached from the keyboard: a field's text is selected, as Tab does in every browser, and
  // the focus is shown.
  if (IsTextEntry(c.kind)) SendMessageW(c.window, EM_SETSEL, 0, -1);
  SendMessageW(GetAncestor(view_, GA_ROOT), WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS), 0);
}

void PageLayout::TakeFocus() {
  // Back where it was, or to the autofocus control the page was shown with: the field's caret
  // and selection are its own, kept while it had no focus, and the page stays where the person
  // left it, so that a click which brings the window back lands on what was under the pointer.
  const auto control = focus_.Focused();
  SetFocus(control && *control < controls_.size() ? controls_[*control].window : view_);
}

void PageLayout::Send(size_t form, std::optional<size_t> submitter) {
  // Controls outside any form send nothing, by their button or by Enter.
  if (submit_ && page_ != nullptr && form < page_->forms.size() && !page_->forms[form].detached) {
    submit_(form, SubmittedFields(page_->forms[form], FormStates(*page_, form, controls_), submitter));
  }
}

void PageLayout::OnCommand(HWND control, WORD code) {
  const int index = IndexOf(control);
  if (index < 0) return;
  const PageControl& c = controls_[static_cast<size_t>(index)];
  if (code == EN_CHANGE && !c.placeholder.empty()) PlaceholderFieldChanged(control);
  if (code == BN_CLICKED && c.kind == ControlKind::kSubmit && !c.disabled) Send(c.form, c.input);
}

std::optional<LRESULT> PageLayout::OnControlMessage(HWND control, UINT message, WPARAM wparam, LPARAM lparam) {
  const int found = IndexOf(control);
  if (found < 0 || page_ == nullptr) return std::nullopt;
  const size_t index = static_cast<size_t>(found);
  const PageControl& c = controls_[index];
  switch (message) {
    case WM_SETFOCUS:
      // Given by the mouse too, which must not move the control from under the pointer: the
      // keyboard's ways to a control bring it into view themselves.
      focus_.ControlFocused(index);
      return std::nullopt;
    case WM_KEYDOWN:
      if (const PageKeyAction action = PageKey(wparam, GetKeyState(VK_SHIFT) < 0, PartOf(c.kind));
          action != PageKeyAction::kNone) {
        Act(action, index);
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
    case WM_PAINT:
    case WM_PRINTCLIENT:
      if (!c.placeholder.empty()) {
        const std::wstring placeholder = c.placeholder;
        const LRESULT drawn = ControlSubclass::CallNext(control, message, wparam, lparam);
        DrawPlaceholder(control, message == WM_PRINTCLIENT ? reinterpret_cast<HDC>(wparam) : nullptr, placeholder);
        return drawn;
      }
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
