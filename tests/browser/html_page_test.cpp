/*
 * Checks ParseHtml and DecodeEntities against small HTML documents by what the returned HtmlPage
 * holds. ParseHtml yields a title, an ordered list of PageBlock entries and a list of Form records
 * whose inputs carry name, kind, label, value and check state. Blocks of kind kControl and kLabel
 * point back at a form and an input by index, so the tests check block order and form contents
 * together. The last tests feed markup that ends early and character references that cannot stand
 * as written.
 */
#include "browser/html_page.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

namespace kelvaro::browser {
namespace {

// One page covers most of the reader at once: entities in the title and text, whitespace runs,
// style, script and comment content kept out of the blocks, and a login form whose labels go to
// its fields.
TEST(BrowserHtml, ReadsTitleTextAndALoginForm) {
  const HtmlPage page = ParseHtml(R"(<!DOCTYPE html>
<html><head><title>Veltra &middot; Acceso</title>
<style>body { color: red }</style><script>document.write("<p>never</p>")</script></head>
<body><h1>Identificaci&oacute;n</h1><p>Introduzca   sus
 datos &amp; pulse <b>Entrar</b>.</p><!-- <p>hidden</p> -->
<form method="POST" action="/login?flow=7">
  <label for="u">Usuario</label><input id="u" name="username" type="text">
  <label>Contrase&ntilde;a <input name='password' type=password></label>
  <input type="hidden" name="csrf" value="a&quot;b">
  <input type="email" name="mail" placeholder="correo">
  <button type="submit">Entrar</button>
</form><p>Pie</p></body></html>)");
  EXPECT_EQ(page.title, "Veltra \xC2\xB7 Acceso");
  // At least the heading, the paragraph and the closing paragraph, plus the form's control blocks;
  // the exact count is not checked because control blocks are not examined here.
  ASSERT_GE(page.blocks.size(), 4u);
  EXPECT_EQ(page.blocks[0].kind, PageBlock::kHeading);
  EXPECT_EQ(page.blocks[0].text, "Identificaci\xC3\xB3n");
  // The spaces and line break collapse to one space, the bold element's text joins the paragraph,
  // and &amp; becomes a single ampersand.
  EXPECT_EQ(page.blocks[1].text, "Introduzca sus datos & pulse Entrar.");
  // Text inside script, the comment and style must reach no block, including the script's string
  // that looks like markup.
  for (const auto& b : page.blocks) {
    EXPECT_EQ(b.text.find("never"), std::string::npos);
    EXPECT_EQ(b.text.find("hidden"), std::string::npos);
    EXPECT_EQ(b.text.find("color"), std::string::npos);
  }
  EXPECT_EQ(page.blocks.back().text, "Pie");
  // Label text that names a field, by for= or by wrapping it, moves onto the field's label and is
  // left out of the page text.
  for (const auto& b : page.blocks) {
    EXPECT_EQ(b.text.find("Usuario"), std::string::npos) << "a label belongs to its field";
    EXPECT_EQ(b.text.find("Contrase"), std::string::npos);
  }

  ASSERT_EQ(page.forms.size(), 1u);
  const Form& form = page.forms[0];
  // The method attribute "POST" is expected lower-cased; ToleratesBrokenMarkup checks the value
  // when it is absent.
  EXPECT_EQ(form.method, "post");
  EXPECT_EQ(form.action, "/login?flow=7");
  // The button counts as an input, giving five entries: two text fields, the hidden field, the
  // email field and the submit button.
  ASSERT_EQ(form.inputs.size(), 5u);
  EXPECT_EQ(form.inputs[0].name, "username");
  // for="u" matches the input's id, so the label standing before it is taken.
  EXPECT_EQ(form.inputs[0].label, "Usuario");
  EXPECT_EQ(form.inputs[1].type, "password");
  EXPECT_EQ(form.inputs[1].label, "Contrase\xC3\xB1" "a");
  EXPECT_EQ(form.inputs[2].type, "hidden");
  EXPECT_EQ(form.inputs[2].value, "a\"b");
  // A placeholder never stands in for a missing label.
  EXPECT_EQ(form.inputs[3].label, "");
  EXPECT_EQ(form.inputs[3].placeholder, "correo");
  // An email input is read as a plain text field.
  EXPECT_EQ(form.inputs[3].kind, ControlKind::kTextField);
  EXPECT_EQ(form.inputs[4].kind, ControlKind::kSubmit);
  // A submit button's label is its inner text.
  EXPECT_EQ(form.inputs[4].label, "Entrar");
}

// Check boxes take their label's text wherever it stands; the controls this browser does not
// draw are no part of the form, and nothing of theirs runs into the page's text.
TEST(BrowserHtml, ReadsControlsAsABrowserDoes) {
  const HtmlPage page = ParseHtml(R"(<form method=post>
<label><input type=checkbox name=remember> Recordarme</label>
<label>Aviso <input type=checkbox name=notify value=si checked></label>
<input type=checkbox id=terms name=terms><label for=terms>Acepto las condiciones</label>
<label for=news>Noticias</label><input type=checkbox id=news name=news>
<input type=checkbox name=bare>
<select name=lang><option>uno</option><option>dos</option></select>
<textarea name=note>texto</textarea>
<input type=radio name=r value=x><input type=file name=f><input type=date name=d>
<input type=tel name=phone><input type=search name=s><input type=number name=n><input type=url name=u>
<input type=wobble name=w><input name=plain>
<button type=button name=b>Ayuda</button>
<label for=nowhere>Suelto</label>
<button name=go value=1><b>Entrar</b> ya</button>
<input type=submit name=other>
</form><p>Pie</p>)");
  ASSERT_EQ(page.forms.size(), 1u);
  const auto& inputs = page.forms[0].inputs;
  // One row per input that is kept, in source order; label_first is true when the label text
  // stands before the box, and value is what a check box sends, "on" when it has no value
  // attribute.
  struct Expected {
    const char* name;
    ControlKind kind;
    const char* label;
    bool label_first;
    bool checked;
    const char* value;
  } const expected[] = {
      {"remember", ControlKind::kCheckbox, "Recordarme", false, false, "on"},
      {"notify", ControlKind::kCheckbox, "Aviso", true, true, "si"},
      {"terms", ControlKind::kCheckbox, "Acepto las condiciones", false, false, "on"},
      {"news", ControlKind::kCheckbox, "Noticias", true, false, "on"},
      {"bare", ControlKind::kCheckbox, "", false, false, "on"},
      {"phone", ControlKind::kTextField, "", false, false, ""},
      {"s", ControlKind::kTextField, "", false, false, ""},
      {"n", ControlKind::kTextField, "", false, false, ""},
      {"u", ControlKind::kTextField, "", false, false, ""},
      {"w", ControlKind::kTextField, "", false, false, ""},  // a type HTML does not know
      {"plain", ControlKind::kTextField, "", false, false, ""},
      {"go", ControlKind::kSubmit, "Entrar ya", false, false, "1"},
      {"other", ControlKind::kSubmit, "Submit", false, false, "Submit"},
  };
  // Checking the size first keeps the loop from indexing past either array when a control is kept
  // or dropped wrongly.
  ASSERT_EQ(inputs.size(), std::size(expected));
  for (size_t i = 0; i < inputs.size(); ++i) {
    // Names each failure by the control's name so a mismatch can be traced to its row.
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(inputs[i].name, expected[i].name);
    EXPECT_EQ(inputs[i].kind, expected[i].kind);
    EXPECT_EQ(inputs[i].label, expected[i].label);
    EXPECT_EQ(inputs[i].label_first, expected[i].label_first);
    EXPECT_EQ(inputs[i].checked, expected[i].checked);
    EXPECT_EQ(inputs[i].value, expected[i].value);
  }
  // Only the label that names no control is text of the page.
  std::vector<std::string> texts;
  for (const auto& b : page.blocks) {
    if (b.kind != PageBlock::kControl) texts.push_back(b.text);
  }
  // The label for=nowhere matches no id, so it stays as page text; every label that found its
  // control, and the type=button's text, are absent.
  EXPECT_EQ(texts, (std::vector<std::string>{"Suelto", "Pie"}));
}

// The label of a control this browser does not show is left out with it, wherever it stands,
// and never given to the next field.
TEST(BrowserHtml, LeavesOutTheLabelsOfControlsItDoesNotShow) {
  // Labels of dropped controls, whether wrapping them or pointing at them by for= from before or
  // after, must vanish with them.
  const HtmlPage page = ParseHtml(R"(<form>
<label>Provincia <select name=p><option>Araba</option></select></label>
<input name=first>
<label for=note>Nota</label><textarea id=note name=note></textarea>
<input type=radio id=r name=r><label for=r>Opción</label>
<label>Tipo <input type=radio name=t></label>
<label><button type=button>Ayuda</button> Pulse</label>
<input name=second><label for=second-id>no such</label>
<input type=checkbox name=c>
</form>)");
  ASSERT_EQ(page.forms.size(), 1u);
  const auto& inputs = page.forms[0].inputs;
  // Kept are first, second and the check box c.
  ASSERT_EQ(inputs.size(), 3u);
  // The wrapping label of the dropped select must not move on to the input that follows it.
  EXPECT_EQ(inputs[0].label, "") << "not the label of the list before it";
  // for=second-id names no id, so second stays unlabelled and that label's text becomes page text.
  EXPECT_EQ(inputs[1].label, "");
  EXPECT_EQ(inputs[2].label, "") << "not the label of the button before it";
  std::vector<std::string> texts;
  for (const auto& b : page.blocks) {
    if (b.kind != PageBlock::kControl) texts.push_back(b.text);
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"no such"})) << "only the label that names no control is text";
}

