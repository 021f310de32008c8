/*
 * Builds one profile card from an optional certificate summary. With no summary, the result is a
 * Pressable around the picture, the label and a link row, and any press calls onLink. With a
 * summary, it is a Container whose only interactive child is a PowerButton that calls onPower. The
 * text colour and the button's colour both follow sesionActiva. The returned CardCertificado
 * exposes the button to the screen. Both branches give their one control the same focus key for
 * the profile, so focus stays put when the card is rebuilt after a link.
 */
#include "screens/card_certificado.h"

namespace kelvaro::ui {

using namespace widgets;

namespace {
// Text colour of a card whose session is active; an inactive card uses colors::kTextMuted.
constexpr Color kActiveText = 0xFF111820;
constexpr Color kGlowInactive = 0x552E9D4F;
constexpr Color kGlowActive = 0x55111820;
}  // namespace

const char* ProfileImage(TipoCertificado tipo) {
  // Any type other than CIUDADANO gets the professional picture.
  return tipo == TipoCertificado::CIUDADANO ? "assets/images/drovi.png" : "assets/images/profesional_en_la_nube.png";
}

std::string CardSubtitle(const Certificado& certificado, TipoCertificado tipo) {
  // For the citizen, a dni of X1 gives "Drovi - X1"; any other type shows organizacion alone.
  return tipo == TipoCertificado::CIUDADANO ? "Drovi - " + certificado.dni : certificado.organizacion;
}

void PowerButton::Paint(Canvas& canvas) {
  // Centre of the bounds. With the 56 by 56 measure, the glow of radius 27 (54 across) fits
  // inside, and so does the 22-radius disc.
  const Point centre{bounds_.x + bounds_.width / 2, bounds_.y + bounds_.height / 2};
  if (hovered_) canvas.FillCircle(centre, 27, active_ ? kGlowActive : kGlowInactive);
  canvas.FillCircle(centre, 22, active_ ? colors::kSuccess : colors::kInactive);
  // The 24 by 24 icon is centred by moving 12 left and 12 up from the centre.
  DrawIcon(canvas, IconKind::kPower, Rect{centre.x - 12, centre.y - 12, 24, 24}, colors::kWhite);
}

std::optional<FocusRingShape> PowerButton::focus_ring() const {
  const Point centre{bounds_.x + bounds_.width / 2, bounds_.y + bounds_.height / 2};
  // A 54 square with corner radius 27 around the centre, which makes the ring the glow's circle.
  return FocusRingShape{Rect{centre.x - 27, centre.y - 27, 54, 54}, 27};
}

CardCertificado MakeCardCertificado(const std::optional<Certificado>& certificado, TipoCertificado tipo,
                                    const std::function<std::string(TranslationKey)>& tr,
                                    std::function<void()> onLink, std::function<void()> onPower) {
  const std::string label = tr(tipo == TipoCertificado::CIUDADANO ? "ajustes.profiles.dni"_tr
                                                                 : "ajustes.profiles.cloudProfessional"_tr);
  BoxStyle style = Container::CardStyle();
  style.padding = Insets::All(16);
  // The card's one control, linked or not: after each load the card is made anew, and after a
  // linking its power button takes the place of the link.
  const std::string focus_key = tipo == TipoCertificado::CIUDADANO ? "card.ciudadano" : "card.profesional";
  CardCertificado card;
  // Unlinked branch: the whole card is the control, and power stays null.
  if (!certificado) {
    auto link = std::make_shared<Row>(
        WidgetList{std::make_shared<Icon>(IconKind::kPlus, 16, colors::kAccent),
                   std::make_shared<Text>(tr("home.cards.linkAction"_tr), styles::Body().WithColor(colors::kAccent))},
        6);
    link->SetCrossAlign(Align::kCenter);
    auto texts = std::make_shared<Column>(WidgetList{std::make_shared<Text>(label, styles::Heading()), link}, 8);
    texts->SetFlex(1);
    auto row = std::make_shared<Row>(WidgetList{std::make_shared<Image>(ProfileImage(tipo), Size{64, 64}), texts}, 16);
    row->SetCrossAlign(Align::kCenter);
    auto pressable = std::make_shared<Pressable>(std::make_shared<Container>(row, style), std::move(onLink));
    // The hover background uses the card's radius, so it follows the rounded corners.
    pressable->SetHoverBackground(colors::kAccentLight, style.radius);
    pressable->SetFocusKey(focus_key);
    card.widget = pressable;
    return card;
  }
  const bool active = certificado->sesionActiva;
  const Color text = active ? kActiveText : colors::kTextMuted;
  // The button captures onPower; the screen's callback looks up the current summary when it is
  // pressed.
  card.power = std::make_shared<PowerButton>(active, std::move(onPower));
  card.power->SetFocusKey(focus_key);
  auto heading = std::make_shared<Row>(
      WidgetList{std::make_shared<Image>(ProfileImage(tipo), Size{22, 22}),
                 std::make_shared<Text>(label, styles::Small().WithColor(text))},
      8);
  heading->SetCrossAlign(Align::kCenter);
  auto texts = std::make_shared<Column>(
      WidgetList{heading, std::make_shared<Text>(certificado->nombre, styles::Label().WithSize(16).WithColor(text)),
                 std::make_shared<Text>(CardSubtitle(*certificado, tipo), styles::Body().WithColor(text))},
      4);
  texts->SetFlex(1);
  auto row = std::make_shared<Row>(WidgetList{card.power, texts}, 16);
  row->SetCrossAlign(Align::kCenter);
  // A linked card is a plain Container, so only the power button reacts to the pointer or the
  // keys.
  card.widget = std::make_shared<Container>(row, style);
  return card;
}

}  // namespace kelvaro::ui
