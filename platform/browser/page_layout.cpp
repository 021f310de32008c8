#include "browser/page_layout.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "browser/test_hooks.h"
#include "browser/focus_order.h"
#include "core/encoding.h"

namespace kelvaro::browser {
namespace {

constexpr int kFirstControlId = 1000;
constexpr wchar_t kLayoutProperty[] = L"KelvaroPageLayout";
constexpr wchar_t kOriginalProcProperty[] = L"KelvaroControlProc";

// In 96-DPI pixels.
constexpr int kMargin = 16;
constexpr int kTextSize = 15;
constexpr int kHeadingSize = 22;
constexpr int kLabelHeight = 20;
constexpr int kLabelAdvance = 22;
constexpr int kFieldHeight = 24;
constexpr int kFieldWidth = 420;
constexpr int kCheckboxHeight = 24;
constexpr int kCheckboxBox = 24;  // the box and the gap before its text
constexpr int kButtonHeight = 30;
constexpr int kButtonWidth = 160;
constexpr int kButtonPadding = 24;
constexpr int kMinimumWidth = 200;
constexpr int kWheelLine = 20;  // one line of the wheel

constexpr COLORREF kPage = RGB(0xFF, 0xFF, 0xFF);
constexpr COLORREF kDisabledField = RGB(0xF0, 0xF0, 0xF0);

std::wstring WindowText(HWND window) {
  const int length = GetWindowTextLengthW(window);
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  text.resize(static_cast<size_t>(std::max(0, GetWindowTextW(window, text.data(), length + 1))));
  return text;
}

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

}  // namespace

// What the person typed into a field, or whether a check box is checked.
ControlState PageLayout::StateOf(const Control& control) {
  ControlState state;
  if (IsTextEntry(control.kind)) state.text = WideToUtf8(WindowText(control.window));
  if (control.kind == ControlKind::kCheckbox) {
    state.checked = SendMessageW(control.window, BM_GETCHECK, 0, 0) == BST_CHECKED;
  }
  return state;
}

PageLayout::PageLayout(HWND view, SubmitHandler submit)
    : view_(view), submit_(std::move(submit)), disabled_brush_(CreateSolidBrush(kDisabledField)) {}

PageLayout::~PageLayout() { DestroyControls(); }  // before the fonts they use

int PageLayout::Px(double logical) const {
  return static_cast<int>(std::lround(logical * (dpi_ == 0 ? 96 : dpi_) / 96.0));
}

// True when the fonts changed.
bool PageLayout::UpdateFonts() {
  UINT dpi = ScriptedDpi() != 0 ? ScriptedDpi() : GetDpiForWindow(view_);
  if (dpi == 0) dpi = 96;
  if (dpi == dpi_ && font_) return false;
  dpi_ = dpi;
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
  LOGFONTW base = metrics.lfMessageFont;  // the face; the sizes are the page's own
  base.lfHeight = -Px(kTextSize);
  UniqueFont font(CreateFontIndirectW(&base));
  base.lfHeight = -Px(kHeadingSize);
  base.lfWeight = FW_BOLD;
  UniqueFont heading(CreateFontIndirectW(&base));
  // The controls take the new font before the old one goes.
  for (const Control& c : controls_) {
    SendMessageW(c.window, WM_SETFONT, reinterpret_cast<WPARAM>(font.get()), FALSE);
    if (c.label != nullptr) SendMessageW(c.label, WM_SETFONT, reinterpret_cast<WPARAM>(font.get()), FALSE);
  }
  font_ = std::move(font);
  heading_font_ = std::move(heading);
  return true;
}

void PageLayout::DestroyControls() {
  for (const Control& c : controls_) {
    if (IsWindow(c.window)) DestroyWindow(c.window);
    if (c.label != nullptr && IsWindow(c.label)) DestroyWindow(c.label);
  }
  controls_.clear();
  tab_order_.clear();
  focused_ = -1;
}

void PageLayout::Forget() {
  controls_.clear();
  tab_order_.clear();
  focused_ = -1;
}

// Made where the page will place it: at the page's origin, sized by the next layout.
HWND PageLayout::CreateChild(const wchar_t* window_class, const std::wstring& text, DWORD style, DWORD ex_style,
                             int id) {
  HWND child = CreateWindowExW(ex_style, window_class, text.c_str(), WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, view_,
                               reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
  if (child == nullptr) return nullptr;
  SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font_.get()), FALSE);
  return child;
}

