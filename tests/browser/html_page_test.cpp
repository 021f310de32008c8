#include "browser/html_page.h"

#include <gtest/gtest.h>

namespace kelvaro::browser {
namespace {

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
  ASSERT_GE(page.blocks.size(), 4u);
  EXPECT_EQ(page.blocks[0].kind, PageBlock::kHeading);
  EXPECT_EQ(page.blocks[0].text, "Identificaci\xC3\xB3n");
  EXPECT_EQ(page.blocks[1].text, "Introduzca sus datos & pulse Entrar.");
  for (const auto& b : page.blocks) {
    EXPECT_EQ(b.text.find("never"), std::string::npos);
    EXPECT_EQ(b.text.find("hidden"), std::string::npos);
    EXPECT_EQ(b.text.find("color"), std::string::npos);
  }
  EXPECT_EQ(page.blocks.back().text, "Pie");
  for (const auto& b : page.blocks) {
    EXPECT_EQ(b.text.find("Usuario"), std::string::npos) << "a label belongs to its field";
    EXPECT_EQ(b.text.find("Contrase"), std::string::npos);
  }

  ASSERT_EQ(page.forms.size(), 1u);
  const Form& form = page.forms[0];
  EXPECT_EQ(form.method, "post");
  EXPECT_EQ(form.action, "/login?flow=7");
  EXPECT_EQ(form.submit_label, "Entrar");
  ASSERT_EQ(form.inputs.size(), 4u);
  EXPECT_EQ(form.inputs[0].name, "username");
  EXPECT_EQ(form.inputs[0].label, "Usuario");
  EXPECT_EQ(form.inputs[1].type, "password");
  EXPECT_EQ(form.inputs[1].label, "Contrase\xC3\xB1" "a");
  EXPECT_EQ(form.inputs[2].type, "hidden");
  EXPECT_EQ(form.inputs[2].value, "a\"b");
  EXPECT_EQ(form.inputs[3].label, "correo");
}

TEST(BrowserHtml, ToleratesBrokenMarkup) {
  for (const char* html : {"", "<", "<p", "<a href='x", "text < more", "<script>never ends", "&#xFFFFFFFFF;",
                           "<form><input name=a value=\"unterminated", "</p></div>", "<!-- open"}) {
    const HtmlPage page = ParseHtml(html);  // must not crash or hang
    for (const auto& b : page.blocks) EXPECT_EQ(b.text.find("never"), std::string::npos) << html;
  }
  EXPECT_EQ(ParseHtml("a < b").blocks.at(0).text, "a < b");
  const HtmlPage form = ParseHtml("<form><input name=q></form>");
  ASSERT_EQ(form.forms.size(), 1u);
  EXPECT_EQ(form.forms[0].method, "get");
  EXPECT_EQ(form.forms[0].submit_label, "Submit");
}

TEST(BrowserHtml, DecodesCharacterReferences) {
  EXPECT_EQ(DecodeEntities("&lt;a&gt; &#233;&#xE9; &euro; &unknown; & &#;"),
            "<a> \xC3\xA9\xC3\xA9 \xE2\x82\xAC &unknown; & &#;");
  EXPECT_EQ(DecodeEntities("&#0; &#xD800;"), "\xEF\xBF\xBD \xEF\xBF\xBD");
}

}  // namespace
}  // namespace kelvaro::browser
