/*
 * Builds the tray's menu entries, status line and icon file name from a status text and a
 * language, looking labels up in a fixed six-entry table.
 */
#include "tray_model/tray_menu.h"

#include <array>

namespace kelvaro::ui {
namespace {

struct Label {
  std::string_view key;
  std::string_view spanish;
  std::string_view basque;
};

constexpr std::array<Label, 6> kLabels{{
    {"show_app", "Mostrar aplicación", "Aplikazioa erakutsi"},
    {"hide_app", "Ocultar aplicación", "Aplikazioa ezkutatu"},
    {"quit", "Salir", "Irten"},
    {"connected", "Conectado", "Konektatuta"},
    {"disconnected", "Desconectado", "Deskonektatuta"},
    {"checking", "Verificando", "Egiaztatzen"},
}};

// Any status other than connected or checking shows the disconnected label.
std::string StatusLine(std::string_view status, std::string_view language) {
  if (status == kTrayConnected) return "● " + std::string(TrayLabel("connected", language));
  if (status == kTrayChecking) return "◐ " + std::string(TrayLabel("checking", language));
  return "○ " + std::string(TrayLabel("disconnected", language));
}

TrayMenuItem Entry(std::string_view key, std::string_view language, TrayCommand command) {
  return {.label = std::string(TrayLabel(key, language)), .enabled = true, .command = command};
}

}  // namespace

std::string_view TrayLabel(std::string_view key, std::string_view language) {
  // This is a linear search of the table; the returned view points into the static table, so it
  // stays valid after the call.
  for (const Label& label : kLabels) {
    if (label.key == key) return language == "eu" ? label.basque : label.spanish;
  }
  return {};
}

std::vector<TrayMenuItem> BuildTrayMenu(std::string_view status, std::string_view language) {
  const TrayMenuItem separator = TraySeparator();
  // The positions are fixed: 0 status line, 1 separator, 2 show, 3 hide, 4 separator, 5 quit. The
  // service maps the plug-in's reported index onto this order.
  return {
      {.label = StatusLine(status, language), .enabled = false},
      separator,
      Entry("show_app", language, TrayCommand::kShowApp),
      Entry("hide_app", language, TrayCommand::kHideApp),
      separator,
      Entry("quit", language, TrayCommand::kQuit),
  };
}

std::string_view TrayIconFileForStatus(std::string_view status) {
  if (status == kTrayConnected) return "tray_icon_connected.ico";
  if (status == kTrayChecking) return "tray_icon_checking.ico";
  return "tray_icon_disconnected.ico";
}

}  // namespace kelvaro::ui
