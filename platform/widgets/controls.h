#pragma once
// The kit's leaf widgets, each kind in a file of its own: text, icons, pictures and the progress
// indicator (static_widgets.h); things to press (button.h, on the one press rule of
// button_base.h); the switch (switch.h); the drop-down list (dropdown.h).

#include "widgets/button.h"
#include "widgets/button_base.h"
#include "widgets/dropdown.h"
#include "widgets/static_widgets.h"
#include "widgets/switch.h"
