#pragma once
// Window size requests on the native bridge channel; they never fail, only print.

#include "runtime/task.h"

namespace kelvaro::ui {

class WindowService {
 public:
  WindowService() = delete;

  static Task<void> setWindowHeight(bool showBanner);
  // 550 by 900.
  static Task<void> setWindowSize();
};

}  // namespace kelvaro::ui
