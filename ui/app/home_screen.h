#pragma once
// The application's first screen, the certificates screen. Its maker lives with the screen; until
// that lands, a placeholder (placeholder_home_screen.cpp) shows the application's title in the
// current language.

#include <memory>

#include "app/screen.h"

namespace kelvaro::ui {

class AppContext;

std::unique_ptr<Screen> MakeHomeScreen(AppContext& context);

}  // namespace kelvaro::ui
