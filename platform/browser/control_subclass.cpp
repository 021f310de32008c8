#include "browser/control_subclass.h"

#include <utility>

namespace kelvaro::browser {
namespace {

// On the control while the page's procedure is on it: the owner (gone once the owner is), and
// the procedure the page's one hands every message on to.
constexpr wchar_t kOwnerProperty[] = L"KelvaroPageSubclass";
constexpr wchar_t kNextProperty[] = L"KelvaroPageSubclassNext";

WNDPROC NextOf(HWND control) { return reinterpret_cast<WNDPROC>(GetPropW(control, kNextProperty)); }

// The page's procedure off the control, where nothing was put on top of it since; else it stays
// and only hands messages on.
void TakeOff(HWND control, WNDPROC page_procedure) {
  RemovePropW(control, kOwnerProperty);
  const WNDPROC next = NextOf(control);
  if (next == nullptr) return;
  if (reinterpret_cast<WNDPROC>(GetWindowLongPtrW(control, GWLP_WNDPROC)) == page_procedure) {
    SetWindowLongPtrW(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(next));
    RemovePropW(control, kNextProperty);
  }
}

}  // namespace

ControlSubclass::ControlSubclass(HWND control, Handler handler) : handler_(std::move(handler)) {
  if (control == nullptr || !SetPropW(control, kOwnerProperty, this)) return;
  const auto next = reinterpret_cast<HANDLE>(
      SetWindowLongPtrW(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ControlSubclass::Procedure)));
  if (next == nullptr || !SetPropW(control, kNextProperty, next)) {
    if (next != nullptr) SetWindowLongPtrW(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(next));
    RemovePropW(control, kOwnerProperty);
    return;
  }
  control_ = control;
}

ControlSubclass::~ControlSubclass() {
  if (control_ != nullptr && IsWindow(control_)) TakeOff(control_, &ControlSubclass::Procedure);
}

LRESULT ControlSubclass::CallNext(HWND control, UINT message, WPARAM wparam, LPARAM lparam) {
  const WNDPROC next = NextOf(control);
  return next != nullptr ? CallWindowProcW(next, control, message, wparam, lparam)
                         : DefWindowProcW(control, message, wparam, lparam);
}

LRESULT CALLBACK ControlSubclass::Procedure(HWND control, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* self = static_cast<ControlSubclass*>(GetPropW(control, kOwnerProperty));
  if (message == WM_NCDESTROY) {
    // The control goes before its owner: nothing is left to take off later.
    const WNDPROC next = NextOf(control);
    if (self != nullptr) self->control_ = nullptr;
    TakeOff(control, &ControlSubclass::Procedure);
    RemovePropW(control, kNextProperty);  // a window's properties go before it does
    return next != nullptr ? CallWindowProcW(next, control, message, wparam, lparam)
                           : DefWindowProcW(control, message, wparam, lparam);
  }
  if (self != nullptr && self->handler_) {
    if (const auto handled = self->handler_(control, message, wparam, lparam)) return *handled;
  }
  return CallNext(control, message, wparam, lparam);
}

}  // namespace kelvaro::browser
