#pragma once
// The certificates screen drawn: a white page, 16 logical pixels of margin, the welcome banner
// while shown, a gap of 30, the citizen card, a gap of 20 when both profiles are shown, the
// professional card, free space, and the footer. Its rules live in CertificadosState; this is
// what they show and what they ask of the screen (notices, the busy indicator, the
// confirmation).

#include <memory>

#include "app/app_tree.h"
#include "screens/card_certificado.h"
#include "screens/certificados_state.h"
#include "screens/desktop_footer.h"
#include "services/dialogs_service.h"
#include "widgets/kit.h"

namespace kelvaro::ui {

class CertificadosScreen final : public CertificadosView {
 public:
  CertificadosScreen(AppContext& context, widgets::Surface& surface, CertificadosDependencies dependencies,
                     ProcessEnd end);
  ~CertificadosScreen() override;

  // Makes the state (listener, preferences, load, timer) and shows the page.
  void create();
  CertificadosState& state() { return *state_; }
  widgets::WidgetPtr page() const { return page_; }
  // The cards as last built (null when not shown).
  const CardCertificado& citizenCard() const { return citizen_; }
  const CardCertificado& professionalCard() const { return professional_; }
  const std::shared_ptr<widgets::Slot>& footer() const { return footer_; }
  // Builds everything again, for a change of language.
  void rebuildAll();

  void rebuild() override;
  void showNotice(const std::string& text, std::uint32_t duration_ms, bool error) override;
  void showBusy() override;
  void closeBusy() override;
  Task<bool> confirmDeactivation() override;
  std::string languageCode() override;

 private:
  DialogContext dialogContext();

  AppContext& context_;
  widgets::Surface& surface_;
  ProcessEnd end_;
  std::shared_ptr<CertificadosState> state_;
  widgets::WidgetPtr page_;
  std::shared_ptr<widgets::Slot> banner_, citizen_slot_, gap_, professional_slot_, footer_;
  CardCertificado citizen_, professional_;
};

}  // namespace kelvaro::ui
