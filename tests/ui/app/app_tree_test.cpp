// The application tree and its root: the installer's language taken at start-up and applied after
// the first frame, the window title and the provider status check of the root, a change of
// language with its effects in order, and the two language selectors.
#include "app/app_tree.h"

#include <gtest/gtest.h>
#include <windows.h>

#include "app/language_selector.h"
#include "app/startup.h"
#include "app_test_support.h"
#include "services/app_prefs_manager.h"
#include "services/tray_service.h"
#include "support/debug_output_capture.h"
#include "support/test_env.h"
#include "ui_test_support.h"

namespace kelvaro::ui {
namespace {

using engine::EncodableMap;
using engine::EncodableValue;

// The registry key under HKEY_CURRENT_USER where the installer's hand-over value is written and
// read.
constexpr wchar_t kProgramKey[] = L"Software\\Veltra\\Kelvaro";
// The channel whose calls (setWindowTitle, setLocale, checkKspStatus) the recording program keeps
// and answers.
constexpr char kBridge[] = "com.veltra.native_bridge";

// Assumes a map holding a string under "title", as setWindowTitle receives.
std::string Title(const EncodableValue& argument) { return *argument.As<EncodableMap>()->at("title").As<std::string>(); }

class AppTreeTest : public test::AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    std::string error;
    // The tree, tray and selectors translate from these tables; a failed load stops the test and
    // prints the error.
    ASSERT_TRUE(appStartState().translations.Load(test::SourceAssetFolder(), &error)) << error;
  }
};

// The installer's hand-over value, removed after the test (the key itself is the program's).
class InstallerValue {
 public:
  explicit InstallerValue(const wchar_t* language) {
    // The size counts the terminating null: for L"eu" it is (2 + 1) * 2 = 6 bytes.
    RegSetKeyValueW(HKEY_CURRENT_USER, kProgramKey, L"InstallerLanguage", REG_SZ, language,
                    static_cast<DWORD>((wcslen(language) + 1) * sizeof(wchar_t)));
  }
  // Only the value is deleted; the key stays.
  ~InstallerValue() { RegDeleteKeyValueW(HKEY_CURRENT_USER, kProgramKey, L"InstallerLanguage"); }
  static bool Present() {
    // RRF_RT_ANY with null buffers only asks whether the value exists.
    return RegGetValueW(HKEY_CURRENT_USER, kProgramKey, L"InstallerLanguage", RRF_RT_ANY, nullptr, nullptr, nullptr) ==
           ERROR_SUCCESS;
  }
};

TEST_F(AppTreeTest, InstallerBasqueOverAStoredSpanishStart) {
  const std::filesystem::path preferences = folder_ / "preferences.json";
  loop_.RunToCompletion(AppPrefsManager::init(preferences));
  loop_.RunToCompletion(AppPrefsManager::setIdioma("es"));
  // The reset makes the sequence's app_prefs step read the file anew, as a fresh start would.
  AppPrefsManager::resetForTesting();

  InstallerValue installer(L"eu");
  kelvaro::test::DebugOutputCapture output;
  StartupDependencies deps = Deps();
  deps.app_prefs = [preferences] { return AppPrefsManager::init(preferences); };
  // The real reader replaces the stub, so the registry value is actually read and deleted.
  deps.read_installer_language = StartupDependencies::Module("", {}).read_installer_language;
  std::string language_when_built, tree_language;
  // The init-capture copies the Deps runner before deps.run_app is reassigned; referring to
  // deps.run_app inside would call the new lambda itself.
  deps.run_app = [&, run = deps.run_app](std::unique_ptr<AppTree> tree) {
    language_when_built = AppPrefsManager::getIdioma();
    tree_language = tree->translations().locale().Tag();
    run(std::move(tree));
  };
  loop_.RunToCompletion(main(deps));

  EXPECT_EQ(language_when_built, "eu");
  EXPECT_EQ(tree_language, "eu-EU");
  EXPECT_FALSE(InstallerValue::Present()) << "read once and deleted";
  // The installer's language must have reached the file, not only memory.
  EXPECT_NE(kelvaro::test::ReadFileBytes(preferences.wstring()).find("\"eu\""), std::string::npos);
  // Settling lets the root's calls reach the program before they are counted, and exactly one
  // title is expected.
  loop_.Settle();
  const auto titles = program_->Arguments(kBridge, "setWindowTitle");
  ASSERT_EQ(titles.size(), 1u);
  EXPECT_EQ(Title(titles[0]), "Kelvarua");
  // The tray menu's last entry is the exit label, already in Basque.
  EXPECT_EQ(TrayService::instance().menu().back().label, "Irten");

  // After the first frame the root is in Basque and the pending language is taken.
  ASSERT_EQ(trees_.size(), 1u);
  // The first frame is what applies the pending language; RunUntilIdle runs the work it queues.
  DrawFrame(*trees_[0]);
  loop_.RunUntilIdle();
  EXPECT_EQ(trees_[0]->translations().locale(), kBasque);
  EXPECT_EQ(trees_[0]->translations().tr("app.generic.cancel"_tr), "Utzi");
  EXPECT_FALSE(appStartState().pending_installer_language);
  // Only these two prefixes are compared, in the order they were printed.
  const auto lines = test::PrintedLines(output.Texts(), {"[Main] Idioma", "[MyApp] Forzando"});
  EXPECT_EQ(lines, (std::vector<std::string>{"[Main] Idioma del instalador detectado: eu",
                                             "[MyApp] Forzando idioma del instalador: eu"}));

  // The next start finds no value and leaves the language alone.
  trees_.clear();
  loop_.Settle();
  AppPrefsManager::resetForTesting();
  TrayService::resetForTesting();
  TrayService::instance().attach(program_, test::SourceAssetFolder());
  appStartState() = AppStartState{};
  loop_.RunToCompletion(main(deps));
  EXPECT_EQ(AppPrefsManager::getIdioma(), "eu");
  EXPECT_FALSE(appStartState().pending_installer_language);
}

