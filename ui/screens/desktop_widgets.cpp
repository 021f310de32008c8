/*
 * Builders for the desktop screens' shared widgets. DesktopAppBar's back button pops the page the
 * bar is shown on and then runs the caller's action. LanguageDropdown maps dropdown indices onto
 * the selector's option codes, and WelcomeBanner runs the resulting language task detached. The
 * deactivation dialog resolves a TaskCompleter exactly once, whether through its buttons or
 * through dismissal, and show awaits that answer.
 */
#include "screens/desktop_widgets.h"

#include "app/language_selector.h"
#include "runtime/diagnostic_print.h"

namespace kelvaro::ui {

using namespace widgets;

std::shared_ptr<Button> DesktopTextButton(IconKind icon, const std::string& label, std::function<void()> onPressed) {
  auto button = std::make_shared<Button>(label, std::move(onPressed), ButtonKind::kText);
  button->SetIcon(icon, 16);
  return button;
}

WidgetPtr DesktopAppBar(AppContext& context, std::function<void()> after_back) {
  // The bar learns its surface when it is shown; the button asks it then.
  auto shown = std::make_shared<std::weak_ptr<Widget>>();
  auto back = DesktopTextButton(IconKind::kBack, context.translations().tr("app.generic.back"_tr), [shown, after_back] {
    auto bar = shown->lock();
    // Nothing happens when the bar is gone, is not on a surface, or PopPage reports that no page
    // was closed, and in each of those cases after_back is skipped.
    if (!bar || bar->surface() == nullptr || !bar->surface()->PopPage()) return;
    if (after_back) after_back();
  });
  BoxStyle bar;
  bar.background = colors::kWhite;
  bar.height = 56;
  bar.padding = Insets::Symmetric(8, 0);
  bar.child_align = Align::kStart;
  auto row = std::make_shared<Row>(WidgetList{back});
  row->SetCrossAlign(Align::kCenter);
  BoxStyle centred;
  centred.height = 56;
  auto column = std::make_shared<Column>(WidgetList{row});
  column->SetMainAlign(MainAlign::kCenter);
  // The outer box gives the white background, the fixed height and the side padding, while the
  // inner 56-high box centres the button row vertically.
  auto appBar = std::make_shared<Container>(std::make_shared<Container>(column, centred), bar);
  *shown = appBar;
  return appBar;
}

std::shared_ptr<Dropdown> LanguageDropdown(std::shared_ptr<LanguageSelector> selector,
                                           std::function<void(const Task<void>&)> run) {
  std::vector<std::string> labels;
  int selected = 0;
  const auto options = selector->options();
  for (std::size_t i = 0; i < options.size(); ++i) {
    labels.push_back(options[i].label);
    // When no option's code matches the current selection, the first option stays selected.
    if (options[i].code == selector->selected()) selected = static_cast<int>(i);
  }
  // The options are copied into the callback, so each index still maps to the label it was listed
  // with.
  return std::make_shared<Dropdown>(labels, selected, [selector, options, run](int index) {
    // An index outside the list is ignored.
    if (index >= 0 && static_cast<std::size_t>(index) < options.size()) run(selector->choose(options[index].code));
  });
}

WidgetPtr WelcomeBanner(AppContext& context) {
  auto selector = std::make_shared<LanguageSelector>(LanguageSelector::Style::kCompact, context);
  // The chosen language's task is not awaited; it runs detached under that label.
  auto dropdown = LanguageDropdown(selector, [](const Task<void>& chosen) { RunDetached(chosen, "[WelcomeBanner] idioma"); });
  // The banner is made anew after each load and for the language chosen in it.
  dropdown->SetFocusKey("banner.language");
  auto language = std::make_shared<Row>(WidgetList{std::make_shared<Text>(selector->label(), styles::Small()), dropdown}, 8);
  language->SetCrossAlign(Align::kCenter);
  auto top = std::make_shared<Row>(WidgetList{language});
  TranslationRoot& t = context.translations();
  auto texts = std::make_shared<Column>(
      WidgetList{std::make_shared<Image>("assets/images/veltra_logo.png", Size{160, 56}, IconKind::kInfo),
                 std::make_shared<Text>(t.tr("bienvenida.installationComplete"_tr), styles::Title(), TextAlign::kCenter),
                 std::make_shared<Text>(t.tr("bienvenida.subtitle"_tr), styles::Body(), TextAlign::kCenter),
                 std::make_shared<Text>(t.tr("bienvenida.trayIconMessage"_tr), styles::Small(), TextAlign::kCenter)},
      10);
  texts->SetCrossAlign(Align::kCenter);
  BoxStyle box = Container::CardStyle();
  // The card keeps its 800-pixel limit, and the outer box centres it.
  box.max_width = 800;
  box.padding = Insets::All(16);
  auto column = std::make_shared<Column>(WidgetList{top, texts}, 8);
  BoxStyle outer;
  outer.child_align = Align::kCenter;
  return std::make_shared<Container>(std::make_shared<Container>(column, box), outer);
}

Task<bool> AlertDialogDesactivarCertificado::show(DialogContext context) {
  Surface& surface = context.surface;
  // The id starts at 0 and is filled in only when ShowDialog returns, which is why it is shared
  // with the close action built beforehand.
  auto id = std::make_shared<DialogId>(0);
  TaskCompleter<bool> answer;
  // Each path funnels through this close action: the dialog is closed only if it is still shown,
  // and the answer is completed only once, so a second press changes nothing.
  auto close = [&surface, id, answer](bool value) mutable {
    if (surface.IsDialogShown(*id)) surface.CloseDialog(*id);
    if (!answer.completed()) answer.Complete(value);
  };
  auto cancel = std::make_shared<Button>(context.tr("app.generic.cancel"_tr), [close]() mutable { close(false); },
                                         ButtonKind::kText);
  // onConfirm: the action the caller passes, which closes the dialog with the answer true.
  auto onConfirm = [close]() mutable { close(true); };
  auto confirm = std::make_shared<Button>(context.tr("home.dialogs.deactivateCertificate.confirmAction"_tr),
                                          onConfirm, ButtonKind::kFilled);
  DialogOptions options;
  // Closing the dialog any other way counts as a refusal.
  options.on_dismissed = [answer]() mutable {
    if (!answer.completed()) answer.Complete(false);
  };
  // Deactivating ends the profile's session: the dialog opens on "cancel", its safe choice.
  options.initial_focus = cancel;
  options.cancel = cancel;
  *id = surface.ShowDialog(
      ConfirmationDialogContent(context.tr("home.dialogs.deactivateCertificate.title"_tr), "", {cancel, confirm}),
      std::move(options));
  // Resumes with true only after the confirm button has pressed, otherwise false.
  co_return co_await answer.task();
}

}  // namespace kelvaro::ui
