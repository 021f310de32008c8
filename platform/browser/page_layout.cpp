#include "browser/page_layout.h"

#include <algorithm>
#include <cmath>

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

bool IsField(ControlKind kind) { return kind == ControlKind::kTextField || kind == ControlKind::kPassword; }

}  // namespace

// What the person typed into a field, or whether a check box is checked.
ControlState PageLayout::StateOf(const Control& control) {
  ControlState state;
  if (IsField(control.kind)) state.text = WideToUtf8(WindowText(control.window));
  if (control.kind == ControlKind::kCheckbox) {
    state.checked = SendMessageW(control.window, BM_GETCHECK, 0, 0) == BST_CHECKED;
  }
  return state;
}

PageLayout::PageLayout(HWND view, SubmitHandler submit) : view_(view), submit_(std::move(submit)) {}

PageLayout::~PageLayout() { DestroyControls(); }  // before the fonts they use

int PageLayout::Px(double logical) const {
  return static_cast<int>(std::lround(logical * (dpi_ == 0 ? 96 : dpi_) / 96.0));
}

void PageLayout::UpdateFonts() {
  UINT dpi = GetDpiForWindow(view_);
  if (dpi == 0) dpi = 96;
  if (dpi == dpi_ && font_) return;
  dpi_ = dpi;
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
  LOGFONTW base = metrics.lfMessageFont;  // the face; the sizes are the page's own
  base.lfHeight = -Px(kTextSize);
  font_.reset(CreateFontIndirectW(&base));
  base.lfHeight = -Px(kHeadingSize);
  base.lfWeight = FW_BOLD;
  heading_font_.reset(CreateFontIndirectW(&base));
}

void PageLayout::DestroyControls() {
  for (const Control& c : controls_) {
    if (IsWindow(c.window)) DestroyWindow(c.window);
  }
  for (HWND label : labels_) {
    if (IsWindow(label)) DestroyWindow(label);
  }
  controls_.clear();
  labels_.clear();
}

void PageLayout::Forget() {
  controls_.clear();
  labels_.clear();
  focused_ = -1;
}

HWND PageLayout::CreateChild(const wchar_t* window_class, const std::wstring& text, DWORD style, DWORD ex_style,
                             int x, int y, int width, int height, int id) {
  HWND child = CreateWindowExW(ex_style, window_class, text.c_str(), WS_CHILD | WS_VISIBLE | style, x, y, width,
                               height, view_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                               GetModuleHandleW(nullptr), nullptr);
  if (child == nullptr) return nullptr;
  SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font_.get()), TRUE);
  return child;
}

void PageLayout::Layout(const HtmlPage& page, bool keep_state) {
  // The same page gives the same controls in the same order, so the n-th new control takes the
  // state of the n-th old one.
  const HWND focus = GetFocus();
  const HWND root = GetAncestor(view_, GA_ROOT);
  const bool focus_here = focus != nullptr && (focus == root || focus == view_ || IsChild(view_, focus));
  std::vector<ControlState> kept;
  int kept_focus = -1;
  if (keep_state) {
    for (const Control& c : controls_) kept.push_back(StateOf(c));
    kept_focus = IndexOf(focus);
  }
  DestroyControls();
  forms_ = page.forms;
  drawn_.clear();
  focused_ = -1;
  UpdateFonts();

  RECT client{};
  GetClientRect(view_, &client);
  const int margin = Px(kMargin);
  const int width = std::max<int>(Px(kMinimumWidth), static_cast<int>(client.right) - 2 * margin);
  HDC dc = GetDC(view_);
  int y = margin;
  // A word wider than the page (an address on the error page) is broken, not cut off.
  auto measure = [&](const std::wstring& text, HFONT font, UINT flags) {
    RECT r{margin, y, margin + width, y};
    HGDIOBJ old = SelectObject(dc, font);
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, DT_CALCRECT | DT_NOPREFIX | flags);
    SelectObject(dc, old);
    return r;
  };
  for (const PageBlock& block : page.blocks) {
    if (block.kind != PageBlock::kForm) {
      const std::wstring text = Utf8ToWide(block.text);
      const bool heading = block.kind == PageBlock::kHeading;
      RECT r = measure(text, heading ? heading_font_.get() : font_.get(), DT_WORDBREAK | DT_EDITCONTROL);
      r.right = margin + width;
      drawn_.push_back({r, text, heading});
      y = r.bottom + margin / 2;
      continue;
    }
    const Form& form = page.forms[block.form];
    bool first_submit = true;
    for (size_t i = 0; i < form.inputs.size(); ++i) {
      const FormInput& input = form.inputs[i];
      if (input.kind == ControlKind::kHidden) continue;
      const int id = kFirstControlId + static_cast<int>(controls_.size());
      const size_t n = controls_.size();
      const std::wstring label = Utf8ToWide(input.label);
      HWND window = nullptr;
      switch (input.kind) {
        case ControlKind::kTextField:
        case ControlKind::kPassword: {
          labels_.push_back(CreateChild(L"STATIC", label, SS_NOPREFIX, 0, margin, y, width, Px(kLabelHeight), -1));
          y += Px(kLabelAdvance);
          const DWORD style = WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL |
                              (input.kind == ControlKind::kPassword ? ES_PASSWORD : 0);
          const std::wstring value = n < kept.size() ? Utf8ToWide(kept[n].text) : Utf8ToWide(input.value);
          window = CreateChild(L"EDIT", value, style, WS_EX_CLIENTEDGE, margin, y, std::min(width, Px(kFieldWidth)),
                               Px(kFieldHeight), id);
          y += Px(kFieldHeight) + margin / 2;
          break;
        }
        case ControlKind::kCheckbox: {
          // Its label's text where the page has it: before the box or after it.
          const RECT text = measure(label, font_.get(), DT_SINGLELINE);
          const int box_width = std::min(width, static_cast<int>(text.right - text.left) + Px(kCheckboxBox) + Px(4));
          const DWORD style = WS_TABSTOP | BS_AUTOCHECKBOX | (input.label_first ? BS_LEFTTEXT : 0);
          window = CreateChild(L"BUTTON", label, style, 0, margin, y, box_width, Px(kCheckboxHeight), id);
          const bool checked = n < kept.size() ? kept[n].checked : input.checked;
          SendMessageW(window, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
          y += Px(kCheckboxHeight) + margin / 2;
          break;
        }
        case ControlKind::kSubmit: {
          const RECT text = measure(label, font_.get(), DT_SINGLELINE);
          const int button_width =
              std::min(width, std::max(Px(kButtonWidth), static_cast<int>(text.right - text.left) + Px(kButtonPadding)));
          const DWORD style = WS_TABSTOP | (first_submit ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
          window = CreateChild(L"BUTTON", label, style, 0, margin, y, button_width, Px(kButtonHeight), id);
          first_submit = false;
          y += Px(kButtonHeight) + margin / 2;
          break;
        }
        case ControlKind::kHidden:
          break;
      }
      if (window == nullptr) continue;
      SetPropW(window, kLayoutProperty, this);
      SetPropW(window, kOriginalProcProperty,
               reinterpret_cast<HANDLE>(SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ControlProc))));
      controls_.push_back({window, block.form, i, input.kind, input.autofocus});
    }
    y += margin / 2;
  }
  ReleaseDC(view_, dc);

  if (keep_state) {
    if (kept_focus >= 0 && static_cast<size_t>(kept_focus) < controls_.size()) {
      SetFocus(controls_[static_cast<size_t>(kept_focus)].window);
    }
  } else if (focus_here) {
    // A page shown where the person is: its autofocus control, else the page itself.
    TakeFocus();
  }
  InvalidateRect(view_, nullptr, TRUE);
}