// A check box's label that stands apart from its box, before it or after it, is a block of its
// own where it stands, naming the box; one beside its box is the box's own text. Controls outside
// any form are read into one form after the page's forms, which is never sent.
TEST(BrowserHtml, ReadsLabelsApartFromTheirBoxesAndControlsOutsideForms) {
  // A label wrapping a text field and a submit input stand outside any form; inside it, labels for
  // a and b are split from their boxes by a paragraph, while the label for c stands directly
  // before its box.
  const HtmlPage page = ParseHtml(
      "<label>Buscar <input name=q></label><p>Ayuda</p>"
      "<form><label for=a>Avisos</label><p>Condiciones</p><input type=checkbox id=a name=a>"
      "<input type=checkbox id=b name=b><p>Texto</p><label for=b>Boletin</label>"
      "<label for=c>Recordarme</label><input type=checkbox id=c name=c></form>"
      "<input type=submit value=Ir>");
  // The controls outside the form make a second form, placed after the real one and marked
  // detached.
  ASSERT_EQ(page.forms.size(), 2u);
  EXPECT_FALSE(page.forms[0].detached);
  ASSERT_EQ(page.forms[0].inputs.size(), 3u);
  // A label split from its box by another block becomes a kLabel block pointing at the box, not
  // the box's label.
  EXPECT_EQ(page.forms[0].inputs[0].label, "") << "drawn apart, not beside the box";
  EXPECT_EQ(page.forms[0].inputs[1].label, "");
  EXPECT_EQ(page.forms[0].inputs[2].label, "Recordarme");
  EXPECT_TRUE(page.forms[1].detached);
  ASSERT_EQ(page.forms[1].inputs.size(), 2u);
  EXPECT_EQ(page.forms[1].inputs[0].label, "Buscar");
  EXPECT_EQ(page.forms[1].inputs[1].kind, ControlKind::kSubmit);
  std::vector<std::string> blocks;
  for (const PageBlock& b : page.blocks) {
    switch (b.kind) {
      // Each block is rendered as form.input so the expected list shows which control it points
      // to.
      case PageBlock::kControl: blocks.push_back("control " + std::to_string(b.form) + "." + std::to_string(b.input)); break;
      case PageBlock::kLabel: blocks.push_back("label " + b.text + " of " + std::to_string(b.form) + "." + std::to_string(b.input)); break;
      default: blocks.push_back(b.text); break;
    }
  }
  // Blocks follow source order: the outside text field's block comes first as form 1 input 0,
  // while the outside submit, last in the source, is input 1 of that form.
  EXPECT_EQ(blocks, (std::vector<std::string>{"control 1.0", "Ayuda", "label Avisos of 0.0", "Condiciones",
                                              "control 0.0", "control 0.1", "Texto", "label Boletin of 0.1",
                                              "control 0.2", "control 1.1"}));
}