TEST_F(AppTreeTest, TheInstallerLanguageReachesTheRootAfterTheFirstFrame) {
  struct Case {
    Locale remembered;
    const char* installer;
    Locale after_frame;
    int rebuilds;
  };
  // Remembered locale, installer tag, locale after the first frame, rebuild count. Basque over
  // Basque rebuilds none; "fr" over Spanish leaves Spanish yet still counts one rebuild.
  for (const Case& c : {Case{kSpanish, "eu", kBasque, 1}, Case{kBasque, "eu", kBasque, 0},
                        Case{kBasque, "es", kSpanish, 1}, Case{kSpanish, "fr", kSpanish, 1}}) {
    SCOPED_TRACE(c.remembered.Tag() + " " + c.installer);
    // The pending language is shared start state and is set before the tree exists, as main would
    // leave it.
    appStartState().pending_installer_language = c.installer;
    AppTree tree(c.remembered, false);
    tree.mount([] {});
    loop_.RunUntilIdle();
    EXPECT_EQ(tree.translations().locale(), c.remembered) << "nothing before the first frame";
    DrawFrame(tree);
    loop_.RunUntilIdle();
    EXPECT_EQ(tree.translations().locale(), c.after_frame);
    EXPECT_EQ(tree.translations().rebuilds(), c.rebuilds);
    // Every case, changed or not, takes the pending language.
    EXPECT_FALSE(appStartState().pending_installer_language);
    // A second frame must not apply it again.
    DrawFrame(tree);
    loop_.RunUntilIdle();
    EXPECT_EQ(tree.translations().rebuilds(), c.rebuilds) << "once only";
    // Settling before the tree is destroyed at the end of the iteration keeps one case's work out
    // of the next.
    loop_.Settle();
  }
}

TEST_F(AppTreeTest, TheRootSetsTheTitleAndAsksForTheProviderStatus) {
  kelvaro::test::DebugOutputCapture output;
  // The answer is set once and serves every iteration's checkKspStatus call.
  program_->Answer(kBridge, "checkKspStatus",
                   engine::MethodResponse::Success(EncodableMap{{"status", "ok"}, {"registered", true}}));
  for (const char* stored : {"es", "eu", "fr"}) {
    loop_.RunToCompletion(AppPrefsManager::setIdioma(stored));
    // Calls are cleared so that each iteration counts only its own tree's calls.
    program_->ClearCalls();
    AppTree tree(kSpanish, false);
    tree.mount([] {});
    loop_.Settle();
    const auto titles = program_->Arguments(kBridge, "setWindowTitle");
    ASSERT_EQ(titles.size(), 1u);
    // The title follows the stored language, not the tree's kSpanish: "eu" gives Kelvarua, while
    // "es" and "fr" give Kelvaro.
    EXPECT_EQ(Title(titles[0]), std::string(stored) == "eu" ? "Kelvarua" : "Kelvaro") << stored;
    EXPECT_EQ(program_->Arguments(kBridge, "checkKspStatus").size(), 1u);
    EXPECT_FALSE(tree.locale().created()) << "the language provider waits for its first use";
  }
  // Only the first printed status line is checked, with the answer map's entries printed in key
  // order.
  EXPECT_EQ(test::PrintedLines(output.Texts(), {"[MyApp] KSP"})[0], "[MyApp] KSP status: {registered: true, status: ok}");
}