void PageLayout::Draw(HDC dc, const RECT& client) const {
  FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  SetBkMode(dc, TRANSPARENT);
  for (const DrawnText& item : drawn_) {
    HGDIOBJ old_font = SelectObject(dc, item.heading ? heading_font_.get() : font_.get());
    SetTextColor(dc, item.heading ? RGB(0x10, 0x2A, 0x4C) : RGB(0x20, 0x20, 0x20));
    RECT r = item.rect;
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
  if (IsField(c.kind)) SendMessageW(c.window, EM_SETSEL, 0, -1);
  SendMessageW(GetAncestor(view_, GA_ROOT), WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS), 0);
}

void PageLayout::MoveFocus(int from, bool backwards) {
  if (controls_.empty()) return;
  const int n = static_cast<int>(controls_.size());
  int next = 0;
  if (from < 0) {
    next = backwards ? n - 1 : 0;
  } else {
    next = (from + (backwards ? n - 1 : 1)) % n;
  }
  FocusControl(static_cast<size_t>(next));
}

void PageLayout::MoveFocusFromPage(bool backwards) { MoveFocus(-1, backwards); }

void PageLayout::TakeFocus() {
  if (focused_ >= 0 && static_cast<size_t>(focused_) < controls_.size()) {
    SetFocus(controls_[static_cast<size_t>(focused_)].window);
    return;
  }
  const auto autofocus = std::find_if(controls_.begin(), controls_.end(), [](const Control& c) { return c.autofocus; });
  SetFocus(autofocus != controls_.end() ? autofocus->window : view_);
}

std::vector<ControlState> PageLayout::States(size_t form) const {
  std::vector<ControlState> states(form < forms_.size() ? forms_[form].inputs.size() : 0);
  for (const Control& c : controls_) {
    if (c.form == form && c.input < states.size()) states[c.input] = StateOf(c);
  }
  return states;
}

void PageLayout::Send(size_t form, std::optional<size_t> submitter) {
  if (submit_ && form < forms_.size()) submit_(form, SubmittedFields(forms_[form], States(form), submitter));
}

void PageLayout::OnCommand(HWND control, WORD code) {
  const int index = IndexOf(control);
  if (index < 0 || code != BN_CLICKED) return;
  const Control& c = controls_[static_cast<size_t>(index)];
  if (c.kind == ControlKind::kSubmit) Send(c.form, c.input);
}

std::optional<LRESULT> PageLayout::OnControlMessage(HWND control, UINT message, WPARAM wparam, LPARAM) {
  const int index = IndexOf(control);
  if (index < 0) return std::nullopt;
  const Control& c = controls_[static_cast<size_t>(index)];
  switch (message) {
    case WM_SETFOCUS:
      focused_ = index;
      return std::nullopt;
    case WM_KEYDOWN:
      if (wparam == VK_TAB) {
        MoveFocus(index, GetKeyState(VK_SHIFT) < 0);
        return 0;
      }
      if (wparam == VK_RETURN && c.kind == ControlKind::kSubmit) {
        Send(c.form, c.input);
        return 0;
      }
      if (wparam == VK_RETURN && IsField(c.kind) && c.form < forms_.size()) {
        const EnterSubmission enter = SubmissionByEnter(forms_[c.form]);
        if (enter.submits) Send(c.form, enter.submitter);
        return 0;
      }
      return std::nullopt;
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
    if (c.form == form && IsField(c.kind) && forms_[form].inputs[c.input].name == name) {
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
