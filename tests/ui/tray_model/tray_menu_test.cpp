// The tray icon's menu and icon file for every status and language the service can be given.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tray_model/tray_menu.h"

namespace kelvaro::ui {
namespace {

// Builds the expected menu in the one shape every case shares: a disabled status line, a
// separator, show, hide, another separator, then quit. Only the four labels change from case to
// case.
std::vector<TrayMenuItem> Menu(const std::string& status_line, const std::string& show, const std::string& hide,
                               const std::string& quit) {
  // One separator value is used for both separator rows, so each row compares equal to whatever
  // TraySeparator() returns.
  const TrayMenuItem separator = TraySeparator();
  return {{.label = status_line, .enabled = false},
          separator,
          {.label = show, .enabled = true, .command = TrayCommand::kShowApp},
          {.label = hide, .enabled = true, .command = TrayCommand::kHideApp},
          separator,
          {.label = quit, .enabled = true, .command = TrayCommand::kQuit}};
}

// Turns a menu into one line for the failure message, for example "● Conectado (disabled) | ---- |
// Mostrar aplicación | ...". A mismatch then shows the whole menu that was built.
std::string Describe(const std::vector<TrayMenuItem>& menu) {
  std::string text;
  for (const TrayMenuItem& item : menu) {
    // A separator prints as "----" whatever its label is. Any other item gets " (disabled)" after
    // its label when it is not enabled.
    text += item.separator ? "----" : item.label + (item.enabled ? "" : " (disabled)");
    text += " | ";
  }
  return text;
}

TEST(TrayMenuTest, MenuPerStatusAndLanguage) {
  struct Case {
    const char* status;
    const char* language;
    const char* status_line;
    // Picks the Basque or the Spanish label set in the loop. The status line is given on its own
    // because it depends on the status, not only on the language.
    bool basque;
  };
  // Status and language must match exactly. "Connected" and "EU" differ only in letter case, yet
  // they fall back just as unknown values do.
  const Case cases[] = {
      {"connected", "es", "● Conectado", false},
      {"checking", "es", "◐ Verificando", false},
      {"disconnected", "es", "○ Desconectado", false},
      {"connected", "eu", "● Konektatuta", true},
      {"checking", "eu", "◐ Egiaztatzen", true},
      {"disconnected", "eu", "○ Deskonektatuta", true},
      // An unknown status reads as disconnected.
      {"expired", "eu", "○ Deskonektatuta", true},
      {"", "es", "○ Desconectado", false},
      {"Connected", "es", "○ Desconectado", false},
      // A language without a table of its own gets the Spanish labels.
      {"connected", "fr", "● Conectado", false},
      {"checking", "EU", "◐ Verificando", false},
      {"connected", "", "● Conectado", false},
  };
  for (const Case& c : cases) {
    // All cases share one assertion, so the trace names the status and language of the case that
    // failed.
    SCOPED_TRACE(std::string(c.status) + " / " + c.language);
    const auto expected = c.basque ? Menu(c.status_line, "Aplikazioa erakutsi", "Aplikazioa ezkutatu", "Irten")
                                   : Menu(c.status_line, "Mostrar aplicación", "Ocultar aplicación", "Salir");
    const auto menu = BuildTrayMenu(c.status, c.language);
    EXPECT_EQ(menu, expected) << Describe(menu);
  }
}

// Icons follow the same fallback as the status line: any status other than connected or checking,
// empty included, gets the disconnected icon.
TEST(TrayMenuTest, IconFilePerStatus) {
  struct Case {
    const char* status;
    const char* icon;
  };
  const Case cases[] = {{"connected", "tray_icon_connected.ico"},
                        {"checking", "tray_icon_checking.ico"},
                        {"disconnected", "tray_icon_disconnected.ico"},
                        {"expired", "tray_icon_disconnected.ico"},
                        {"", "tray_icon_disconnected.ico"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    EXPECT_EQ(TrayIconFileForStatus(c.status), c.icon);
  }
}

}  // namespace
}  // namespace kelvaro::ui
