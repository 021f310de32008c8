// Locales, window titles and the lookup with its fallback, over small tables written to a
// private asset folder the way the build lays out the real ones.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/encoding.h"
#include "i18n/locale.h"
#include "i18n/translations.h"
#include "support/test_env.h"

namespace kelvaro::ui {
namespace {

TEST(LocaleTest, LanguageCodeGivesLocaleAndWindowTitle) {
  struct Case {
    const char* language;
    Locale locale;
    const char* title;
  };
  // Only exactly "eu" is Basque: the installer's text is stored unchecked.
  const Case cases[] = {{"es", kSpanish, "Kelvaro"}, {"eu", kBasque, "Kelvarua"}, {"EU", kSpanish, "Kelvaro"},
                        {"eu-EU", kSpanish, "Kelvaro"}, {"fr", kSpanish, "Kelvaro"}, {"", kSpanish, "Kelvaro"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    EXPECT_EQ(LocaleForLanguage(c.language), c.locale);
    EXPECT_EQ(WindowTitleForLanguage(c.language), c.title);
  }
  ASSERT_EQ(SupportedLocales().size(), 2u);
  EXPECT_EQ(SupportedLocales()[0].Tag(), "es-ES");
  EXPECT_EQ(SupportedLocales()[1].Tag(), "eu-EU");
}

// A private asset folder with a non-ASCII name, as a user's profile path can have: the tables
// must be found through the UTF-8 folder name the engine hands the module.
class TranslationsTest : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = test::TempFolder() + L"recursos-ñ-" + std::to_wstring(GetCurrentProcessId());
    std::filesystem::create_directories(folder_ + L"\\assets\\translations");
    Write(L"es-ES.json", R"({"app": {"title": "Kelvaro", "generic": {"back": "Volver"}}, "solo.es": "sólo"})");
    Write(L"eu-EU.json", R"({"app": {"title": "Kelvarua"}, "solo.eu": "bakarrik"})");
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  void Write(const std::wstring& file, const std::string& json) {
    std::ofstream(std::filesystem::path(folder_ + L"\\assets\\translations\\" + file), std::ios::binary) << json;
  }
  std::string AssetFolder() const { return WideToUtf8(folder_); }

  std::wstring folder_;
};

TEST_F(TranslationsTest, MissingKeyFallsBackToSpanishThenToTheKey) {
  Translations translations;
  std::string error = "unchanged";
  ASSERT_TRUE(translations.Load(AssetFolder(), &error));
  EXPECT_EQ(error, "");

  struct Case {
    Locale locale;
    TranslationKey key;
    const char* text;
  };
  const Case cases[] = {
      {kSpanish, "app.title"_tr, "Kelvaro"},
      {kBasque, "app.title"_tr, "Kelvarua"},
      {kBasque, "app.generic.back"_tr, "Volver"},  // nested key missing in Basque
      {kBasque, "solo.es"_tr, "sólo"},             // dotted key missing in Basque
      {kBasque, "solo.eu"_tr, "bakarrik"},
      {kSpanish, "solo.eu"_tr, "solo.eu"},  // Basque is no fallback for Spanish
      {kBasque, "no.such.key"_tr, "no.such.key"},
      {kBasque, "app"_tr, "app"},  // a group is not a text
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale.Tag() + " " + std::string(c.key.text()));
    translations.SetLocale(c.locale);
    EXPECT_EQ(translations.Translate(c.key), c.text);
  }
}

TEST_F(TranslationsTest, UnusableTableIsNamedAndTheOthersStillServe) {
  struct Case {
    const char* name;
    const char* basque_json;  // null: no file
    const char* error_part;
  };
  const Case cases[] = {
      {"missing file", nullptr, "eu-EU.json: cannot be opened"},
      {"malformed JSON", R"({"app": {"title": "Kelvarua")", "eu-EU.json: not a JSON object"},
      {"number as text", R"({"app": {"title": 1}})", "eu-EU.json: \"app.title\" is not a text"},
      {"key given twice", R"({"app": {"title": "a"}, "app.title": "b"})", "eu-EU.json: \"app.title\" is given twice"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(folder_ + L"\\assets\\translations\\eu-EU.json");
    if (c.basque_json) Write(L"eu-EU.json", c.basque_json);

    Translations translations;
    std::string error;
    EXPECT_FALSE(translations.Load(AssetFolder(), &error));
    EXPECT_NE(error.find(c.error_part), std::string::npos) << error;
    EXPECT_EQ(error.find("es-ES"), std::string::npos) << error;
    EXPECT_EQ(translations.Table(kBasque), nullptr);
    translations.SetLocale(kBasque);
    EXPECT_EQ(translations.Translate("app.title"_tr), "Kelvaro");
  }
}

TEST(TranslationsNoTablesTest, EveryKeyShowsAsItself) {
  Translations translations;
  std::string error;
  EXPECT_FALSE(translations.Load("Z:\\no\\such\\folder", &error));
  EXPECT_NE(error.find("es-ES.json"), std::string::npos) << error;
  EXPECT_NE(error.find("eu-EU.json"), std::string::npos) << error;
  EXPECT_EQ(translations.Translate("app.title"_tr), "app.title");
}

}  // namespace
}  // namespace kelvaro::ui
