// The tray service over the tray plug-in's channel: the menu and the icon for each status and
// language, updates before the service is initialised, the menu's commands and quitting in its
// order, and the status channel.
#include "services/tray_service.h"

#include <gtest/gtest.h>

#include <regex>

#include "recording_program.h"
#include "runtime/test_loop.h"
#include "services/app_prefs_manager.h"
#include "services/program_channels.h"
#include "support/debug_output_capture.h"

namespace kelvaro::ui {
namespace {

using engine::EncodableList;
using engine::EncodableMap;
using engine::EncodableValue;
using engine::MethodResponse;

// Asset root handed to attach; every expected icon path is this root followed by
// "\assets\tray_icons\" and a file name, so the expectations move with it.
constexpr char kAssets[] = "C:\\Kelvaro\\data\\engine_assets";
// Channel of the tray plug-in on the recording program; LastArgument looks calls up under it and
// journal entries begin with it.
constexpr char kTray[] = "kelvaro/tray";

std::string Text(const EncodableValue& map, const char* key) {
  const auto* m = map.As<EncodableMap>();
  if (m == nullptr || m->count(key) == 0) return "<none>";
  const std::string* text = m->at(key).As<std::string>();
  return text ? *text : "<not text>";
}

// A menu as the plug-in received it, one line an item: "label" (enabled), "(label)" (disabled),
// "---" for a separator, and "=key" after the label when the item carries one.
std::vector<std::string> MenuLines(const EncodableValue& argument) {
  std::vector<std::string> lines;
  // Expects a recorded setContextMenu argument: a map whose "items" is a list of maps; nothing
  // here is checked before dereferencing.
  for (const EncodableValue& item : *argument.As<EncodableMap>()->at("items").As<EncodableList>()) {
    const auto& map = *item.As<EncodableMap>();
    if (map.count("separator")) {
      lines.push_back("---");
      continue;
    }
    const std::string label = *map.at("label").As<std::string>();
    // Each item that is not a separator must carry "label", "key" and "enabled"; an empty key adds
    // no "=" part.
    const std::string key = *map.at("key").As<std::string>();
    // The status line is sent disabled with an empty key, so {label "● Conectado", enabled false,
    // key ""} becomes "(● Conectado)", while the quit item becomes "Salir=quit".
    std::string line = *map.at("enabled").As<bool>() ? label : "(" + label + ")";
    if (!key.empty()) line += "=" + key;
    lines.push_back(line);
  }
  return lines;
}

class TrayServiceTest : public ::testing::Test {
 protected:
  // Both singletons are reset before anything attaches, so no state from an earlier test leaks in;
  // the recording program writes each call into journal_ as "channel method".
  void SetUp() override {
    AppPrefsManager::resetForTesting();
    TrayService::resetForTesting();
    messenger_ = std::make_shared<test::RecordingProgram>(journal_);
    ProgramChannels::attach(messenger_);
    tray().attach(messenger_, kAssets);
    // Quitting calls this hook instead of ending the process, so "exit 0" lands in the same
    // journal after the channel calls and their order can be checked.
    tray().setProcessExit([this](int code) { journal_.push_back("exit " + std::to_string(code)); });
  }
  // Undoes SetUp: the tray is reset and the shared program channels are detached, so the next test
  // starts with neither.
  void TearDown() override {
    TrayService::resetForTesting();
    ProgramChannels::attach(nullptr);
    AppPrefsManager::resetForTesting();
  }
  // Every test goes through this one instance, which is why SetUp and the per-case loop reset it.
  static TrayService& tray() { return TrayService::instance(); }
  // Only the latest call counts: after several updates the tests check the menu and icon as they
  // stand now; with no call recorded the result is a null value.
  EncodableValue LastArgument(const std::string& method) const {
    const auto arguments = messenger_->Arguments(kTray, method);
    return arguments.empty() ? EncodableValue() : arguments.back();
  }

