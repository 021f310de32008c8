#include "browser/control_subclass.h"

#include <commctrl.h>

#include <utility>

namespace kelvaro::browser {
namespace {

constexpr UINT_PTR kSubclassId = 0x4B50;  // the page's own among a control's subclasses

}  // namespace

ControlSubclass::ControlSubclass(HWND control, Handler handler) : handler_(std::move(handler)) {
  if (control != nullptr &&
      SetWindowSubclass(control, &ControlSubclass::Procedure, kSubclassId, reinterpret_cast<DWORD_PTR>(this))) {
    control_ = control;
  }
}

ControlSubclass::~ControlSubclass() {
  if (control_ != nullptr) RemoveWindowSubclass(control_, &ControlSubclass::Procedure, kSubclassId);
}

LRESULT ControlSubclass::CallNext(HWND control, UINT message, WPARAM wparam, LPARAM lparam) {
  return DefSubclassProc(control, message, wparam, lparam);
}

LRESULT CALLBACK ControlSubclass::Procedure(HWND control, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                                            DWORD_PTR data) {
  auto* self = reinterpret_cast<ControlSubclass*>(data);
  if (message == WM_NCDESTROY) {
    // The control goes before its owner: nothing is left to take off later.
    RemoveWindowSubclass(control, &ControlSubclass::Procedure, kSubclassId);
    self->control_ = nullptr;
    return DefSubclassProc(control, message, wparam, lparam);
  }
  if (self->handler_) {
    if (const auto handled = self->handler_(control, message, wparam, lparam)) return *handled;
  }
  return DefSubclassProc(control, message, wparam, lparam);
}

}  // namespace kelvaro::browser