// A caption is a label's text, never a field's placeholder or name; the text that follows a check
// box on its line, outside any label, stands beside the box as a block of its own (no label of
// it), up to whatever ends the line.
TEST(BrowserHtml, CaptionsComeFromLabelsAndTextBesideACheckBox) {
  // The unlabelled otp_code and email fields take no caption from their name or placeholder; the
  // text after the box keep runs until the br, and "por correo" follows a wrapping label.
  const HtmlPage page = ParseHtml(
      "<form><input name=otp_code><input type=email name=mail placeholder=\"nombre@ejemplo.com\">"
      "<input type=checkbox name=keep> Recordar <b>este</b> equipo<br>Siguiente"
      "<label><input type=checkbox name=a> Aviso</label> por correo"
      "<input type=checkbox name=b><p>Texto</p></form>");
  ASSERT_EQ(page.forms.size(), 1u);
  const auto& inputs = page.forms[0].inputs;
  ASSERT_EQ(inputs.size(), 5u);
  EXPECT_EQ(inputs[0].label, "");
  EXPECT_EQ(inputs[1].label, "");
  EXPECT_EQ(inputs[1].placeholder, "nombre@ejemplo.com");
  // Text after a bare box becomes a kBesideCheckbox block pointing at the box, not its label.
  EXPECT_EQ(inputs[2].label, "") << "text beside a box is not its label";
  EXPECT_EQ(inputs[3].label, "Aviso");
  std::vector<std::string> blocks;
  for (const PageBlock& b : page.blocks) {
    switch (b.kind) {
      case PageBlock::kControl: blocks.push_back("control " + std::to_string(b.input)); break;
      case PageBlock::kLabel: blocks.push_back("label " + b.text + " of " + std::to_string(b.input)); break;
      case PageBlock::kBesideCheckbox: blocks.push_back(b.text + " beside " + std::to_string(b.input)); break;
      default: blocks.push_back(b.text); break;
    }
  }
  // The br ends the beside-text, so "Siguiente" is ordinary text; box 3 keeps its wrapped label
  // yet still has "por correo" beside it, while box 4 is followed by a paragraph, which stays a
  // block of its own.
  EXPECT_EQ(blocks, (std::vector<std::string>{"control 0", "control 1", "control 2", "Recordar este equipo beside 2",
                                              "Siguiente", "control 3", "por correo beside 3", "control 4", "Texto"}));
}