  TestLoop loop_;
  // Shared by the recording program and the exit hook, so channel calls and the exit appear in one
  // ordered list.
  std::vector<std::string> journal_;
  std::shared_ptr<test::RecordingProgram> messenger_;
};

TEST_F(TrayServiceTest, MenuAndIconForEachStatusAndLanguage) {
  struct Case {
    const char* language;
    const char* status;
    std::vector<std::string> menu;
    const char* icon;
  };
  // Each case gives the language stored before initialisation, the status sent after it, the whole
  // menu expected and the icon file; the last two cases cover an unknown status and an unknown
  // language.
  const std::vector<Case> cases = {
      {"es", "connected", {"(● Conectado)", "---", "Mostrar aplicación=show_app", "Ocultar aplicación=hide_app", "---", "Salir=quit"},
       "tray_icon_connected.ico"},
      {"es", "checking", {"(◐ Verificando)", "---", "Mostrar aplicación=show_app", "Ocultar aplicación=hide_app", "---", "Salir=quit"},
       "tray_icon_checking.ico"},
      {"eu", "disconnected", {"(○ Deskonektatuta)", "---", "Aplikazioa erakutsi=show_app", "Aplikazioa ezkutatu=hide_app", "---", "Irten=quit"},
       "tray_icon_disconnected.ico"},
      {"eu", "connected", {"(● Konektatuta)", "---", "Aplikazioa erakutsi=show_app", "Aplikazioa ezkutatu=hide_app", "---", "Irten=quit"},
       "tray_icon_connected.ico"},
      // A status nobody defined shows as disconnected; a language without labels in Spanish.
      {"eu", "expired", {"(○ Deskonektatuta)", "---", "Aplikazioa erakutsi=show_app", "Aplikazioa ezkutatu=hide_app", "---", "Irten=quit"},
       "tray_icon_disconnected.ico"},
      {"fr", "checking", {"(◐ Verificando)", "---", "Mostrar aplicación=show_app", "Ocultar aplicación=hide_app", "---", "Salir=quit"},
       "tray_icon_checking.ico"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.language) + " " + c.status);
    // A second initialize does nothing, so each case starts a fresh service and re-attaches it for
    // the stored language to take effect at creation.
    TrayService::resetForTesting();
    tray().attach(messenger_, kAssets);
    // The language is stored before initialize so that the very first menu is already built in it.
    loop_.RunToCompletion(AppPrefsManager::setIdioma(c.language));
    loop_.RunToCompletion(tray().initialize());
    ASSERT_TRUE(tray().initialized());
    // Each status update sends both a new menu and a new icon, so both are checked against the
    // latest call.
    loop_.RunToCompletion(tray().updateSessionStatus(c.status));
    EXPECT_EQ(MenuLines(LastArgument("setContextMenu")), c.menu);
    EXPECT_EQ(Text(LastArgument("setIcon"), "iconPath"), std::string(kAssets) + "\\assets\\tray_icons\\" + c.icon);
  }
  // The language follows without a status change.
  loop_.RunToCompletion(tray().updateLanguage("es"));
  // Index 5 is the sixth and last menu line, the quit entry.
  EXPECT_EQ(MenuLines(LastArgument("setContextMenu"))[5], "Salir=quit");
}

TEST_F(TrayServiceTest, StartsConnectedWithAStoredUserWhileTheIconStaysTheFirstOne) {
  // A stored ciudadano record is enough to make the tray start in the connected status.
  loop_.RunToCompletion(AppPrefsManager::saveUser({"Ane", "Etxeberria", "12345678Z", "ciudadano", ""}, false));
  loop_.RunToCompletion(tray().initialize());
  ASSERT_TRUE(tray().initialized());
  const EncodableValue create = LastArgument("create");
  // The create call uses the plain tray_icon.ico even though the status is connected; the status
  // icons come only with later updates.
  EXPECT_EQ(Text(create, "iconPath"), std::string(kAssets) + "\\assets\\tray_icons\\tray_icon.ico");
  EXPECT_EQ(Text(create, "tooltip"), "Kelvaro");
  EXPECT_EQ(Text(create, "title"), "<none>");
  // The id must have the layout of a version-1 UUID: lowercase hex groups of 8-4-4-4-12, the third
  // starting with 1 and the fourth with 8, 9, a or b.
  EXPECT_TRUE(std::regex_match(Text(create, "id"), std::regex("[0-9a-f]{8}-[0-9a-f]{4}-1[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
      << Text(create, "id");
  EXPECT_EQ(MenuLines(LastArgument("setContextMenu"))[0], "(● Conectado)");
  // No setIcon at start, only the menu reflects the connected status.
  EXPECT_TRUE(messenger_->Arguments(kTray, "setIcon").empty());
  // A second initialisation does nothing.
  loop_.RunToCompletion(tray().initialize());
  // Still one create call after the second initialize.
  EXPECT_EQ(messenger_->Arguments(kTray, "create").size(), 1u);
}

// Deleting a profile's record leaves the tray connected while the other profile has one.
TEST_F(TrayServiceTest, DeletingAUserRecordBringsTheStatusUpToDate) {
  loop_.RunToCompletion(AppPrefsManager::saveUser({"Ane", "Etxeberria", "12345678Z", "ciudadano", ""}, false));
  // One record per profile, so removing either one alone still leaves a user stored.
  loop_.RunToCompletion(AppPrefsManager::saveUser({"Ane", "Etxeberria", "12345678Z", "profesional", "B12345678"}, true));
  loop_.RunToCompletion(tray().initialize());
  ASSERT_EQ(tray().status(), "connected");

  loop_.RunToCompletion(AppPrefsManager::clearProfesionalUser());
  // The tray is not told directly; it must react to the preference change by itself, so the loop
  // settles before the status is read.
  loop_.Settle();
  EXPECT_EQ(tray().status(), "connected");
  loop_.RunToCompletion(AppPrefsManager::clearCiudadanoUser());
  loop_.Settle();
  // Only with both records gone does the status drop to disconnected.
  EXPECT_EQ(tray().status(), "disconnected");
  // No language was stored in this test, so the labels are Spanish.
  EXPECT_EQ(MenuLines(LastArgument("setContextMenu"))[0], "(○ Desconectado)");
  EXPECT_EQ(Text(LastArgument("setIcon"), "iconPath"),
            std::string(kAssets) + "\\assets\\tray_icons\\tray_icon_disconnected.ico");
}

TEST_F(TrayServiceTest, UpdatesAreIgnoredUntilInitialisationSucceeds) {
  // Captures the debug output so the printed initialisation error can be checked.
  kelvaro::test::DebugOutputCapture output;
  loop_.RunToCompletion(tray().updateSessionStatus("connected"));
  loop_.RunToCompletion(tray().updateLanguage("eu"));
  // Before initialize nothing reaches the plug-in: neither the status nor the language update
  // makes a call.
  EXPECT_TRUE(journal_.empty());

  // Scripts the plug-in's answer to create as a channel error, so initialisation fails.
  messenger_->Answer(kTray, "create", MethodResponse::Error("ICON_LOAD_FAILED", "no icon in tray_icon.ico"));
  loop_.RunToCompletion(tray().initialize());
  EXPECT_FALSE(tray().initialized());
  EXPECT_NE(output.All().find("Error initializing system tray: ChannelError: ICON_LOAD_FAILED"), std::string::npos)
      << output.All();
  // Clears create so that the checks below see only calls made after the failed initialisation.
  journal_.clear();
  loop_.RunToCompletion(tray().updateSessionStatus("connected"));
  loop_.RunToCompletion(tray().updateLanguage("eu"));
  loop_.RunToCompletion(tray().dispose());
  // After a failed initialisation, updates and dispose still send nothing.
  EXPECT_TRUE(journal_.empty());
  // The status channel handler is never registered when initialisation fails.
  EXPECT_FALSE(messenger_->HasHandler(kTrayStatusChannel));
}

// A failed icon change is printed and the menu still follows the status.
TEST_F(TrayServiceTest, AFailedIconChangeStillRebuildsTheMenu) {
  loop_.RunToCompletion(tray().initialize());
  // Only setIcon fails; the status and menu update must not stop at that error.
  messenger_->Answer(kTray, "setIcon", MethodResponse::Error("ICON_LOAD_FAILED", "no icon"));
  loop_.RunToCompletion(tray().updateSessionStatus("connected"));
  EXPECT_EQ(MenuLines(LastArgument("setContextMenu"))[0], "(● Conectado)");
  EXPECT_EQ(tray().status(), "connected");
}

TEST_F(TrayServiceTest, ClicksOpenTheMenuAndItsEntriesRunInOrder) {
  loop_.RunToCompletion(tray().initialize());
  journal_.clear();
  // Sends onTrayEvent as the plug-in would, with the "tray" id added, settles the loop so the
  // service's reaction runs, and reports whether the call was answered with success.
  auto event = [this](EncodableMap map) {
    map["id"] = "tray";
    const auto answer = messenger_->CallModule(kTray, "onTrayEvent", std::move(map));
    loop_.Settle();
    return answer && answer->IsSuccess();
  };
  EXPECT_TRUE(event({{"event", "click"}}));
  EXPECT_TRUE(event({{"event", "right-click"}}));
  EXPECT_TRUE(event({{"event", "double-click"}}));
  // Click and right-click each pop up the menu once; double-click sends nothing.
  EXPECT_EQ(journal_, (std::vector<std::string>{"kelvaro/tray popUpContextMenu", "kelvaro/tray popUpContextMenu"}));
  journal_.clear();

  // By position in the menu: the disabled status line and the separators do nothing.
  for (int index : {0, 1, 2, 3, 4}) EXPECT_TRUE(event({{"event", "menu-item"}, {"index", index}}));
  // Items at indices 2 and 3, showing and hiding the app, make calls; indices 0, 1 and 4 are the
  // status line and separators.
  EXPECT_EQ(journal_, (std::vector<std::string>{"kelvaro/tray showWindow", "kelvaro/tray hideWindow"}));
  journal_.clear();

  // Quitting clears the program's sessions, removes the icon, then ends the process.
  EXPECT_TRUE(event({{"event", "menu-item"}, {"index", 5}}));
  // The order matters: the sessions are cleared before the tray icon is destroyed, and the exit
  // comes last with code 0.
  EXPECT_EQ(journal_, (std::vector<std::string>{"com.veltra.native_bridge clearOAuthSession", "kelvaro/tray destroy", "exit 0"}));
  // Destroying the icon leaves the service uninitialised.
  EXPECT_FALSE(tray().initialized());
}

TEST_F(TrayServiceTest, QuittingGoesOnWhenTheProgramCannotClearTheSessions) {
  loop_.RunToCompletion(tray().initialize());
  // The program answers clearOAuthSession as not implemented, and quitting must still go through.
  messenger_->Answer("com.veltra.native_bridge", "clearOAuthSession", MethodResponse::NotImplemented());
  journal_.clear();
  messenger_->CallModule(kTray, "onTrayEvent", EncodableMap{{"event", "menu-item"}, {"index", 5}, {"id", "tray"}});
  loop_.Settle();
  EXPECT_EQ(journal_, (std::vector<std::string>{"com.veltra.native_bridge clearOAuthSession", "kelvaro/tray destroy", "exit 0"}));
}

TEST_F(TrayServiceTest, StatusChannelUpdatesTheStatusAndAnswersEveryCall) {
  loop_.RunToCompletion(tray().initialize());
  // The status channel takes the new status as a bare text argument.
  const auto update = messenger_->CallModule(kTrayStatusChannel, "updateStatus", "checking");
  ASSERT_TRUE(update && update->IsSuccess());
  // The call is answered with null at once; the status change itself runs when the loop settles.
  EXPECT_TRUE(update->value.IsNull());
  loop_.Settle();
  EXPECT_EQ(tray().status(), "checking");
  // The status update from the channel also sends the matching icon.
  EXPECT_EQ(Text(LastArgument("setIcon"), "iconPath"), std::string(kAssets) + "\\assets\\tray_icons\\tray_icon_checking.ico");

  journal_.clear();
  // A non-text argument for updateStatus and an unknown method are both answered with null success
  // but change nothing.
  for (const auto& [method, argument] : std::vector<std::pair<std::string, EncodableValue>>{
           {"updateStatus", 7}, {"somethingElse", "connected"}}) {
    const auto answer = messenger_->CallModule(kTrayStatusChannel, method, argument);
    ASSERT_TRUE(answer && answer->IsSuccess()) << method;
    EXPECT_TRUE(answer->value.IsNull());
  }
  loop_.Settle();
  // Neither call sent anything to the plug-in, and the status stays where the earlier call left
  // it.
  EXPECT_TRUE(journal_.empty());
  EXPECT_EQ(tray().status(), "checking");
}

}  // namespace
}  // namespace kelvaro::ui