TEST_F(AppTreeTest, ChangingTheLanguageReachesEverythingInOrder) {
  const std::filesystem::path preferences = folder_ / "preferences.json";
  loop_.RunToCompletion(AppPrefsManager::init(preferences));
  loop_.RunToCompletion(TrayService::instance().initialize());
  AppTree tree(kSpanish, false);
  // Each frame request journals the tree's locale, the stored language and whether the file holds
  // "eu", so the first entry of a change shows it stored on disk before the frame.
  tree.mount([&] {
    journal_.push_back("translations " + tree.translations().locale().Tag() + ", stored " + AppPrefsManager::getIdioma() +
                       (kelvaro::test::ReadFileBytes(preferences.wstring()).find("\"eu\"") != std::string::npos ? " on disk" : ""));
  });
  loop_.Settle();

  // Made on first use: the title and the program's language for the stored one, without waiting.
  journal_.clear();
  // Building the selector creates the locale provider, which at once sends the title and locale
  // for the stored "es".
  LanguageSelector settings(LanguageSelector::Style::kSettings, tree);
  EXPECT_EQ(settings.selected(), "es");
  loop_.Settle();
  EXPECT_EQ(journal_, (std::vector<std::string>{kBridge + std::string(" setWindowTitle"), kBridge + std::string(" setLocale")}));
  // The listener is added after the provider's first calls, so it appears only in the change
  // below, after every other effect.
  tree.locale().get().addListener([this] { journal_.push_back("listeners"); });

  journal_.clear();
  loop_.RunToCompletion(settings.choose("eu"));
  // The order: translations rebuilt and stored, then title, program locale, tray menu and finally
  // the listeners.
  EXPECT_EQ(journal_, (std::vector<std::string>{"translations eu-EU, stored eu on disk",
                                                kBridge + std::string(" setWindowTitle"),
                                                kBridge + std::string(" setLocale"),
                                                "kelvaro/tray setContextMenu",
                                                "listeners"}));
  EXPECT_EQ(Title(program_->Arguments(kBridge, "setWindowTitle").back()), "Kelvarua");
  EXPECT_EQ(program_->Arguments(kBridge, "setLocale").back(), EncodableValue(EncodableMap{{"locale", "eu"}}));
  EXPECT_EQ(TrayService::instance().menu().back().label, "Irten");

  // The current language again: nothing at all.
  journal_.clear();
  LanguageSelector banner(LanguageSelector::Style::kCompact, tree);
  // Choosing the language already in use journals nothing.
  loop_.RunToCompletion(banner.choose("eu"));
  EXPECT_TRUE(journal_.empty());

  // A program that refuses the calls does not undo the change.
  program_->Answer(kBridge, "setWindowTitle", engine::MethodResponse::Error("WINDOW_ERROR", "no window"));
  program_->Answer(kBridge, "setLocale", engine::MethodResponse::NotImplemented());
  loop_.RunToCompletion(banner.choose("es"));
  EXPECT_EQ(tree.translations().locale(), kSpanish);
  EXPECT_EQ(AppPrefsManager::getIdioma(), "es");
  EXPECT_EQ(TrayService::instance().menu().back().label, "Salir");
}

