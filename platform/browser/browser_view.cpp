// The environment, controller and browser view of the browser layer: navigation through
// page_fetcher, one hop at a time with the navigation-starting event before each; cookies in the
// profile of the user-data folder; the page laid out by page_layout, its headings, text and
// simple forms, whose controls are real child windows so a person can sign in with the mouse or
// the keyboard. A document's title is no part of the page: it is reported (Page()), never drawn.
// A form sent from a page carries that page's Referer and Origin as its referrer policy has them.
#include <windows.h>
#include <windowsx.h>
#include <winhttp.h>

#include <thread>
#include <tuple>

#include "browser/browser.h"
#include "browser/browser_profile.h"
#include "browser/error_page.h"
#include "browser/main_thread_dispatcher.h"
#include "browser/page_fetcher.h"
#include "browser/page_layout.h"
#include "browser/referrer_policy.h"
#include "browser/test_hooks.h"
#include "core/encoding.h"

namespace kelvaro::browser {
namespace {

constexpr wchar_t kViewClass[] = L"KelvaroBrowserView";
constexpr int kMaxRedirects = 20;

WebErrorStatus StatusForAnswer(int http_status) {
  switch (http_status) {
    case 401: return WebErrorStatus::kAuthenticationRequired;
    case 407: return WebErrorStatus::kProxyAuthenticationRequired;
    default: return WebErrorStatus::kUnknown;
  }
}

bool IsRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

class View final : public Controller, public WebView, public std::enable_shared_from_this<View> {
 public:
  explicit View(std::shared_ptr<BrowserProfile> profile) : profile_(std::move(profile)) {}
  ~View() override { DestroyViewWindow(); }

  bool CreateViewWindow(HWND parent);

  // Controller
  std::shared_ptr<WebView> CoreWebView() override { return shared_from_this(); }
  void SetBounds(const RECT& bounds) override {
    bounds_ = bounds;
    if (hwnd_ != nullptr) {
      MoveWindow(hwnd_, bounds.left, bounds.top, bounds.right - bounds.left, bounds.bottom - bounds.top, TRUE);
    }
  }
  void SetIsVisible(bool visible) override {
    if (hwnd_ != nullptr) ShowWindow(hwnd_, visible ? SW_SHOW : SW_HIDE);
  }
  void Close() override {
    closed_ = true;
    ++navigation_id_;  // whatever is still in flight is dropped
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
  bool SetFieldText(size_t form, const std::string& name, const std::string& text) override;
  bool ClickSubmit(size_t form) override;

  LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam);

 private:
  void StartHop(std::uint64_t id, FetchRequest request, bool redirected, int hops);
  void OnFetched(std::uint64_t id, FetchRequest request, FetchResult result, int hops);
  void Complete(std::uint64_t id, bool success, WebErrorStatus status, int http_status);
  // A navigation that ends without a page of the server's: the error page takes its place.
  void Fail(std::uint64_t id, const Url& address, WebErrorStatus status, int http_status);
  // The page and the referrer policy its navigations have: its <meta name="referrer">, else its
  // Referrer-Policy header, else the default.
  void ShowPage(const std::string& address, const std::string& html,
                std::optional<ReferrerPolicy> header_policy = std::nullopt);
  void Paint();
  void Submit(size_t form, const FormFields& fields);
  void DestroyViewWindow();