void PageLayout::Show(const HtmlPage& page) {
  const HWND focus = GetFocus();
  const HWND root = GetAncestor(view_, GA_ROOT);
  const bool focus_here = focus != nullptr && (focus == root || focus == view_ || IsChild(view_, focus));
  // The old controls go first, so the focus leaves them before they are gone.
  if (focus_here && IndexOf(focus) >= 0) SetFocus(view_);
  DestroyControls();
  page_ = page;
  scroll_ = 0;
  UpdateFonts();
  CreateControls();
  Arrange();
  // A page shown where the person is: its autofocus control, else the page itself.
  if (focus_here) TakeFocus();
  InvalidateRect(view_, nullptr, TRUE);
}

void PageLayout::CreateControls() {
  std::vector<FocusCandidate> candidates;
  for (const PageBlock& block : page_.blocks) {
    if (block.kind != PageBlock::kControl) continue;
    const Form& form = page_.forms[block.form];
    const FormInput& input = form.inputs[block.input];
    const int id = kFirstControlId + static_cast<int>(controls_.size());
    const std::wstring label = Utf8ToWide(input.label);
    const DWORD disabled = input.disabled ? WS_DISABLED : 0;
    HWND label_window = nullptr;
    HWND window = nullptr;
    bool first_submit = false;
    switch (input.kind) {
      case ControlKind::kTextField:
      case ControlKind::kPassword: {
        label_window = CreateChild(L"STATIC", label, SS_NOPREFIX, 0, -1);
        const DWORD style = WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL | disabled |
                            (input.kind == ControlKind::kPassword ? ES_PASSWORD : 0) |
                            (input.readonly ? ES_READONLY : 0);
        window = CreateChild(L"EDIT", Utf8ToWide(input.value), style, WS_EX_CLIENTEDGE, id);
        break;
      }
      case ControlKind::kCheckbox: {
        // Its label's text where the page has it: before the box or after it.
        const DWORD style = WS_TABSTOP | BS_AUTOCHECKBOX | disabled | (input.label_first ? BS_LEFTTEXT : 0);
        window = CreateChild(L"BUTTON", label, style, 0, id);
        if (window != nullptr) SendMessageW(window, BM_SETCHECK, input.checked ? BST_CHECKED : BST_UNCHECKED, 0);
        break;
      }
      case ControlKind::kSubmit: {
        // The form's first submit button is its default button, also when it is disabled.
        first_submit = std::none_of(form.inputs.begin(), form.inputs.begin() + static_cast<std::ptrdiff_t>(block.input),
                                    [](const FormInput& i) { return i.kind == ControlKind::kSubmit; });
        const DWORD style = WS_TABSTOP | disabled | (first_submit ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
        window = CreateChild(L"BUTTON", label, style, 0, id);
        break;
      }
      case ControlKind::kHidden:
        break;
    }
    if (window == nullptr) {
      if (label_window != nullptr) DestroyWindow(label_window);
      continue;
    }
    SetPropW(window, kLayoutProperty, this);
    SetPropW(window, kOriginalProcProperty,
             reinterpret_cast<HANDLE>(SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ControlProc))));
    Control control;
    control.window = window;
    control.label = label_window;
    control.form = block.form;
    control.input = block.input;
    control.kind = input.kind;
    control.autofocus = input.autofocus && !input.disabled;
    control.disabled = input.disabled;
    controls_.push_back(control);
    candidates.push_back({!input.disabled, input.tabindex});
  }
  tab_order_ = SequentialFocusOrder(candidates);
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
  if (IsIconic(GetAncestor(view_, GA_ROOT))) return;
  RECT client{};
  GetClientRect(view_, &client);
  if (client.right <= 0 || client.bottom <= 0) return;
  UpdateFonts();
  const int margin = Px(kMargin);
  const int width = std::max<int>(Px(kMinimumWidth), static_cast<int>(client.right) - 2 * margin);
  HDC dc = GetDC(view_);
  // A word wider than the page (an address on the error page) is broken, not cut off.
  auto measure = [&](const std::wstring& text, HFONT font, UINT flags, int y) {
    RECT r{margin, y, margin + width, y};
    HGDIOBJ old = SelectObject(dc, font);
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, DT_CALCRECT | DT_NOPREFIX | flags);
    SelectObject(dc, old);
    return r;
  };
  drawn_.clear();
  int y = margin;
  size_t next_control = 0;
  for (size_t b = 0; b < page_.blocks.size(); ++b) {
    const PageBlock& block = page_.blocks[b];
    if (block.kind != PageBlock::kControl) {
      const std::wstring text = Utf8ToWide(block.text);
      const bool heading = block.kind == PageBlock::kHeading;
      RECT r = measure(text, heading ? heading_font_.get() : font_.get(), DT_WORDBREAK | DT_EDITCONTROL, y);
      r.right = margin + width;
      drawn_.push_back({r, text, heading});
      y = r.bottom + margin / 2;
      continue;
    }
    // The blocks of controls that could not be made have no control.
    if (next_control >= controls_.size() || controls_[next_control].form != block.form ||
        controls_[next_control].input != block.input) {
      continue;
    }
    Control& c = controls_[next_control++];
    const std::wstring label = Utf8ToWide(page_.forms[block.form].inputs[block.input].label);
    c.top = y;
    int x = margin;
    int w = width;
    int h = 0;
    switch (c.kind) {
      case ControlKind::kTextField:
      case ControlKind::kPassword:
        c.label_rect = {margin, y, margin + width, y + Px(kLabelHeight)};
        y += Px(kLabelAdvance);
        w = std::min(width, Px(kFieldWidth));
        h = Px(kFieldHeight);
        break;
      case ControlKind::kCheckbox: {
        const RECT text = measure(label, font_.get(), DT_SINGLELINE, y);
        w = std::min(width, static_cast<int>(text.right - text.left) + Px(kCheckboxBox) + Px(4));
        h = Px(kCheckboxHeight);
        break;
      }
      case ControlKind::kSubmit: {
        const RECT text = measure(label, font_.get(), DT_SINGLELINE, y);
        w = std::min(width, std::max(Px(kButtonWidth), static_cast<int>(text.right - text.left) + Px(kButtonPadding)));
        h = Px(kButtonHeight);
        break;
      }
      case ControlKind::kHidden:
        break;
    }
    c.window_rect = {x, y, x + w, y + h};
    y += h;
    c.bottom = y;
    y += margin / 2;
    // A form's last control: a little more room before what follows.
    const bool form_goes_on = b + 1 < page_.blocks.size() && page_.blocks[b + 1].kind == PageBlock::kControl &&
                              page_.blocks[b + 1].form == block.form;
    if (!form_goes_on) y += margin / 2;
  }
  ReleaseDC(view_, dc);
  content_height_ = y;

  // The scroll bar only when the page is taller than the view.
  const int view_height = static_cast<int>(client.bottom);
  const bool scrolls = content_height_ > view_height;
  SCROLLINFO info{};
  info.cbSize = sizeof info;
  info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  info.nMin = 0;
  info.nMax = scrolls ? content_height_ - 1 : 0;
  info.nPage = scrolls ? static_cast<UINT>(view_height) : 0;
  scroll_ = scrolls ? std::clamp(scroll_, 0, content_height_ - view_height) : 0;
  info.nPos = scroll_;
  SetScrollInfo(view_, SB_VERT, &info, TRUE);
  ShowScrollBar(view_, SB_VERT, scrolls);
  PlaceChildren();
}

