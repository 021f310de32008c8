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
// a Switch, Space, Enter or Alt+Down open a Dropdown (arrows, Enter, Escape in its list). A key
// with Alt or AltGr presses nothing (Alt+Space is the window's menu), nor does a key first seen
// already down (held into the window, or the keyboard's repeat). The ring shows only for focus
// from the keyboard; a control the keyboard focuses is scrolled into view; a press of the pointer
// off a control keeps the focus; Page Up/Down, Home, End and the unused arrows scroll. A dialog
// says the control it opens on (a confirmation that ends a session or quits: its cancel) and the
// cancel Escape presses; Enter presses the focused button:
//   DialogOptions options;
//   options.initial_focus = cancel;
//   options.cancel = cancel;
//   surface.ShowDialog(content, options);   // the focus comes back to the opener when it closes
// All callbacks run on the loop's thread from HandleInput; a callback may change the tree (push a
// page, close the dialog it sits in).
//
// Where each job lives:
//   widget.h            the tree, layout, painting, the widget's input hooks
//   surface.h           the root: wires the rooms below, owns the frame and the requests for one
//   layer_stack.h       pages, dialogs, busy overlay, open list, notice; layout and paint order
//   focus_manager.h     the focused widget, focus reasons and the ring, focus kept and given back,
//                       to a control made anew in its place by its focus key
//   focus_search.h      where Tab goes (no drawing, no windows)
//   input_router.h      pointer hit-testing, hover, capture, click counting; keys to the focus
//   key_state.h         a key's modifiers (AltGr apart) and repeat, from the engine's bits
//   dialog_controller.h a dialog's first focus, Escape, a tap outside
//   scroll_into_view.h  the walk over the scroll views round a widget: reveal and page keys
//   focus_ring.h        the ring the kit draws round the focused widget (or its own shape)
//   button_base.h       the one press rule (pointer and keys) of everything pressed
//   button.h, switch.h, dropdown.h, static_widgets.h, text_field.h, scroll_view.h   the widgets

#include "widgets/controls.h"
#include "widgets/host.h"
#include "widgets/icons.h"
#include "widgets/resources.h"
#include "widgets/scroll_view.h"
#include "widgets/surface.h"
#include "widgets/text_field.h"
#include "widgets/theme.h"
#include "widgets/widget.h"
