// The shipped translation tables against the keys the user interface uses: every key written in
// ui/ (as a "..."_tr literal, in any source file, so new screens are covered as they land) must
// have a text in both languages, and every text of the tables must be shown somewhere.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <string>

#include "core/encoding.h"
#include "i18n/translations.h"
#include "support/test_env.h"

namespace kelvaro::ui {
namespace {

struct InterfaceKey {
  const char* key;
  // False while the screen that shows it is not built: until then it is not in ui/ code yet.
  // Set it when that code lands; the test says so once the key is found.
  bool shown_in_code;
};

// Every key the screens look up, grouped by the screen that shows it.
constexpr InterfaceKey kInterfaceKeys[] = {
    {"app.generic.accept", true},
    {"app.generic.back", true},
    {"app.generic.cancel", true},
    {"bienvenida.installationComplete", true},
    {"bienvenida.subtitle", true},
    {"bienvenida.trayIconMessage", true},
    {"home.cards.linkAction", true},
    {"home.dialogs.deactivateCertificate.title", true},
    {"home.dialogs.deactivateCertificate.confirmAction", true},
    {"desktop.footer.settings", true},
    {"desktop.footer.deactivateAndExit", true},
    {"dialogs.deactivateAndExit", true},
    {"dialogs.confirmDeactivate", true},
    {"dialogs.deactivateAndExitError.title", true},
    {"dialogs.deactivateAndExitError.message", true},
    {"ajustes.appInfo.kelvaro", true},
    {"ajustes.profiles.title", true},
    {"ajustes.profiles.dni", true},
    {"ajustes.profiles.cloudProfessional", true},
    {"ajustes.certificates.title", true},
    {"ajustes.certificates.dni_not_linked", true},
    {"ajustes.certificates.professional_not_linked", true},
    {"ajustes.certificates.unlink", true},
    {"ajustes.certificates.unlink_error_title", true},
    {"ajustes.certificates.unlink_error_message", true},
    {"ajustes.error.must_keep_one_profile", true},
    {"ajustes.settings.language.title", true},
    {"ajustes.settings.language.optionsDesc.es", true},
    {"ajustes.settings.language.optionsDesc.eu", true},
    {"ajustes.actions.reportProblem", true},
    {"ajustes.actions.deactivateAndExit", true},
    {"ajustes.actions.message_1", true},
    {"ajustes.actions.message_2", true},
    {"reportarProblema.instructions", true},
    {"reportarProblema.form.nameLabel", true},
    {"reportarProblema.form.nameHint", true},
    {"reportarProblema.form.emailLabel", true},
    {"reportarProblema.form.emailHint", true},
    {"reportarProblema.form.appLabel", true},
    {"reportarProblema.form.appHint", true},
    {"reportarProblema.form.descriptionLabel", true},
    {"reportarProblema.form.descriptionHint", true},
    {"reportarProblema.form.descriptionMaxLength", true},
    {"reportarProblema.form.sendButton", true},
    {"reportarProblema.successDialog.title", true},
    {"reportarProblema.successDialog.message", true},
    {"Error al Enviar", true},
};

std::filesystem::path UiSourceFolder() {
  return std::filesystem::path(test::WindowsPathOfUnix(test::EnvVar("KELVARO_SOURCE_DIR"))) / L"ui";
}

// Key -> the first place it is written, as "file:line".
std::map<std::string, std::string> KeysWrittenInCode(int* files_read) {
  static const std::regex kKeyLiteral(R"re("([^"\\\n]+)"_tr\b)re");
  std::map<std::string, std::string> keys;
  *files_read = 0;
  const std::filesystem::path root = UiSourceFolder();
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    const auto extension = entry.path().extension();
    if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".h")) continue;
    ++*files_read;
    std::ifstream file(entry.path(), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    for (auto it = std::sregex_iterator(text.begin(), text.end(), kKeyLiteral); it != std::sregex_iterator(); ++it) {
      const auto line = 1 + std::count(text.begin(), text.begin() + it->position(), '\n');
      const auto where = WideToUtf8(std::filesystem::relative(entry.path(), root).wstring());
      keys.emplace((*it)[1].str(), where + ":" + std::to_string(line));
    }
  }
  return keys;
}

class TranslationKeysTest : public testing::Test {
 protected:
  void SetUp() override {
    // The source tree's ui/ folder is laid out as the engine's asset folder: assets\translations.
    std::string error;
    ASSERT_TRUE(translations_.Load(WideToUtf8(UiSourceFolder().wstring()), &error)) << error;
    code_keys_ = KeysWrittenInCode(&files_read_);
    ASSERT_GT(files_read_, 0) << "no source files under " << UiSourceFolder().string();
  }

  const TranslationTable& Table(const Locale& locale) const { return *translations_.Table(locale); }

  Translations translations_;
  std::map<std::string, std::string> code_keys_;
  int files_read_ = 0;
};

TEST_F(TranslationKeysTest, BothTablesHoldExactlyTheInterfaceKeysWithTexts) {
  std::set<std::string> expected;
  for (const InterfaceKey& key : kInterfaceKeys) expected.insert(key.key);
  for (const Locale& locale : SupportedLocales()) {
    SCOPED_TRACE(locale.Tag());
    std::set<std::string> held;
    for (const auto& [key, text] : Table(locale).entries()) {
      held.insert(key);
      EXPECT_NE(text.find_first_not_of(" \t\r\n"), std::string::npos) << "no text for \"" << key << "\"";
    }
    for (const auto& key : expected) EXPECT_TRUE(held.count(key)) << "missing \"" << key << "\"";
    for (const auto& key : held) EXPECT_TRUE(expected.count(key)) << "not an interface key: \"" << key << "\"";
  }
}

TEST_F(TranslationKeysTest, EveryKeyInTheCodeHasTextsInBothTables) {
  for (const auto& [key, where] : code_keys_) {
    for (const Locale& locale : SupportedLocales()) {
      const std::string* text = Table(locale).Find(key);
      EXPECT_TRUE(text != nullptr && !text->empty())
          << where << ": \"" << key << "\" has no text in " << locale.Tag();
    }
  }
}

TEST_F(TranslationKeysTest, EveryTableKeyIsShownByTheCode) {
  for (const InterfaceKey& key : kInterfaceKeys) {
    const auto found = code_keys_.find(key.key);
    if (key.shown_in_code) {
      EXPECT_NE(found, code_keys_.end()) << "\"" << key.key << "\" is in the tables but no code under ui/ uses it";
    } else if (found != code_keys_.end()) {
      ADD_FAILURE() << found->second << ": \"" << key.key
                    << "\" is used now; set its shown_in_code in this test so that it stays used";
    }
  }
}

}  // namespace
}  // namespace kelvaro::ui
