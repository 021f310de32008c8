// The view of the browser layer: its window, which shows the page laid out by page_layout (its
// headings, text and simple forms, whose controls are real child windows so a person can sign in
// with the mouse or the keyboard), and the glue to the navigator, which fetches through the
// view's own worker with the cookies of the profile of the user-data folder. A document's title
// is no part of the page: it is reported (Page()), never drawn.
#include "browser/browser_view.h"

#include <windows.h>
#include <windowsx.h>

#include <algorithm>
#include <utility>

#include "browser/fetch_worker.h"
#include "browser/main_thread_dispatcher.h"
#include "browser/navigator.h"
#include "browser/page_layout.h"
#include "browser/referrer_policy.h"
#include "browser/test_hooks.h"
#include "browser/gdi_owners.h"
#include "core/encoding.h"

namespace kelvaro::browser {
namespace {

constexpr wchar_t kViewClass[] = L"KelvaroBrowserView";

class View final : public Controller, public WebView, public NavigatorHost, public std::enable_shared_from_this<View> {
 public:
  explicit View(std::shared_ptr<BrowserProfile> profile) : profile_(std::move(profile)) {}
  ~View() override {
    navigator_.Stop();
    DestroyViewWindow();
  }

  bool CreateViewWindow(HWND parent);

  // Controller
  std::shared_ptr<WebView> CoreWebView() override { return shared_from_this(); }
  void SetBounds(const RECT& bounds) override {
    if (hwnd_ != nullptr) {
      MoveWindow(hwnd_, bounds.left, bounds.top, bounds.right - bounds.left, bounds.bottom - bounds.top, TRUE);
    }
  }
  void SetIsVisible(bool visible) override {
    if (hwnd_ != nullptr) ShowWindow(hwnd_, visible ? SW_SHOW : SW_HIDE);
  }
  void Close() override {
    closed_ = true;
    navigator_.Stop();  // whatever is still in flight is dropped
    DestroyViewWindow();
  }
  HWND ViewWindow() const override { return hwnd_; }
  void MoveFocus() override {
    if (layout_) layout_->TakeFocus();
  }

  // WebView
  HRESULT Navigate(const std::wstring& uri) override;
  void AddNavigationStarting(std::function<void(NavigationStartingEventArgs&)> handler) override {
    starting_handlers_.push_back(std::move(handler));
  }
  void AddNavigationCompleted(std::function<void(const NavigationCompletedEventArgs&)> handler) override {
    completed_handlers_.push_back(std::move(handler));
  }
  HRESULT GetCookies(const std::wstring& uri, std::function<void(HRESULT, std::vector<Cookie>)> completed) override;
  std::wstring Source() const override { return Utf8ToWide(source_); }
  HtmlPage Page() const override { return page_; }
  bool SetFieldText(size_t form, const std::string& name, const std::string& text) override {
    return layout_ && layout_->SetFieldText(form, name, text);
  }
  bool ClickSubmit(size_t form) override { return layout_ && layout_->ClickSubmit(form); }

  // NavigatorHost
  void NavigationStarting(NavigationStartingEventArgs& args) override {
    // Copies: a handler may add handlers or start another navigation.
    const auto handlers = starting_handlers_;
    for (const auto& handler : handlers) {
      handler(args);
      if (closed_) return;
    }
  }
  void NavigationCompleted(const NavigationCompletedEventArgs& args) override {
    const auto handlers = completed_handlers_;
    for (const auto& handler : handlers) handler(args);
  }
  // The page and the referrer policy its navigations have: its <meta name="referrer">, else its
  // Referrer-Policy header, else the default.
  void ShowPage(const std::string& address, const std::string& html,
                std::optional<ReferrerPolicy> header_policy) override;
  std::string CookieHeaderFor(const Url& to) override { return profile_->Jar().HeaderFor(to, NowUnixSeconds()); }
  void StoreCookies(const Url& from, const std::vector<std::string>& headers) override {
    for (const auto& header : headers) profile_->Jar().SetFromHeader(from, header, NowUnixSeconds());
    profile_->Save();
  }
  bool Post(std::function<void()> task) override { return PostToMainThread(std::move(task)); }

  LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam);

 private:
  void Paint();
  void Submit(size_t form, const FormFields& fields);
  void DestroyViewWindow();

  std::shared_ptr<BrowserProfile> profile_;
  HWND hwnd_ = nullptr;
  bool closed_ = false;
  std::vector<std::function<void(NavigationStartingEventArgs&)>> starting_handlers_;
  std::vector<std::function<void(const NavigationCompletedEventArgs&)>> completed_handlers_;
  std::string source_;
  HtmlPage page_;  // the page shown, which layout_ shows
  ReferrerPolicy page_policy_ = ReferrerPolicy::kStrictOriginWhenCrossOrigin;
  std::unique_ptr<PageLayout> layout_;  // while the view window exists
  // The worker goes after the navigator, which cancels what it started; the worker's going joins
  // its threads (or hands one still blocked to the retired fetch threads).
  FetchWorker fetcher_;
  Navigator navigator_{*this, fetcher_};
};

LRESULT CALLBACK ViewProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* view = reinterpret_cast<View*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (view != nullptr && message != WM_NCCREATE && message != WM_CREATE) {
    return view->HandleMessage(message, wparam, lparam);
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

bool View::CreateViewWindow(HWND parent) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = ViewProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = kViewClass;
  RegisterClassW(&wc);  // already registered by an earlier view: fine
  RECT client{};
  GetClientRect(parent, &client);
  hwnd_ = CreateWindowExW(0, kViewClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0,
                          client.right, client.bottom, parent, nullptr, wc.hInstance, this);
  if (hwnd_ == nullptr) return false;
  layout_ = std::make_unique<PageLayout>(hwnd_, [this](size_t form, FormFields fields) { Submit(form, fields); });
  return true;
}

void View::DestroyViewWindow() {
  if (hwnd_ != nullptr) {
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    DestroyWindow(hwnd_);
    hwnd_ = nullptr;
  }
  if (layout_) layout_->Forget();  // its controls went with the view window
  layout_.reset();
}

HRESULT View::Navigate(const std::wstring& uri) {
  if (closed_) return E_ABORT;
  const auto url = ParseUrl(WideToUtf8(uri));
  if (!url) return E_INVALIDARG;
  navigator_.Navigate(*url);
  return S_OK;
}

HRESULT View::GetCookies(const std::wstring& uri, std::function<void(HRESULT, std::vector<Cookie>)> completed) {
  if (closed_) return E_ABORT;
  if (CurrentScriptedFailures().cookies_call) return E_FAIL;
  std::optional<Url> filter;
  if (!uri.empty()) {
    filter = ParseUrl(WideToUtf8(uri));
    if (!filter) return E_INVALIDARG;
  }
  std::vector<Cookie> cookies = profile_->Jar().List(filter, NowUnixSeconds());
  const HRESULT result = CurrentScriptedFailures().cookies ? E_FAIL : S_OK;
  if (FAILED(result)) cookies.clear();
  const bool posted = PostToMainThread([completed = std::move(completed), result, cookies = std::move(cookies)] {
    completed(result, cookies);
  });
  return posted ? S_OK : E_FAIL;
}

void View::ShowPage(const std::string& address, const std::string& html, std::optional<ReferrerPolicy> header_policy) {
  source_ = address;
  HtmlPage page = ParseHtml(html);
  // The page is the view's alone: the layout shows it and lets go of the old one first.
  if (layout_) layout_->Clear();
  page_ = std::move(page);
  page_policy_ = page_.referrer_policy.value_or(header_policy.value_or(ReferrerPolicy::kStrictOriginWhenCrossOrigin));
  if (layout_) layout_->Show(page_);
}

void View::Paint() {
  PaintScope paint(hwnd_);
  RECT client{};
  GetClientRect(hwnd_, &client);
  // Drawn into a memory bitmap, then copied: drawing straight onto the window can show nothing
  // under some display drivers.
  UniqueMemoryDc memory(CreateCompatibleDC(paint.dc()));
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = std::max<LONG>(1, client.right);
  info.bmiHeader.biHeight = -std::max<LONG>(1, client.bottom);
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  UniqueBitmap bitmap(CreateDIBSection(paint.dc(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!memory || !bitmap) return;
  SelectedObject selected(memory.get(), bitmap.get());
  if (layout_) layout_->Draw(memory.get(), client);
  BitBlt(paint.dc(), 0, 0, client.right, client.bottom, memory.get(), 0, 0, SRCCOPY);
}

void View::Submit(size_t form_index, const FormFields& values) {
  if (form_index >= page_.forms.size()) return;
  // The error page's address may be none (a form's action that was no address); its button
  // needs none.
  navigator_.SubmitForm(page_.forms[form_index], values, ParseUrl(source_).value_or(Url{}), page_policy_);
}

LRESULT View::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_PAINT:
      Paint();
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_PRINTCLIENT: {
      RECT client{};
      GetClientRect(hwnd_, &client);
      if (layout_) layout_->Draw(reinterpret_cast<HDC>(wparam), client);
      return 0;
    }
    case WM_SIZE:
    case WM_DPICHANGED_AFTERPARENT:  // moved to a monitor of another scale: fonts and controls follow
      if (layout_) layout_->Arrange();
      return 0;
    case WM_VSCROLL:
      if (layout_) layout_->OnScroll(LOWORD(wparam));
      return 0;
    case WM_MOUSEWHEEL:
      // Also the wheel turned over a control: controls that do not scroll pass it on to the page.
      if (layout_) layout_->OnWheel(GET_WHEEL_DELTA_WPARAM(wparam));
      return 0;
    case WM_KEYDOWN:
      // The page itself has the focus: nothing on it focused yet, or the person clicked it.
      if (layout_ && layout_->OnPageKey(wparam, GetKeyState(VK_SHIFT) < 0)) return 0;
      return DefWindowProcW(hwnd_, message, wparam, lparam);
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP: {
      // On the page outside its controls, or on a field's label.
      const POINT point{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
      if (layout_) message == WM_LBUTTONDOWN ? layout_->OnPagePress(point) : layout_->OnPageRelease(point);
      return 0;
    }
    case WM_COMMAND:
      if (layout_) layout_->OnCommand(reinterpret_cast<HWND>(lparam), HIWORD(wparam));
      return 0;
    case WM_CTLCOLORSTATIC:  // labels, check boxes, and fields that cannot be edited
      if (layout_) {
        return reinterpret_cast<LRESULT>(
            layout_->ControlBackground(reinterpret_cast<HDC>(wparam), reinterpret_cast<HWND>(lparam)));
      }
      return reinterpret_cast<LRESULT>(GetStockObject(WHITE_BRUSH));
    case WM_NCDESTROY: {
      // The view's window went with its host window (the user closed it): its handle and those
      // of its controls are gone and must not be destroyed again later.
      HWND gone = hwnd_;
      SetWindowLongPtrW(gone, GWLP_USERDATA, 0);
      hwnd_ = nullptr;
      if (layout_) layout_->Forget();
      layout_.reset();
      return DefWindowProcW(gone, message, wparam, lparam);
    }
    default:
      return DefWindowProcW(hwnd_, message, wparam, lparam);
  }
}

}  // namespace

std::shared_ptr<Controller> MakeBrowserView(std::shared_ptr<BrowserProfile> profile, HWND parent, HRESULT& failure) {
  auto view = std::make_shared<View>(std::move(profile));
  if (!view->CreateViewWindow(parent)) {
    failure = HRESULT_FROM_WIN32(GetLastError());
    return nullptr;
  }
  failure = S_OK;
  return view;
}

}  // namespace kelvaro::browser
