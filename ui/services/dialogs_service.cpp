#include "services/dialogs_service.h"

#include <exception>

#include "runtime/diagnostic_print.h"
#include "runtime/errors.h"

namespace kelvaro::ui {

using namespace widgets;

DialogsService& DialogsService::instance() {
  static DialogsService service;
  return service;
}

WidgetPtr ConfirmationDialogContent(const std::string& title, const std::string& message, WidgetList buttons) {
  WidgetList lines{std::make_shared<Icon>(IconKind::kHelp, 32, colors::kAccent),
                   std::make_shared<Text>(title, styles::Heading(), TextAlign::kCenter)};
  if (!message.empty()) lines.push_back(std::make_shared<Text>(message, styles::Body(), TextAlign::kCenter));
  auto row = std::make_shared<Row>(std::move(buttons), 12);
  row->SetMainAlign(MainAlign::kEnd);
  lines.push_back(row);
  auto column = std::make_shared<Column>(std::move(lines), 14);
  column->SetCrossAlign(Align::kCenter);
  BoxStyle box = Container::CardStyle();
  box.padding = Insets{24, 24, 24, 24};
  box.max_width = 420;
  return std::make_shared<Container>(column, box);
}

Task<void> DialogsService::mostrarDialog(std::string title, std::string message, std::string confirmLabel,
                                         DialogContext context, std::function<Task<void>()> action) {
  Surface& surface = context.surface;
  // This call owns the dialog until it closes; its buttons, which the dialog owns, reach it
  // weakly, so that dialog and buttons go together once it has closed.
  auto shown = std::make_shared<ShownDialog>();
  std::weak_ptr<ShownDialog> dialog = shown;
  TaskCompleter<void> closed;
  auto close = [&surface, dialog, closed]() mutable {
    if (const auto open = dialog.lock(); open && surface.IsDialogShown(open->id)) surface.CloseDialog(open->id);
    if (!closed.completed()) closed.Complete();
  };
  shown->cancel = std::make_shared<Button>(context.tr("app.generic.cancel"_tr), close, ButtonKind::kText);
  shown->confirm = std::make_shared<Button>(
      confirmLabel,
      [&surface, dialog, action, close]() mutable {
        const auto open = dialog.lock();
        // A second press is impossible while busy (the button is disabled); this guards any
        // other way in.
        if (!open || open->busy) return;
        open->busy = true;
        // Nor does a tap outside close it while the action runs: whoever awaits the dialog
        // awaits the action too.
        surface.SetDialogDismissible(open->id, false);
        open->cancel->SetVisible(false);
        open->confirm->SetBusy(true);
        action().OnSettled([close](const Task<void>& running) mutable {
          if (running.failed()) Print("[DialogsService] " + DescribeError(running.error()));
          close();
        });
      },
      ButtonKind::kFilled);
  DialogOptions options;
  options.dismissible = true;
  options.on_dismissed = [closed]() mutable {
    if (!closed.completed()) closed.Complete();
  };
  // Its action ends sessions or quits: the dialog opens on its safe choice, so that an Enter
  // meant for what opened it, or a second one, cancels. Enter presses the focused button; Escape
  // cancels until the action runs (the cancel is hidden then).
  options.initial_focus = shown->cancel;
  options.cancel = shown->cancel;
  shown->id = surface.ShowDialog(ConfirmationDialogContent(title, message, {shown->cancel, shown->confirm}),
                                 std::move(options));
  current_ = shown;
  co_await closed.task();
  if (current_ == shown) current_.reset();
}

}  // namespace kelvaro::ui
