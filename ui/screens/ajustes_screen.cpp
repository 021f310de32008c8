/*
 * Builds the settings page: the app version, switches for the citizen and professional profiles,
 * the linked certificates with unlink buttons, the language choice, and actions to report a
 * problem or deactivate and exit. AjustesState holds the data and runs the actions as screen tasks
 * labelled "ajustes". It calls view.changed after each change, and Refresh then either updates the
 * kept widgets in place or rebuilds the page when loading has flipped. The certificate blocks sit
 * in Slots, so only a block whose summary changed is replaced.
 */
#include "screens/ajustes_screen.h"

#include "app/error_reporting.h"
#include "app/language_selector.h"
#include "screens/deactivate_and_exit.h"
#include "screens/reportar_problema_screen.h"
#include "screens/desktop_page.h"
#include "screens/desktop_widgets.h"
#include "screens/screen_dialogs.h"
#include "services/dialogs_service.h"

namespace kelvaro::ui {

using namespace widgets;

namespace {

constexpr char kCitizenImage[] = "assets/images/drovi.png";
constexpr char kProfessionalImage[] = "assets/images/profesional_en_la_nube.png";

WidgetPtr Padded(WidgetPtr child, Insets padding) {
  BoxStyle style;
  style.padding = padding;
  return std::make_shared<Container>(std::move(child), style);
}

// A flex-1 spacer takes the free width of a row, pushing the children after it to the far end.
WidgetPtr Flexible() {
  auto spacer = std::make_shared<Spacer>();
  spacer->SetFlex(1);
  return spacer;
}

// Centring on the cross axis lines up images, texts and switches of different heights.
std::shared_ptr<Row> CentredRow(WidgetList children, float gap = 12) {
  auto row = std::make_shared<Row>(std::move(children), gap);
  row->SetCrossAlign(Align::kCenter);
  return row;
}

// Going back loads the certificates screen below, so that its cards show at once the profiles
// unlinked and the switches changed here. The page is gone by then: the load runs on its own.
std::function<void()> LoadAfterBack(const CertificadosReload& reload) {
  // With no reload callback, DesktopPage receives an empty function.
  if (!reload) return {};
  // The page no longer exists to await the reload, so it runs detached and a failure is printed.
  return [reload] { RunDetached(reload(), "[ajustes]"); };
}

class AjustesScreen final : public DesktopPage {
 public:
  AjustesScreen(AppContext& context, AjustesOptions options)
      : DesktopPage(context, LoadAfterBack(options.reload_certificados)), options_(std::move(options)) {
    AjustesView view;
    // Every change the state reports goes through Refresh.
    view.changed = [this] { Refresh(); };
    view.notice = [this](const std::string& text) {
      // With no surface the notice is dropped.
      if (surface() != nullptr) surface()->ShowNotice(text);
    };
    view.error_dialog = [this](const std::string& title, const std::string& text) {
      if (surface() != nullptr) {
        ShowMessageDialog(*surface(), IconKind::kError, title, text, context_.translations().tr("app.generic.accept"_tr));
      }
    };
    reporting::ReportingClient* reporting =
        options_.reporting != nullptr ? options_.reporting : appStartState().reporting_client;
    state_ = std::make_unique<AjustesState>(context_, std::move(view), reporting, options_.exit, options_.clear_user);
    StartBuilding();
    // The initial load runs as a screen task, and its progress reaches the page through
    // view.changed.
    RunScreenTask(state_->cargarDatosIniciales(), "ajustes");
    // alive_ is freed with the page, so lock() fails afterwards and state_ is not touched.
    context_.addPostFrameCallback([alive = std::weak_ptr<bool>(alive_), this] {
      if (alive.lock()) state_->afterFirstFrame();
    });
  }