// The controls where the page, scrolled, puts them.
void PageLayout::PlaceChildren() {
  for (const Control& c : controls_) {
    const std::pair<HWND, const RECT&> placed[] = {{c.label, c.label_rect}, {c.window, c.window_rect}};
    for (const auto& [window, r] : placed) {
      if (window == nullptr) continue;
      MoveWindow(window, r.left, r.top - scroll_, r.right - r.left, r.bottom - r.top, FALSE);
    }
  }
  // Moved and resized without drawing: the page and every control are drawn afresh at once.
  RedrawWindow(view_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

void PageLayout::ScrollTo(int position) {
  RECT client{};
  GetClientRect(view_, &client);
  const int limit = std::max(0, content_height_ - static_cast<int>(client.bottom));
  position = std::clamp(position, 0, limit);
  if (position == scroll_) return;
  scroll_ = position;
  SetScrollPos(view_, SB_VERT, scroll_, TRUE);
  PlaceChildren();
}

void PageLayout::ScrollIntoView(const Control& control) {
  RECT client{};
  GetClientRect(view_, &client);
  const int margin = Px(kMargin) / 2;
  if (control.top - margin < scroll_) {
    ScrollTo(control.top - margin);
  } else if (control.bottom + margin > scroll_ + client.bottom) {
    ScrollTo(control.bottom + margin - static_cast<int>(client.bottom));
  }
}

void PageLayout::OnScroll(WORD request) {
  RECT client{};
  GetClientRect(view_, &client);
  const int line = Px(kWheelLine);
  const int page = std::max(line, static_cast<int>(client.bottom) - line);
  SCROLLINFO info{};
  info.cbSize = sizeof info;
  info.fMask = SIF_TRACKPOS;
  GetScrollInfo(view_, SB_VERT, &info);
  switch (request) {
    case SB_LINEUP: ScrollTo(scroll_ - line); break;
    case SB_LINEDOWN: ScrollTo(scroll_ + line); break;
    case SB_PAGEUP: ScrollTo(scroll_ - page); break;
    case SB_PAGEDOWN: ScrollTo(scroll_ + page); break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: ScrollTo(info.nTrackPos); break;
    case SB_TOP: ScrollTo(0); break;
    case SB_BOTTOM: ScrollTo(content_height_); break;
    default: break;
  }
}

void PageLayout::OnWheel(int delta) {
  UINT lines = 3;
  SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &lines, 0);
  if (lines == WHEEL_PAGESCROLL) {
    RECT client{};
    GetClientRect(view_, &client);
    ScrollTo(scroll_ - (delta > 0 ? 1 : -1) * static_cast<int>(client.bottom));
    return;
  }
  ScrollTo(scroll_ - MulDiv(delta, static_cast<int>(lines) * Px(kWheelLine), WHEEL_DELTA));
}

HBRUSH PageLayout::ControlBackground(HDC dc, HWND control) const {
  const int index = IndexOf(control);
  const Control* c = index >= 0 ? &controls_[static_cast<size_t>(index)] : nullptr;
  const bool grey = c != nullptr && c->disabled && IsTextEntry(c->kind);
  SetBkColor(dc, grey ? kDisabledField : kPage);
  return grey ? disabled_brush_.get() : static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
}

void PageLayout::Draw(HDC dc, const RECT& client) const {
  FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  SetBkMode(dc, TRANSPARENT);
  for (const DrawnText& item : drawn_) {
    RECT r = item.rect;
    OffsetRect(&r, 0, -scroll_);
    if (r.bottom < client.top || r.top > client.bottom) continue;
    HGDIOBJ old_font = SelectObject(dc, item.heading ? heading_font_.get() : font_.get());
    SetTextColor(dc, item.heading ? RGB(0x10, 0x2A, 0x4C) : RGB(0x20, 0x20, 0x20));
    DrawTextW(dc, item.text.c_str(), static_cast<int>(item.text.size()), &r,
              DT_WORDBREAK | DT_EDITCONTROL | DT_NOPREFIX);
    SelectObject(dc, old_font);
  }
}

int PageLayout::IndexOf(HWND control) const {
  if (control == nullptr) return -1;
  for (size_t i = 0; i < controls_.size(); ++i) {
    if (controls_[i].window == control) return static_cast<int>(i);
  }
  return -1;
}

void PageLayout::FocusControl(size_t index) {
  const Control& c = controls_[index];
  SetFocus(c.window);
  // Reached from the keyboard: a field's text is selected, as Tab does in every browser, and
  // the focus is shown.
  if (IsTextEntry(c.kind)) SendMessageW(c.window, EM_SETSEL, 0, -1);
  SendMessageW(GetAncestor(view_, GA_ROOT), WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS), 0);
}