  std::shared_ptr<BrowserProfile> profile_;
  HWND hwnd_ = nullptr;
  RECT bounds_{};
  bool closed_ = false;
  std::uint64_t navigation_id_ = 0;
  std::vector<std::function<void(NavigationStartingEventArgs&)>> starting_handlers_;
  std::vector<std::function<void(const NavigationCompletedEventArgs&)>> completed_handlers_;
  std::string source_;
  HtmlPage page_;  // the page shown, which layout_ shows
  ReferrerPolicy page_policy_ = ReferrerPolicy::kStrictOriginWhenCrossOrigin;
  std::unique_ptr<PageLayout> layout_;  // while the view window exists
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
  bounds_ = client;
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
  const std::uint64_t id = ++navigation_id_;
  FetchRequest request;
  request.url = *url;
  std::weak_ptr<View> weak = weak_from_this();
  PostToMainThread([weak, id, request] {
    if (auto self = weak.lock()) self->StartHop(id, request, false, 0);
  });
  return S_OK;
}

void View::StartHop(std::uint64_t id, FetchRequest request, bool redirected, int hops) {
  if (closed_ || id != navigation_id_) return;
  NavigationStartingEventArgs args;
  args.uri = Utf8ToWide(request.url.ToString());
  args.is_redirected = redirected;
  args.navigation_id = id;
  // Copies: a handler may add handlers or start another navigation.
  const auto handlers = starting_handlers_;
  for (const auto& handler : handlers) handler(args);
  if (closed_) return;
  // A cancelled navigation ends as cancelled, also when its handler started another one.
  if (args.cancel) {
    Complete(id, false, WebErrorStatus::kOperationCanceled, 0);
    return;
  }
  if (id != navigation_id_) return;
  if (request.url.scheme == "about" && request.url.path == "blank") {
    // The empty page: what a host shows to leave nothing of the page before on screen.
    ShowPage(request.url.ToString(), "");
    Complete(id, true, WebErrorStatus::kUnknown, 0);
    return;
  }
  if (!request.url.IsHttp()) {
    Fail(id, request.url, WebErrorStatus::kUnexpectedError, 0);
    return;
  }
  if (CurrentScriptedFailures().navigation) {
    Fail(id, request.url, WebErrorStatus::kCannotConnect, 0);
    return;
  }
  request.url.ClearFragment();
  request.cookie_header = profile_->Jar().HeaderFor(request.url, NowUnixSeconds());
  if (request.initiator) {
    std::tie(request.referer_header, request.origin_header) = request.initiator->HeadersFor(request.method, request.url);
  }
  std::weak_ptr<View> weak = weak_from_this();
  std::thread([weak, id, request, hops] {
    FetchResult result = FetchPage(request);
    PostToMainThread([weak, id, request, result = std::move(result), hops]() mutable {
      if (auto self = weak.lock()) self->OnFetched(id, request, std::move(result), hops);
    });
  }).detach();
}

void View::OnFetched(std::uint64_t id, FetchRequest request, FetchResult result, int hops) {
  if (closed_ || id != navigation_id_) return;
  if (result.error != 0) {
    Fail(id, request.url, StatusForFetchError(result.error), 0);
    return;
  }
  if (!result.set_cookies.empty()) {
    for (const auto& header : result.set_cookies) profile_->Jar().SetFromHeader(request.url, header, NowUnixSeconds());
    profile_->Save();
  }
  if (IsRedirect(result.status) && !result.location.empty()) {
    const auto target = ResolveUrl(request.url, result.location);
    if (!target || hops + 1 > kMaxRedirects) {
      Fail(id, request.url, WebErrorStatus::kRedirectFailed, result.status);
      return;
    }
    FetchRequest next;
    next.url = *target;
    next.initiator = request.initiator;
    if (next.initiator) {
      next.initiator->Redirected(request.url, *target, ParseReferrerPolicyHeader(result.referrer_policy));
    }
    if (result.status == 307 || result.status == 308) {
      next.method = request.method;
      next.body = request.body;
      next.content_type = request.content_type;
    }
    StartHop(id, next, true, hops + 1);
    return;
  }
  ShowPage(request.url.ToString(), result.body, ParseReferrerPolicyHeader(result.referrer_policy));
  const bool success = result.status < 400;
  Complete(id, success, success ? WebErrorStatus::kUnknown : StatusForAnswer(result.status), result.status);
}

void View::Complete(std::uint64_t id, bool success, WebErrorStatus status, int http_status) {
  NavigationCompletedEventArgs args;
  args.is_success = success;
  args.web_error_status = status;
  args.http_status = http_status;
  args.navigation_id = id;
  const auto handlers = completed_handlers_;
  for (const auto& handler : handlers) handler(args);
}

void View::Fail(std::uint64_t id, const Url& address, WebErrorStatus status, int http_status) {
  ShowPage(address.ToString(), ErrorPageHtml(address, status));
  Complete(id, false, status, http_status);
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
  PAINTSTRUCT ps;
  HDC target = BeginPaint(hwnd_, &ps);
  RECT client{};
  GetClientRect(hwnd_, &client);
  // Drawn into a memory bitmap, then copied: drawing straight onto the window can show nothing
  // under some display drivers.
  HDC memory = CreateCompatibleDC(target);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = std::max<LONG>(1, client.right);
  info.bmiHeader.biHeight = -std::max<LONG>(1, client.bottom);
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(target, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old_bitmap = SelectObject(memory, bitmap);
  if (layout_) layout_->Draw(memory, client);
  BitBlt(target, 0, 0, client.right, client.bottom, memory, 0, 0, SRCCOPY);
  SelectObject(memory, old_bitmap);
  DeleteObject(bitmap);
  DeleteDC(memory);
  EndPaint(hwnd_, &ps);
}

bool View::SetFieldText(size_t form, const std::string& name, const std::string& text) {
  return layout_ && layout_->SetFieldText(form, name, text);
}

bool View::ClickSubmit(size_t form) { return layout_ && layout_->ClickSubmit(form); }

void View::Submit(size_t form_index, const FormFields& values) {
  if (form_index >= page_.forms.size()) return;
  const Form& form = page_.forms[form_index];
  const auto base = ParseUrl(source_);
  if (!base) return;
  const auto action = ResolveUrl(*base, form.action.empty() ? source_ : form.action);
  if (!action) return;
  FetchRequest request;
  request.url = *action;
  request.initiator = Initiator{*base, *base, page_policy_};
  if (form.method == "post") {
    request.method = "POST";
    request.body = FormEncode(values);
    request.content_type = "application/x-www-form-urlencoded";
  } else {
    request.url.query = FormEncode(values);
    request.url.has_query = true;  // "?" also when the form sends no field
  }
  const std::uint64_t id = ++navigation_id_;
  std::weak_ptr<View> weak = weak_from_this();
  PostToMainThread([weak, id, request] {
    if (auto self = weak.lock()) self->StartHop(id, request, false, 0);
  });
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

class EnvironmentImpl final : public Environment, public std::enable_shared_from_this<EnvironmentImpl> {
 public:
  explicit EnvironmentImpl(std::shared_ptr<BrowserProfile> profile) : profile_(std::move(profile)) {}

  HRESULT CreateController(HWND parent, std::function<void(HRESULT, std::shared_ptr<Controller>)> completed) override {
    auto self = shared_from_this();
    const bool posted = PostToMainThread([self, parent, completed = std::move(completed)] {
      if (CurrentScriptedFailures().controller || !IsWindow(parent)) {
        completed(CurrentScriptedFailures().controller ? E_FAIL : E_INVALIDARG, nullptr);
        return;
      }
      auto view = std::make_shared<View>(self->profile_);
      if (!view->CreateViewWindow(parent)) {
        completed(HRESULT_FROM_WIN32(GetLastError()), nullptr);
        return;
      }
      completed(S_OK, view);
    });
    return posted ? S_OK : E_FAIL;
  }

 private:
  std::shared_ptr<BrowserProfile> profile_;
};

}  // namespace

HRESULT CreateEnvironment(const std::wstring& user_data_folder,
                          std::function<void(HRESULT, std::shared_ptr<Environment>)> completed) {
  if (CurrentScriptedFailures().environment_call) return E_FAIL;
  EnsureMainThreadDispatcher();
  auto profile = BrowserProfile::Open(user_data_folder);
  const bool posted = PostToMainThread([profile, completed = std::move(completed)] {
    if (CurrentScriptedFailures().environment || !profile) {
      completed(CurrentScriptedFailures().environment ? E_FAIL : HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND), nullptr);
      return;
    }
    completed(S_OK, std::make_shared<EnvironmentImpl>(profile));
  });
  return posted ? S_OK : E_FAIL;
}

}  // namespace kelvaro::browser
