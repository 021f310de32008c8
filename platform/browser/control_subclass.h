#pragma once
// A page control's messages seen by the page before the control's own window procedure, for as
// long as the owner lives: the owner's end (or the control's) takes the page's procedure off
// again, so no message reaches a page that is gone. Through the window's own procedure slot, not
// the common controls' subclass helpers, so that the program needs no particular version of
// that library.

#include <windows.h>

#include <functional>
#include <optional>

namespace kelvaro::browser {

class ControlSubclass {
 public:
  // What the page does with a control's message; nothing lets the control's own procedure
  // handle it. A handler that acts after the control's own procedure calls CallNext itself.
  using Handler = std::function<std::optional<LRESULT>(HWND control, UINT message, WPARAM wparam, LPARAM lparam)>;

  ControlSubclass(HWND control, Handler handler);
  ~ControlSubclass();
  ControlSubclass(const ControlSubclass&) = delete;
  ControlSubclass& operator=(const ControlSubclass&) = delete;

  // Whether the page's procedure is on the control.
  bool Installed() const { return control_ != nullptr; }

  // The control's own procedure, from inside a handler.
  static LRESULT CallNext(HWND control, UINT message, WPARAM wparam, LPARAM lparam);

 private:
  static LRESULT CALLBACK Procedure(HWND control, UINT message, WPARAM wparam, LPARAM lparam);

  HWND control_ = nullptr;
  Handler handler_;
};

}  // namespace kelvaro::browser