void PageLayout::MoveFocus(std::optional<size_t> from, bool backwards) {
  if (const auto next = NextFocus(tab_order_, from, backwards)) FocusControl(*next);
}

void PageLayout::MoveFocusFromPage(bool backwards) { MoveFocus(std::nullopt, backwards); }

void PageLayout::TakeFocus() {
  if (focused_ >= 0 && static_cast<size_t>(focused_) < controls_.size()) {
    // Back where it was: the field's caret and selection are its own, kept while it had no focus.
    SetFocus(controls_[static_cast<size_t>(focused_)].window);
    return;
  }
  const auto autofocus = std::find_if(controls_.begin(), controls_.end(), [](const Control& c) { return c.autofocus; });
  SetFocus(autofocus != controls_.end() ? autofocus->window : view_);
}

std::vector<ControlState> PageLayout::States(size_t form) const {
  std::vector<ControlState> states(form < page_.forms.size() ? page_.forms[form].inputs.size() : 0);
  for (const Control& c : controls_) {
    if (c.form == form && c.input < states.size()) states[c.input] = StateOf(c);
  }
  return states;
}

void PageLayout::Send(size_t form, std::optional<size_t> submitter) {
  if (submit_ && form < page_.forms.size()) submit_(form, SubmittedFields(page_.forms[form], States(form), submitter));
}

