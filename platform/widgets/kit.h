#pragma once
// The widget kit: everything a screen needs, in one include.
//
// Setting up (once, in the module, on the loop's thread):
//   widgets::Resources resources(asset_folder);        // GDI+, Raleway, Symbola, pictures
//   widgets::Surface surface(host, resources);          // host: the runtime's WidgetHost
//   ModuleRuntime::SetFrameDrawer([&](const KelvaroFrame& f) { surface.Draw(f); });
//   ModuleRuntime::SetInputListener([&](const KelvaroInputEvent& e) { surface.HandleInput(e); });
//   surface.PushPage(home_page);
// The surface asks host.RequestFrame() only when a widget changed; the runtime answers with
// ModuleRuntime::ScheduleFrame(), and the engine then calls the frame drawer.
//
// Building a screen: a page is a tree of shared widgets, laid out in logical pixels.
//   auto name = std::make_shared<Text>("", styles::Label());
//   auto card = std::make_shared<Container>(
//       std::make_shared<Row>(WidgetList{std::make_shared<Image>("assets/images/drovi.png", Size{56, 56}),
//                                        std::make_shared<Column>(WidgetList{heading, name}, 4)}, 16),
//       Container::CardStyle());
//   auto tappable = std::make_shared<Pressable>(card, [this] { Link(); });   // hand cursor, hover
//   auto page = std::make_shared<Column>(WidgetList{banner_slot, tappable, spacer, footer}, 20);
//   spacer->SetFlex(1);   // takes the free height: the footer sits at the bottom
// Keep pointers to the widgets whose content changes and set it (name->SetText(...)); replace
// whole parts with a Slot's SetChild when the state changes shape. Setters that change
// nothing draw nothing.
//
// Overlays of the surface: PushPage / PopPage (back), ShowDialog / CloseDialog (modal, over
// the dimmed page; DialogOptions says whether a tap outside closes it), SetBusy (a progress
// indicator no tap closes), ShowNotice(text, ms, kind) (bottom, gone after ms). A page or dialog
// taller than the window scrolls by itself, with the wheel and a bar that shows only then; one
// that fits is laid out as it would be alone (its free space fills the window).
//
// Input: Pressable, Button, Switch, Dropdown react to taps; TextField takes the keyboard once
// tapped. Every one of them (while it can be used) takes the focus with Tab and Shift+Tab too, in
// tree order, and has a toolkit's keys: Space and Enter press a Pressable or Button, Space asks
// a Switch, Space, Enter or Alt+Down open a Dropdown (arrows, Enter, Escape in its list). The
// ring shows only for focus from the keyboard; a control the keyboard focuses is scrolled into
// view; Page Up/Down, Home, End and the unused arrows scroll. A dialog says its default button
// and the cancel Escape presses:
//   DialogOptions options;
//   options.initial_focus = confirm;
//   options.cancel = cancel;
//   surface.ShowDialog(content, options);   // the focus comes back to the opener when it closes
// All callbacks run on the loop's thread from HandleInput; a callback may change the tree (push a
// page, close the dialog it sits in).

#include "widgets/controls.h"
#include "widgets/host.h"
#include "widgets/icons.h"
#include "widgets/resources.h"
#include "widgets/surface.h"
#include "widgets/text_field.h"
#include "widgets/theme.h"
#include "widgets/widget.h"
