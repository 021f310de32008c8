/*
 * Implements CertificadosView over a Surface. The constructor builds a fixed column of Slots once,
 * and rebuild fills or empties those slots from the state's fields, so page() returns the same
 * widget across rebuilds. The screen holds the only strong pointer it creates to the state. The
 * callbacks handed to the cards and the footer keep a weak one, so a press after the state is gone
 * does nothing. Notices, the busy indicator and the confirmation go straight to the Surface and
 * the dialogs service. The page shows no data until create has run. The destructor disposes the
 * state so its timer and channel handler stop.
 */
#include "screens/certificados_screen.h"

#include "screens/desktop_widgets.h"

namespace kelvaro::ui {

using namespace widgets;

CertificadosScreen::CertificadosScreen(AppContext& context, Surface& surface, CertificadosDependencies dependencies,
                                       ProcessEnd end)
    : context_(context), surface_(surface), end_(std::move(end)),
      state_(std::make_shared<CertificadosState>(*this, std::move(dependencies))) {
  banner_ = std::make_shared<Slot>();
  citizen_slot_ = std::make_shared<Slot>();
  gap_ = std::make_shared<Slot>();
  professional_slot_ = std::make_shared<Slot>();
  footer_ = std::make_shared<Slot>();
  // This flexible spacer pushes the footer to the bottom of the page.
  auto free = std::make_shared<Spacer>();
  free->SetFlex(1);
  auto column = std::make_shared<Column>(
      WidgetList{banner_, std::make_shared<Spacer>(0, 30), citizen_slot_, gap_, professional_slot_, free, footer_});
  BoxStyle page;
  page.background = colors::kWhite;
  page.padding = Insets::All(16);
  page_ = std::make_shared<Container>(column, page);
}

CertificadosScreen::~CertificadosScreen() { state_->dispose(); }

void CertificadosScreen::create() {
  state_->create();
  rebuildAll();
}

void CertificadosScreen::rebuildAll() {
  std::weak_ptr<CertificadosState> weak = state_;
  // The footer's reload does nothing once the state is gone and returns an already completed task.
  footer_->SetChild(DesktopFooter(context_, surface_, end_, [weak]() -> Task<void> {
    if (auto state = weak.lock()) return state->loadAfterDeactivation();
    return Completed();
  }));
  rebuild();
}

void CertificadosScreen::rebuild() {
  CertificadosState& s = *state_;
  // Each slot is hidden as well as emptied, so a hidden banner or card takes no space.
  banner_->SetChild(s._showBanner ? WelcomeBanner(context_) : nullptr);
  banner_->SetVisible(s._showBanner);
  auto tr = [this](TranslationKey key) { return context_.translations().tr(key); };
  std::weak_ptr<CertificadosState> weak = state_;
  // Fills both out and slot. out is reset first, so a hidden card leaves citizen_ or professional_
  // with a null widget and a null power.
  auto card = [&](TipoCertificado tipo, bool shown, const std::optional<Certificado>& certificado,
                  const std::shared_ptr<Slot>& slot, CardCertificado& out) {
    out = {};
    if (shown) {
      out = MakeCardCertificado(
          certificado, tipo, tr,
          [weak, tipo] {
            if (auto st = weak.lock()) {
              RunDetached(tipo == TipoCertificado::CIUDADANO ? st->_handleVincularCiudadano()
                                                             : st->_handleVincularProfesional(),
                          "[CertificadosScreen] vinculación");
            }
          },
          [weak, tipo] {
            if (auto st = weak.lock()) {
              // The summary the state holds now, not the one the card was built with.
              const auto& current =
                  tipo == TipoCertificado::CIUDADANO ? st->certificadoCiudadano : st->certificadoProfesional;
              // The summary is copied into the task, since the handler takes it by value.
              RunDetached(st->_handleActivarDesactivarCertificado(current, tipo), "[CertificadosScreen] activar");
            }
          });
    }
    slot->SetChild(out.widget);
    slot->SetVisible(shown);
  };
  // No card shows until the first load has ended (_loaded), whatever the preferences say.
  card(TipoCertificado::CIUDADANO, s._loaded && s.perfilCiudadanoVisible, s.certificadoCiudadano, citizen_slot_,
       citizen_);
  // The 20-pixel gap appears only between two shown cards.
  const bool both = s._loaded && s.perfilCiudadanoVisible && s.perfilProfesionalVisible;
  gap_->SetChild(both ? std::make_shared<Spacer>(0, 20) : nullptr);
  gap_->SetVisible(both);
  card(TipoCertificado::PROFESIONAL, s._loaded && s.perfilProfesionalVisible, s.certificadoProfesional,
       professional_slot_, professional_);
}

void CertificadosScreen::showNotice(const std::string& text, std::uint32_t duration_ms, bool error) {
  // kDefaultNoticeDuration acts as a marker that becomes kDefaultNoticeMs; any other value is used
  // as milliseconds.
  surface_.ShowNotice(text, duration_ms == kDefaultNoticeDuration ? kDefaultNoticeMs : duration_ms,
                      error ? NoticeKind::kError : NoticeKind::kNormal);
}

void CertificadosScreen::showBusy() { surface_.SetBusy(true); }
void CertificadosScreen::closeBusy() { surface_.SetBusy(false); }

DialogContext CertificadosScreen::dialogContext() {
  // The translation lambda captures this, so the DialogContext must not outlive the screen.
  return DialogContext{surface_, [this](TranslationKey key) { return context_.translations().tr(key); }};
}

Task<bool> CertificadosScreen::confirmDeactivation() { return AlertDialogDesactivarCertificado::show(dialogContext()); }

std::string CertificadosScreen::languageCode() { return std::string(context_.translations().locale().language); }

}  // namespace kelvaro::ui
