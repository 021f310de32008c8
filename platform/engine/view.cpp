#include "engine/view.h"

#include <algorithm>
#include <string>

#include "engine/win32_support.h"

namespace kelvaro::engine {
namespace {

constexpr wchar_t kWindowClass[] = L"KelvaroEngineView";

bool Down(int key) { return GetKeyState(key) < 0; }

// A key message as the module reads it: the key, whether it was already down (the keyboard's
// repeat, or a key held since before the view had the keyboard), and the modifier keys down as the
// message was sent. The key state is the thread's own, which goes with the messages it has taken;
// a key message also says on its own that Alt is down (bit 29), which counts when the
// key state has no Alt (a message sent, not typed).
KelvaroInputEvent KeyEvent(bool down, WPARAM wparam, LPARAM lparam) {
  KelvaroInputEvent event{};
  event.kind = down ? KELVARO_INPUT_KEY_DOWN : KELVARO_INPUT_KEY_UP;
  event.key = static_cast<uint32_t>(wparam);
  if (down && (lparam & (1 << 30)) != 0) event.key_flags |= KELVARO_KEY_REPEAT;
  if ((lparam & (1 << 24)) != 0) event.key_flags |= KELVARO_KEY_EXTENDED;
  if (Down(VK_SHIFT)) event.modifiers |= KELVARO_MODIFIER_SHIFT;
  if (Down(VK_LCONTROL)) event.modifiers |= KELVARO_MODIFIER_LEFT_CONTROL;
  if (Down(VK_RCONTROL)) event.modifiers |= KELVARO_MODIFIER_RIGHT_CONTROL;
  if (Down(VK_LMENU)) event.modifiers |= KELVARO_MODIFIER_LEFT_ALT;
  if (Down(VK_RMENU)) event.modifiers |= KELVARO_MODIFIER_RIGHT_ALT;
  // A side-less Ctrl in the key state (a state set without its sides) counts as the left one.
  if (Down(VK_CONTROL) && (event.modifiers & (KELVARO_MODIFIER_LEFT_CONTROL | KELVARO_MODIFIER_RIGHT_CONTROL)) == 0)
    event.modifiers |= KELVARO_MODIFIER_LEFT_CONTROL;
  const bool alt_in_state = (event.modifiers & (KELVARO_MODIFIER_LEFT_ALT | KELVARO_MODIFIER_RIGHT_ALT)) != 0;
  if (!alt_in_state && (Down(VK_MENU) || (lparam & (1 << 29)) != 0)) {
    // Which Alt: the Alt key's own message says it by its extended bit.
    const bool right = wparam == VK_MENU && (lparam & (1 << 24)) != 0;
    event.modifiers |= right ? KELVARO_MODIFIER_RIGHT_ALT : KELVARO_MODIFIER_LEFT_ALT;
  }
  return event;
}

}  // namespace

std::unique_ptr<View> View::Create(int width, int height) {
  WNDCLASSEXW wc{};
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = &View::WindowProc;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = kWindowClass;
  if (!RegisterWindowClass(wc)) return nullptr;
  std::unique_ptr<View> view(new View());
  // Parked under the message-only parent until the program adopts it as its window's content.
  view->window_ = CreateWindowExW(0, kWindowClass, L"", WS_CHILD | WS_VISIBLE, 0, 0, std::max(width, 1),
                                  std::max(height, 1), HWND_MESSAGE, nullptr, CodeModule(), nullptr);
  if (view->window_ == nullptr) {
    Trace("CreateWindowExW of the view failed, error " + std::to_string(GetLastError()));
    return nullptr;
  }
  SetWindowLongPtrW(view->window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(view.get()));
  return view;
}

View::~View() {
  if (buffer_dc_ && previous_bitmap_ != nullptr) SelectObject(buffer_dc_.get(), previous_bitmap_);
  if (window_ != nullptr) {
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    DestroyWindow(window_);
  }
}

bool View::EnsureBuffer(int width, int height) {
  if (buffer_ && width == buffer_width_ && height == buffer_height_) return true;
  if (!buffer_dc_) {
    buffer_dc_.reset(CreateCompatibleDC(nullptr));
    if (!buffer_dc_) {
      Trace("CreateCompatibleDC failed, error " + std::to_string(GetLastError()));
      return false;
    }
  }
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top-down rows
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  UniqueBitmap bitmap(CreateDIBSection(buffer_dc_.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!bitmap || bits == nullptr) {
    Trace("CreateDIBSection failed, error " + std::to_string(GetLastError()));
    return false;
  }
  HGDIOBJ old = SelectObject(buffer_dc_.get(), bitmap.get());
  if (previous_bitmap_ == nullptr) previous_bitmap_ = old;
  buffer_ = std::move(bitmap);
  pixels_ = static_cast<std::uint32_t*>(bits);
  buffer_width_ = width;
  buffer_height_ = height;
  return true;
}

void View::Render(const DrawFunction& draw) {
  RECT client{};
  GetClientRect(window_, &client);
  const int width = std::max<int>(client.right - client.left, 1);
  const int height = std::max<int>(client.bottom - client.top, 1);
  if (!EnsureBuffer(width, height)) return;
  GdiFlush();  // GDI must be done with the DIB before its pixels are written directly
  std::fill(pixels_, pixels_ + static_cast<size_t>(width) * height, 0xFFFFFFFFu);
  const UINT dpi = GetDpiForWindow(window_);
  const KelvaroFrame frame{pixels_, width, height, width * 4, dpi == 0 ? 1.0 : dpi / 96.0};
  if (draw) draw(frame);
  if (IsWindowVisible(window_)) {
    HDC dc = GetDC(window_);
    if (dc != nullptr) {
      Present(dc);
      ReleaseDC(window_, dc);
    }
    ValidateRect(window_, nullptr);
  }
}

void View::Present(HDC dc) {
  if (!buffer_) return;
  BitBlt(dc, 0, 0, buffer_width_, buffer_height_, buffer_dc_.get(), 0, 0, SRCCOPY);
}

bool View::HandleInput(UINT message, WPARAM wparam, LPARAM lparam) {
  KelvaroInputEvent event{};
  event.x = static_cast<short>(LOWORD(lparam));
  event.y = static_cast<short>(HIWORD(lparam));
  switch (message) {
    case WM_MOUSEMOVE:
      event.kind = KELVARO_INPUT_POINTER_MOVE;
      if (!tracking_leave_) {
        TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, window_, 0};
        tracking_leave_ = TrackMouseEvent(&track) != FALSE;
      }
      break;
    case WM_MOUSELEAVE:
      tracking_leave_ = false;
      event = KelvaroInputEvent{};
      event.kind = KELVARO_INPUT_POINTER_LEAVE;
      break;
    case WM_LBUTTONDOWN: case WM_RBUTTONDOWN: case WM_MBUTTONDOWN:
      event.kind = KELVARO_INPUT_POINTER_DOWN;
      event.button = message == WM_LBUTTONDOWN ? 1 : message == WM_RBUTTONDOWN ? 2 : 3;
      SetFocus(window_);  // typing goes to the view that was clicked
      SetCapture(window_);
      break;
    case WM_LBUTTONUP: case WM_RBUTTONUP: case WM_MBUTTONUP:
      event.kind = KELVARO_INPUT_POINTER_UP;
      event.button = message == WM_LBUTTONUP ? 1 : message == WM_RBUTTONUP ? 2 : 3;
      ReleaseCapture();
      break;
    case WM_MOUSEWHEEL: {
      // Wheel positions come in screen coordinates.
      POINT point{event.x, event.y};
      ScreenToClient(window_, &point);
      event.kind = KELVARO_INPUT_POINTER_WHEEL;
      event.x = point.x;
      event.y = point.y;
      event.wheel_delta = GET_WHEEL_DELTA_WPARAM(wparam);
      break;
    }
    case WM_KEYDOWN: case WM_KEYUP:
      event = KeyEvent(message == WM_KEYDOWN, wparam, lparam);
      break;
    case WM_SYSKEYDOWN: case WM_SYSKEYUP: {
      // Alt itself, keys held with Alt (Alt+Down opens a drop-down list) and F10 come as system
      // keys. They are the screens' keys too: the window's default handling would take a lone Alt
      // or F10 for the menu key and swallow the next key into a menu loop the screens never show.
      // Alt+F4 still closes the window as everywhere (the default handling sends the close), and
      // Alt+Space opens the window's system menu (its character, WM_SYSCHAR, goes on to the
      // default handling, which hands it up to the top window).
      event = KeyEvent(message == WM_SYSKEYDOWN, wparam, lparam);
      Forward(event);
      return wparam != VK_F4;
    }
    case WM_KILLFOCUS:
      ReleaseHeldKeys();
      event = KelvaroInputEvent{};
      event.kind = KELVARO_INPUT_FOCUS_LOST;
      if (on_input_) on_input_(event);
      return false;  // the default handling too
    case WM_SETFOCUS:
      event = KelvaroInputEvent{};
      event.kind = KELVARO_INPUT_FOCUS_GAINED;
      if (on_input_) on_input_(event);
      return false;
    case WM_CHAR:
      event = KelvaroInputEvent{};
      event.kind = KELVARO_INPUT_CHARACTER;
      event.character = static_cast<uint32_t>(wparam);
      break;
    default:
      return false;
  }
  Forward(event);
  return true;
}

void View::Forward(const KelvaroInputEvent& event) {
  if (event.kind == KELVARO_INPUT_KEY_DOWN) held_keys_.insert(event.key);
  if (event.kind == KELVARO_INPUT_KEY_UP) held_keys_.erase(event.key);
  if (on_input_) on_input_(event);
}

void View::ReleaseHeldKeys() {
  // Enter on a card that opens the sign-in window, say: the window takes the focus before the
  // key goes up, and the release goes there.
  const std::set<std::uint32_t> held = std::move(held_keys_);
  held_keys_.clear();
  for (const std::uint32_t key : held) {
    KelvaroInputEvent event{};
    event.kind = KELVARO_INPUT_KEY_UP;
    event.key = key;
    if (on_input_) on_input_(event);
  }
}

LRESULT CALLBACK View::WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* self = reinterpret_cast<View*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self != nullptr) {
    switch (message) {
      case WM_ERASEBKGND:
        return 1;  // the frame covers the whole window
      case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window, &ps);
        if (self->buffer_) {
          self->Present(dc);
        } else {
          FillRect(dc, &ps.rcPaint, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        }
        EndPaint(window, &ps);
        return 0;
      }
      case WM_PRINTCLIENT:
        // Printing into a memory DC gives the frame itself, whatever lies over the window.
        if (self->buffer_) self->Present(reinterpret_cast<HDC>(wparam));
        return 0;
      case WM_SIZE:
        if (self->on_resized_) self->on_resized_();
        return 0;
      default:
        if (self->HandleInput(message, wparam, lparam)) return 0;
        break;
    }
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace kelvaro::engine