 private:
  // The whole page again: at first, when loading ends, for another language.
  void Rebuild() override {
    // Records which shape is shown, so Refresh can tell when the loading state has flipped.
    shown_loading_ = state_->loading();
    if (shown_loading_) {
      BoxStyle centred;
      centred.child_align = Align::kCenter;
      // Only a spinner is built while loading. The member widgets do not exist yet, which is why
      // Refresh returns early in that case.
      content_->SetChild(std::make_shared<Container>(std::make_shared<Spinner>(32), centred));
      return;
    }
    version_ = std::make_shared<Text>(state_->versionText(), styles::Body().WithColor(colors::kTextMuted));
    // Each control keeps its focus key through the page's rebuilds: the focus stays where it was.
    citizen_switch_ = std::make_shared<Switch>(state_->isPerfilCiudadanoActivo(), [this](bool value) {
      RunScreenTask(state_->_updateSwitchDni(value), "ajustes");
    });
    citizen_switch_->SetFocusKey("ajustes.switch.ciudadano");
    professional_switch_ = std::make_shared<Switch>(state_->isPerfilProfesionalActivo(), [this](bool value) {
      RunScreenTask(state_->_updateSwitchProfesional(value), "ajustes");
    });
    professional_switch_->SetFocusKey("ajustes.switch.profesional");
    // Slots let Refresh swap one certificate block without rebuilding the page.
    citizen_block_ = std::make_shared<Slot>(CitizenBlock());
    professional_block_ = std::make_shared<Slot>(ProfessionalBlock());
    // Records the summaries shown, so Refresh can compare them with the state's.
    shown_citizen_ = state_->ciudadano();
    shown_professional_ = state_->profesional();

    WidgetList blocks = {
        // Application information.
        CentredRow({std::make_shared<Text>(tr("ajustes.appInfo.kelvaro"_tr), styles::Label()), Flexible(), version_}),
        std::make_shared<Divider>(),
        // Profiles to show.
        std::make_shared<Text>(tr("ajustes.profiles.title"_tr), styles::Heading()),
        CentredRow({std::make_shared<Image>(kCitizenImage, Size{32, 32}),
                    std::make_shared<Text>(tr("ajustes.profiles.dni"_tr)), Flexible(), citizen_switch_}),
        CentredRow({std::make_shared<Image>(kProfessionalImage, Size{32, 32}),
                    std::make_shared<Text>(tr("ajustes.profiles.cloudProfessional"_tr)), Flexible(),
                    professional_switch_}),
        std::make_shared<Divider>(),
        // Linked certificates.
        std::make_shared<Text>(tr("ajustes.certificates.title"_tr), styles::Heading()),
        citizen_block_,
        professional_block_,
        std::make_shared<Divider>(),
        LanguageBlock(),
        std::make_shared<Divider>(),
        ActionRow("ajustes.report", tr("ajustes.actions.reportProblem"_tr), colors::kText, [this] { OpenReport(); }),
        std::make_shared<Divider>(),
        ActionRow("ajustes.deactivateAndExit", tr("ajustes.actions.deactivateAndExit"_tr), colors::kWarning,
                  [this] { ConfirmDeactivateAndExit(); }),
    };
    content_->SetChild(std::make_shared<ScrollView>(Padded(std::make_shared<Column>(std::move(blocks), 12),
                                                           Insets::Symmetric(24, 16))));
  }

  // What changed without a change of shape is set in place; a change of shape rebuilds.
  void Refresh() {
    // Loading started or ended, so the page changes between spinner and content and needs a full
    // rebuild.
    if (shown_loading_ != state_->loading()) {
      Rebuild();
      return;
    }
    // While loading, the widgets Refresh would update have not been built.
    if (shown_loading_) return;
    version_->SetText(state_->versionText());
    citizen_switch_->SetValue(state_->isPerfilCiudadanoActivo());
    professional_switch_->SetValue(state_->isPerfilProfesionalActivo());
    // Only a changed summary replaces its block. E.g. unlinking the citizen certificate makes
    // ciudadano() empty, and the block becomes the "not linked" text.
    if (shown_citizen_ != state_->ciudadano()) {
      shown_citizen_ = state_->ciudadano();
      citizen_block_->SetChild(CitizenBlock());
    }
    if (shown_professional_ != state_->profesional()) {
      shown_professional_ = state_->profesional();
      professional_block_->SetChild(ProfessionalBlock());
    }
  }

