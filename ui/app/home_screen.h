#pragma once
// The application's first screen, the certificates screen. Its maker lives with the screen
// (ui/screens/make_home_screen.cpp); the application tree's own tests link a placeholder of theirs
// (tests/ui/app/placeholder_home_screen.cpp).

#include <memory>

#include "app/screen.h"

namespace kelvaro::ui {

class AppContext;

std::unique_ptr<Screen> MakeHomeScreen(AppContext& context);

}  // namespace kelvaro::ui
