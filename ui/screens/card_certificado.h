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

class PowerButton final : public widgets::Widget {
 public:
  PowerButton(bool active, std::function<void()> onPress) : active_(active), on_press_(std::move(onPress)) {}
  bool hovered() const { return hovered_; }
  bool active() const { return active_; }

  widgets::Size Measure(const widgets::Constraints&, widgets::Resources&) override { return {56, 56}; }
  void Paint(widgets::Canvas& canvas) override;
  bool accepts_pointer() const override { return true; }
  widgets::Cursor cursor() const override { return widgets::Cursor::kHand; }
  void OnPointerEnter() override { hovered_ = true; MarkNeedsPaint(); }
  void OnPointerLeave() override { hovered_ = false; MarkNeedsPaint(); }
  // A tap is the primary button pressed and let go on the button, as on every other control.
  void OnPointerDown(const widgets::PointerEvent& e) override { pressed_ = e.button == 1; }
  void OnPointerUp(const widgets::PointerEvent& e, bool inside) override {
    const bool tap = pressed_ && inside && e.button == 1;
    pressed_ = false;
    if (tap && on_press_) on_press_();
  }
  // From the keyboard as every button: Tab reaches it, Space and Enter press it.
  bool focusable() const override { return true; }
  void OnFocusChanged(bool) override { MarkNeedsPaint(); }
  bool OnKeyDown(std::uint32_t key, widgets::Modifiers modifiers) override;

 private:
  bool active_;
  std::function<void()> on_press_;
  bool hovered_ = false;
  bool pressed_ = false;
};

}  // namespace kelvaro::ui