  WidgetPtr LinkedBlock(const char* focus_key, const char* image, const std::string& first,
                        const std::string& second, std::function<void()> unlink) {
    auto texts = std::make_shared<Column>(
        WidgetList{std::make_shared<Text>(first, styles::Label()), std::make_shared<Text>(second, styles::Small())}, 2);
    auto button = std::make_shared<Button>(tr("ajustes.certificates.unlink"_tr), std::move(unlink), ButtonKind::kOutlined);
    button->SetColor(colors::kWarning);
    button->SetFocusKey(focus_key);
    // The flexed column takes the free width, pushing the button to the row's right end.
    texts->SetFlex(1);
    return CentredRow({std::make_shared<Image>(image, Size{40, 40}), texts, button});
  }

  WidgetPtr CitizenBlock() {
    const auto& summary = state_->ciudadano();
    if (!summary) return std::make_shared<Text>(tr("ajustes.certificates.dni_not_linked"_tr), styles::Body().WithColor(colors::kTextMuted));
    // The second line shows the DNI with a literal "DNI: " prefix.
    return LinkedBlock("ajustes.unlink.ciudadano", kCitizenImage, summary->nombre, "DNI: " + summary->dni,
                       [this] { RunScreenTask(state_->_desvincularCiudadano(), "ajustes"); });
  }

  WidgetPtr ProfessionalBlock() {
    const auto& summary = state_->profesional();
    if (!summary) {
      return std::make_shared<Text>(tr("ajustes.certificates.professional_not_linked"_tr),
                                    styles::Body().WithColor(colors::kTextMuted));
    }
    return LinkedBlock("ajustes.unlink.profesional", kProfessionalImage, summary->nombre, summary->organizacion,
                       [this] { RunScreenTask(state_->_desvincularProfesional(), "ajustes"); });
  }

  WidgetPtr LanguageBlock() {
    auto selector = std::make_shared<LanguageSelector>(LanguageSelector::Style::kSettings, context_);
    // A chosen language's task runs as a screen task.
    auto dropdown = LanguageDropdown(selector, [](const Task<void>& chosen) { RunScreenTask(chosen, "ajustes"); });
    dropdown->SetFocusKey("ajustes.language");
    return CentredRow({std::make_shared<Text>(selector->label(), styles::Heading()), Flexible(), dropdown});
  }

  WidgetPtr ActionRow(const char* focus_key, const std::string& label, Color color, std::function<void()> on_tap) {
    auto row = CentredRow({std::make_shared<Text>(label, styles::Label().WithColor(color)), Flexible(),
                           std::make_shared<Icon>(IconKind::kChevronRight, 18, color)});
    auto pressable = std::make_shared<Pressable>(Padded(row, Insets::Symmetric(8, 10)), std::move(on_tap));
    pressable->SetHoverBackground(colors::kAccentLight, 6);
    pressable->SetFocusKey(focus_key);
    return pressable;
  }

  void OpenReport() {
    if (surface() == nullptr) return;
    // A report page factory set in the options replaces the default screen.
    surface()->PushPage(options_.report_page ? options_.report_page() : MakeReportarProblemaScreen(context_));
  }

  void ConfirmDeactivateAndExit() {
    if (surface() == nullptr) return;
    // The action captures the state by raw pointer rather than the page.
    AjustesState* const state = state_.get();
    DialogContext dialog{*surface(), [this](TranslationKey key) { return tr(key); }};
    // The dialog flow runs detached under the label, so its failure is printed.
    RunDetached(AskDeactivateAndExit(dialog, [state] { return state->desactivarYSalir(); }, options_.reload_certificados),
                "[ajustes]");
  }

  AjustesOptions options_;
  std::unique_ptr<AjustesState> state_;
  // Owned only by the page; the weak pointers taken from it tell callbacks whether the page still
  // exists.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

  // Starts as loading; Rebuild sets it from the state each time.
  bool shown_loading_ = true;
  std::shared_ptr<Text> version_;
  std::shared_ptr<Switch> citizen_switch_, professional_switch_;
  std::shared_ptr<Slot> citizen_block_, professional_block_;
  // The summaries last put into the certificate blocks, compared by Refresh.
  std::optional<Certificado> shown_citizen_, shown_professional_;
};

}  // namespace

std::shared_ptr<Widget> MakeAjustesScreen(AppContext& context, AjustesOptions options) {
  return std::make_shared<AjustesScreen>(context, std::move(options));
}

}  // namespace kelvaro::ui