void PageLayout::OnCommand(HWND control, WORD code) {
  const int index = IndexOf(control);
  if (index < 0 || code != BN_CLICKED) return;
  const Control& c = controls_[static_cast<size_t>(index)];
  if (c.kind == ControlKind::kSubmit && !c.disabled) Send(c.form, c.input);
}

std::optional<LRESULT> PageLayout::OnControlMessage(HWND control, UINT message, WPARAM wparam, LPARAM lparam) {
  const int index = IndexOf(control);
  if (index < 0) return std::nullopt;
  const Control& c = controls_[static_cast<size_t>(index)];
  switch (message) {
    case WM_SETFOCUS:
      focused_ = index;
      ScrollIntoView(c);
      return std::nullopt;
    case WM_KEYDOWN:
      if (wparam == VK_TAB) {
        MoveFocus(static_cast<size_t>(index), GetKeyState(VK_SHIFT) < 0);
        return 0;
      }
      if (wparam == VK_RETURN && c.kind == ControlKind::kSubmit) {
        if (!c.disabled) Send(c.form, c.input);
        return 0;
      }
      if (wparam == VK_RETURN && IsTextEntry(c.kind) && c.form < page_.forms.size()) {
        const EnterSubmission enter = SubmissionByEnter(page_.forms[c.form]);
        if (enter.submits) Send(c.form, enter.submitter);
        return 0;
      }
      return std::nullopt;
    case WM_MOUSEWHEEL:
      // None of the page's controls scrolls itself: the wheel over one, or with one focused,
      // scrolls the page (not every system's edit control passes it on).
      SendMessageW(view_, message, wparam, lparam);
      return 0;
    case WM_CHAR:
      // Tab and Enter act on their key press; as characters they would only beep.
      if (wparam == L'\t' || wparam == L'\r' || wparam == L'\n') return 0;
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

bool PageLayout::SetFieldText(size_t form, const std::string& name, const std::string& text) {
  for (const Control& c : controls_) {
    if (c.form == form && IsTextEntry(c.kind) && page_.forms[form].inputs[c.input].name == name) {
      SetWindowTextW(c.window, Utf8ToWide(text).c_str());
      return true;
    }
  }
  return false;
}

bool PageLayout::ClickSubmit(size_t form) {
  for (const Control& c : controls_) {
    if (c.form == form && c.kind == ControlKind::kSubmit) {
      SendMessageW(c.window, BM_CLICK, 0, 0);
      return true;
    }
  }
  return false;
}

}  // namespace kelvaro::browser