// Another process holds the preferences file, so the language cannot be stored: the change
// holds for this run everywhere (screens, selector, title, program, tray), the failed write is
// printed, and choosing again works; once the file is free the choice is stored again.
TEST_F(AppTreeTest, ALanguageTheStoreRefusesToWriteHoldsForTheRun) {
  const std::filesystem::path preferences = folder_ / "preferences.json";
  loop_.RunToCompletion(AppPrefsManager::init(preferences));
  loop_.RunToCompletion(AppPrefsManager::setIdioma("es"));
  loop_.RunToCompletion(TrayService::instance().initialize());
  AppTree tree(kSpanish, false);
  tree.mount([] {});
  LanguageSelector settings(LanguageSelector::Style::kSettings, tree);
  EXPECT_EQ(settings.selected(), "es");
  loop_.Settle();
  // Looks for "eu" first, then "es"; "?" when neither tag appears in the file.
  auto stored_on_disk = [&] {
    const std::string text = kelvaro::test::ReadFileBytes(preferences.wstring());
    return text.find("\"eu\"") != std::string::npos ? "eu" : text.find("\"es\"") != std::string::npos ? "es" : "?";
  };
  // Checks the six places a language change reaches: translations, selector, store, title, program
  // locale and tray.
  auto expect_everywhere = [&](const char* language, const Locale& locale, const char* title, const char* exit_label) {
    EXPECT_EQ(tree.translations().locale(), locale);
    EXPECT_EQ(settings.selected(), language);
    EXPECT_EQ(AppPrefsManager::getIdioma(), language);
    EXPECT_EQ(Title(program_->Arguments(kBridge, "setWindowTitle").back()), title);
    EXPECT_EQ(program_->Arguments(kBridge, "setLocale").back(), EncodableValue(EncodableMap{{"locale", language}}));
    EXPECT_EQ(TrayService::instance().menu().back().label, exit_label);
  };
  {
    // While this object lives, another process holds the file; the block's end frees it.
    test::OtherProcessHoldingFile other(preferences);
    ASSERT_TRUE(other.holding());
    kelvaro::test::DebugOutputCapture output;
    // Settle instead of RunToCompletion: the task must finish, and a failure is reported without
    // stopping the checks that follow.
    Task<void> chosen = settings.choose("eu");
    loop_.Settle();
    ASSERT_TRUE(chosen.done());
    if (chosen.failed()) ADD_FAILURE() << DescribeError(chosen.error());
    expect_everywhere("eu", kBasque, "Kelvarua", "Irten");
    const auto printed = test::PrintedLines(output.Texts(), {"[LocaleProvider]"});
    ASSERT_EQ(printed.size(), 1u);
    // Only the start of the line is compared, since the text after "Cannot replace " may vary.
    EXPECT_EQ(printed[0].rfind("[LocaleProvider] No se pudo guardar el idioma eu (vale solo para esta sesión): "
                               "FileSystemError: Cannot replace ",
                               0),
              0u)
        << printed[0];

    // Choosing again works while the file is still held, either way.
    loop_.RunToCompletion(settings.choose("es"));
    expect_everywhere("es", kSpanish, "Kelvaro", "Salir");
    loop_.RunToCompletion(settings.choose("eu"));
    expect_everywhere("eu", kBasque, "Kelvarua", "Irten");
  }
  // The file still holds the "es" written before it was held.
  EXPECT_STREQ(stored_on_disk(), "es") << "no refused write reached the file";
  // "es" comes first because choosing "eu", the current language, would do nothing and write
  // nothing.
  loop_.RunToCompletion(settings.choose("es"));
  expect_everywhere("es", kSpanish, "Kelvaro", "Salir");
  loop_.RunToCompletion(settings.choose("eu"));
  EXPECT_STREQ(stored_on_disk(), "eu");
}

// The tree is Basque, so both the label and the options come from the Basque table; the compact
// style adds a colon to the label.
TEST_F(AppTreeTest, BothSelectorsListSpanishThenBasqueInTheCurrentLanguage) {
  AppTree tree(kBasque, false);
  tree.mount([] {});
  const Translations& tables = appStartState().translations;
  const TranslationTable& basque = *tables.Table(kBasque);
  const std::string title = *basque.Find("ajustes.settings.language.title");
  const std::vector<LanguageOption> options{{"es", *basque.Find("ajustes.settings.language.optionsDesc.es")},
                                            {"eu", *basque.Find("ajustes.settings.language.optionsDesc.eu")}};
  LanguageSelector banner(LanguageSelector::Style::kCompact, tree);
  LanguageSelector settings(LanguageSelector::Style::kSettings, tree);
  EXPECT_EQ(banner.label(), title + ":");
  EXPECT_EQ(settings.label(), title);
  EXPECT_EQ(banner.options(), options);
  EXPECT_EQ(settings.options(), options);
  // Settling lets the work the selectors started run before they and the tree are destroyed.
  loop_.Settle();
}

}  // namespace
}  // namespace kelvaro::ui
