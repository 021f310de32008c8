// The kit drawn under Wine into frames as the engine hands them, saved as PNGs in
// test-data/screenshots for a person to look at, with a few checks on the pixels.
#include <gtest/gtest.h>
#include <windows.h>

#include "test_frame.h"
#include "widget_test_host.h"

namespace kelvaro::widgets::test {
namespace {

// Keeps the holder's name text apart from the card, so a test can read its bounds after layout.
struct Card {
  std::shared_ptr<Widget> widget;
  std::shared_ptr<Text> name;
};

Card CitizenCard() {
  auto name = std::make_shared<Text>("Ane Etxeberria Goikoetxea", styles::Label());
  auto texts = std::make_shared<Column>(
      WidgetList{std::make_shared<Text>("DNI electrónico", styles::Small()), name,
                 std::make_shared<Text>("Drovi - 12345678Z", styles::Body())},
      4);
  // Flex 1 gives the text column the row's remaining width after the fixed 44 px disc and the 56
  // px image.
  texts->SetFlex(1);
  // In the 44×44 box, a circle of radius 22 centred at (22, 22) fills the box. The 24 px icon,
  // inset by 10 on each side, sits in the middle (10 + 24 + 10 = 44).
  auto power = std::make_shared<CustomPaint>(Size{44, 44}, [](Canvas& c, const Rect& r) {
    c.FillCircle({r.x + 22, r.y + 22}, 22, colors::kSuccess);
    DrawIcon(c, IconKind::kPower, {r.x + 10, r.y + 10, 24, 24}, colors::kWhite);
  });
  auto row = std::make_shared<Row>(
      WidgetList{power, std::make_shared<Image>("assets/images/drovi.png", Size{56, 56}), texts}, 16);
  return {std::make_shared<Container>(row, Container::CardStyle()), name};
}

WidgetPtr ConfirmationBox(std::shared_ptr<Button> cancel, std::shared_ptr<Button> confirm) {
  auto buttons = std::make_shared<Row>(WidgetList{cancel, confirm}, 8);
  BoxStyle start;
  // Start alignment keeps the help icon at the left edge instead of centring it over the column.
  start.child_align = Align::kStart;
  buttons->SetMainAlign(MainAlign::kEnd);
  auto column = std::make_shared<Column>(
      WidgetList{std::make_shared<Container>(std::make_shared<Icon>(IconKind::kHelp, 36, colors::kAccent), start),
                 std::make_shared<Text>("Desactivar y salir", styles::Heading()),
                 std::make_shared<Text>("Se cerrarán las sesiones de firma activas y la aplicación se cerrará."),
                 buttons},
      14);
  BoxStyle box = Container::CardStyle();
  box.padding = Insets::All(24);
  // Caps the dialog at 420 px wide however wide the frame is.
  box.max_width = 420;
  return std::make_shared<Container>(column, box);
}

// GetImage returns null for a file that does not exist, rather than failing. The gallery relies on
// this for the unlinked card's image.
TEST(WidgetGalleryTest, FontsAreThePrivateRalewayAndTheSymbolFont) {
  EXPECT_TRUE(SharedResources().text_fonts_loaded());
  EXPECT_TRUE(SharedResources().symbol_font_loaded());
  EXPECT_NE(SharedResources().GetImage("assets/images/drovi.png"), nullptr);
  EXPECT_EQ(SharedResources().GetImage("assets/images/missing.png"), nullptr);
}

TEST(WidgetGalleryTest, ControlsCardsFieldsAndANotice) {
  // The page is drawn at scale 1 and at 1.5. Widget bounds are logical, so every input coordinate
  // below is multiplied by the scale.
  for (double scale : {1.0, 1.5}) {
    SCOPED_TRACE(scale);
    TestHost host;
    Surface surface(host, SharedResources());
    Card card = CitizenCard();
    auto unlinked = std::make_shared<Container>(
        std::make_shared<Row>(WidgetList{std::make_shared<Image>("assets/images/missing.png", Size{56, 56}),
                                         std::make_shared<Column>(WidgetList{
                                             std::make_shared<Text>("Profesional en la nube", styles::Label()),
                                             std::make_shared<Row>(WidgetList{std::make_shared<Icon>(IconKind::kPlus, 16, colors::kAccent),
                                                                              std::make_shared<Text>("Vincular certificado", styles::Body().WithColor(colors::kAccent))}, 6)}, 6)},
                              16),
        Container::CardStyle());
    auto hovered = std::make_shared<Button>("Con el puntero", [] {});
    auto settings = std::make_shared<Button>("Ajustes", [] {}, ButtonKind::kText);
    settings->SetIcon(IconKind::kGear);
    auto exit = std::make_shared<Button>("Desactivar y salir", [] {}, ButtonKind::kText);
    exit->SetIcon(IconKind::kPower);
    exit->SetColor(colors::kWarning);
    auto disabled = std::make_shared<Button>("Enviar", [] {});
    disabled->SetEnabled(false);
    auto buttons = std::make_shared<Row>(
        WidgetList{std::make_shared<Button>("Aceptar", [] {}), hovered,
                   std::make_shared<Button>("Cancelar", [] {}, ButtonKind::kOutlined), disabled, settings, exit},
        10);
    auto switches = std::make_shared<Row>(
        WidgetList{std::make_shared<Switch>(true, nullptr), std::make_shared<Switch>(false, nullptr),
                   std::make_shared<Dropdown>(std::vector<std::string>{"Castellano", "Euskara"}, 0, nullptr),
                   std::make_shared<Text>("● activo  ◐ comprobando  ○ inactivo  ✅ ⚠️ ❌")},
        16);
    auto empty = std::make_shared<TextField>("Tu nombre");
    auto filled = std::make_shared<TextField>("Descripción", true, 4);
    filled->SetText("Al firmar aparece un error.\nLa sesión estaba activa y el certificado vinculado.");
    auto column = std::make_shared<Column>(
        WidgetList{card.widget, unlinked, buttons, std::make_shared<Divider>(), switches, empty, filled}, 16);
    BoxStyle margin;
    margin.padding = Insets::All(16);
    surface.PushPage(std::make_shared<Container>(column, margin));
    surface.ShowNotice("✅ 2 certificado(s) profesional(es) instalado(s)", 3000);
    Frame f(760, 700, scale);
    // The first draw lays the page out, so the bounds read below are known before any input is
    // sent.
    surface.Draw(f.frame());
    // Select a word in the description as a person would, then rest the pointer on a button.
    const Rect fb = filled->bounds();
    // A click near the field's top-left corner puts the caret at the start of the text. The two
    // Right presses with both flags set must then select exactly "Al firmar ", as checked below.
    surface.HandleInput(Down(static_cast<int>((fb.x + 12) * scale), static_cast<int>((fb.y + 16) * scale)));
    surface.HandleInput(Up(static_cast<int>((fb.x + 12) * scale), static_cast<int>((fb.y + 16) * scale)));
    Press(surface, VK_RIGHT, true, true);
    Press(surface, VK_RIGHT, true, true);
    const Rect hb = hovered->bounds();
    surface.HandleInput(Move(static_cast<int>((hb.x + 10) * scale), static_cast<int>((hb.y + 10) * scale)));
    // The second draw shows the hover and the selection that the input produced.
    surface.Draw(f.frame());
    f.Save(scale == 1.0 ? "widgets_gallery.png" : "widgets_gallery_150.png");

    EXPECT_TRUE(hovered->hovered());
    EXPECT_EQ(filled->editor().SelectedText(), L"Al firmar ");
    // The holder's name is drawn, and in logical pixels at either scale.
    EXPECT_GT(f.DarkPixels(card.name->bounds()), 40);
    // The pixel at (2, 2) lies in the margin, outside every card, so it must stay pure white.
    EXPECT_EQ(f.At(2, 2), 0xFFFFFFu);
  }
}

TEST(WidgetGalleryTest, DialogOverTheDimmedPageThenBusy) {
  TestHost host;
  Surface surface(host, SharedResources());
  Card card = CitizenCard();
  BoxStyle margin;
  margin.padding = Insets::All(16);
  surface.PushPage(std::make_shared<Container>(std::make_shared<Column>(WidgetList{card.widget}), margin));
  auto cancel = std::make_shared<Button>("Cancelar", [] {}, ButtonKind::kText);
  std::shared_ptr<Button> confirm;
  // `confirm` is declared first so the lambda can capture it by reference and change its own
  // button.
  confirm = std::make_shared<Button>("Desactivar y salir", [&] {
    // The busy state of a confirmation: cancel gone, confirm disabled with a progress indicator.
    cancel->SetVisible(false);
    confirm->SetBusy(true);
  });
  const DialogId dialog = surface.ShowDialog(ConfirmationBox(cancel, confirm), {false, nullptr});
  Frame f(640, 420, 1.0);
  surface.Draw(f.frame());
  f.Save("widgets_dialog.png");
  // The page under the dialog is dimmed; the dialog itself is not.
  const std::uint32_t dimmed = f.At(630, 410);
  EXPECT_LT(dimmed & 0xFF, 0xB0u);
  EXPECT_GT(dimmed & 0xFF, 0x80u);

  const Rect cb = confirm->bounds();
  // The click at 5 px inside the button runs its callback, which hides Cancel and makes the button
  // busy.
  Click(surface, static_cast<int>(cb.x + 5), static_cast<int>(cb.y + 5));
  EXPECT_TRUE(confirm->busy());
  surface.Draw(f.frame());
  f.Save("widgets_dialog_busy.png");
  // While the button's progress indicator spins, exactly one timer keeps asking for frames.
  EXPECT_EQ(host.timers.size(), 1u);  // the progress indicator keeps frames coming
  surface.CloseDialog(dialog);

  // The surface-wide busy overlay is drawn on its own, after the dialog has closed.
  surface.SetBusy(true);
  surface.Draw(f.frame());
  f.Save("widgets_busy_overlay.png");
  surface.SetBusy(false);
  surface.Draw(f.frame());
  EXPECT_TRUE(host.timers.empty());  // nothing moves any more: no more frames
  // With the dialog gone and busy off, the same corner pixel is white again, so nothing is left
  // dimmed.
  EXPECT_EQ(f.At(630, 410), 0xFFFFFFu);
}

}  // namespace
}  // namespace kelvaro::widgets::test
