#pragma once
// The card of one profile. Unlinked: the profile's picture, its label and "link", and a tap
// anywhere links. Linked: a round power button (green for an active session, grey otherwise,
// with a glow and the hand cursor under the pointer), a small picture with the label, the
// holder's name in bold and, for the citizen, "Drovi - " and the identity number, for the
// professional the organisation. Only the power button reacts on a linked card.

#include <functional>
#include <memory>
#include <optional>

#include "i18n/translation_key.h"
#include "models/certificado.h"
#include "models/tipo_certificado.h"
#include "widgets/kit.h"

namespace kelvaro::ui {

class PowerButton;

struct CardCertificado {
  // The card; power is null on an unlinked card.
  widgets::WidgetPtr widget;
  std::shared_ptr<PowerButton> power;
};

CardCertificado MakeCardCertificado(const std::optional<Certificado>& certificado, TipoCertificado tipo,
                                    const std::function<std::string(TranslationKey)>& tr,
                                    std::function<void()> onLink, std::function<void()> onPower);

// The picture of a profile among the assets.
const char* ProfileImage(TipoCertificado tipo);
// "Drovi - " and the number for the citizen, the organisation for the professional.
std::string CardSubtitle(const Certificado& certificado, TipoCertificado tipo);

// The round power button of a linked card: pressed as every other button of the kit (the
// pointer, Space and Enter); its focus ring goes round the glow's circle.
class PowerButton final : public widgets::ButtonBase {
 public:
  PowerButton(bool active, std::function<void()> onPress) : active_(active), on_press_(std::move(onPress)) {}
  bool active() const { return active_; }

  widgets::Size Measure(const widgets::Constraints&, widgets::Resources&) override { return {56, 56}; }
  void Paint(widgets::Canvas& canvas) override;
  std::optional<widgets::FocusRingShape> focus_ring() const override;

 protected:
  // Focusable and pressable always: what a press does is the screen's to decide.
  bool can_press() const override { return true; }
  void OnPress() override {
    if (on_press_) on_press_();
  }

 private:
  bool active_;
  std::function<void()> on_press_;
};

}  // namespace kelvaro::ui