TEST(BrowserHtml, ToleratesBrokenMarkup) {
  // Each input stops inside a tag, attribute, quoted value, comment, script or reference, or
  // closes tags never opened; the hexadecimal reference has more digits than any code point.
  for (const char* html : {"", "<", "<p", "<a href='x", "text < more", "<script>never ends", "&#xFFFFFFFFF;",
                           "<form><input name=a value=\"unterminated", "</p></div>", "<!-- open"}) {
    const HtmlPage page = ParseHtml(html);  // must not crash or hang
    // An unclosed script still keeps its text out of the blocks.
    for (const auto& b : page.blocks) EXPECT_EQ(b.text.find("never"), std::string::npos) << html;
  }
  // A '<' followed by a space is kept as text, not taken as a tag.
  EXPECT_EQ(ParseHtml("a < b").blocks.at(0).text, "a < b");
  const HtmlPage form = ParseHtml("<form><input name=q></form>");
  ASSERT_EQ(form.forms.size(), 1u);
  // Without a method attribute the form is read as "get".
  EXPECT_EQ(form.forms[0].method, "get");
  // Only the named input is listed; no submit button is added when the form has none.
  ASSERT_EQ(form.forms[0].inputs.size(), 1u) << "no submit button of the browser's own";
}

// Named, decimal and hexadecimal references decode; an unknown name, a bare ampersand and "&#;"
// with no digits are left as written.
TEST(BrowserHtml, DecodesCharacterReferences) {
  EXPECT_EQ(DecodeEntities("&lt;a&gt; &#233;&#xE9; &euro; &unknown; & &#;"),
            "<a> \xC3\xA9\xC3\xA9 \xE2\x82\xAC &unknown; & &#;");
  // A zero reference and a surrogate value both decode to the same three-byte replacement sequence
  // rather than to their own code points.
  EXPECT_EQ(DecodeEntities("&#0; &#xD800;"), "\xEF\xBF\xBD \xEF\xBF\xBD");
}

}  // namespace
}  // namespace kelvaro::browser
