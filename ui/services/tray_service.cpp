/*
 * Keeps one notification-area icon in step with the session status and the stored language by
 * sending method calls over the tray plug-in's channel. attach must come first to supply the
 * channel and the asset folder. initialize then creates the icon, sends the first menu, installs
 * handlers for plug-in events and status messages, and registers a status updater with the
 * preferences. Status and language changes rebuild the menu from the tray model, and menu_ keeps
 * the last accepted copy so the plug-in's menu-item index maps back to a command.
 */
#include "services/tray_service.h"

#include <windows.h>

#include <cstdio>
#include <random>

#include "runtime/channel_call.h"
#include "runtime/diagnostic_print.h"
#include "runtime/errors.h"
#include "runtime/loop.h"
#include "services/app_prefs_manager.h"
#include "services/native_bridge_service.h"
#include "tray/tray_plugin.h"

namespace kelvaro::ui {
namespace {

using engine::EncodableList;
using engine::EncodableMap;
using engine::EncodableValue;

// A time-based identifier in the usual 8-4-4-4-12 form: the 100 ns intervals since 1582 as in a
// version 1 identifier, with a random clock sequence and node, so two starts never share one.
std::string TimeBasedIdentifier(WallTime now) {
  constexpr std::uint64_t kGregorianOffset = 0x01B21DD213814000ULL;  // 1582-10-15 to 1970-01-01
  const auto since_epoch = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
  // Nanoseconds are cut to 100 ns ticks before the offset is added; the result is then split into
  // the low 32 bits, the middle 16 bits, and the top 12 bits with 0x1000 setting the version
  // nibble to 1.
  const std::uint64_t ticks = static_cast<std::uint64_t>(since_epoch / 100) + kGregorianOffset;
  static std::mt19937_64 random{std::random_device{}()};
  const std::uint64_t node = random() & 0xFFFFFFFFFFFFULL;
  // The clock sequence takes 14 random bits with the top bit set as the variant marker; node keeps
  // 48 random bits for the last 12 hex digits.
  const unsigned clock_sequence = static_cast<unsigned>((random() & 0x3FFF) | 0x8000);
  char text[40];
  std::snprintf(text, sizeof text, "%08x-%04x-%04x-%04x-%012llx", static_cast<unsigned>(ticks & 0xFFFFFFFF),
                static_cast<unsigned>((ticks >> 32) & 0xFFFF), static_cast<unsigned>(((ticks >> 48) & 0x0FFF) | 0x1000),
                clock_sequence, static_cast<unsigned long long>(node));
  return text;
}

const char* CommandKey(TrayCommand command) {
  switch (command) {
    case TrayCommand::kShowApp:
      return "show_app";
    case TrayCommand::kHideApp:
      return "hide_app";
    case TrayCommand::kQuit:
      return "quit";
    case TrayCommand::kNone:
      break;
  }
  return "";
}

EncodableList MenuArgument(const std::vector<TrayMenuItem>& menu) {
  EncodableList items;
  // The list keeps the menu's order, so an index the plug-in reports points at the same entry of
  // menu_; separators carry only their flag.
  for (const TrayMenuItem& item : menu) {
    if (item.separator) {
      items.push_back(EncodableMap{{"separator", true}});
    } else {
      items.push_back(EncodableMap{{"label", item.label}, {"enabled", item.enabled}, {"key", CommandKey(item.command)}});
    }
  }
  return items;
}

// Returns null when the value is not a map, the member is missing, or the member is not a string;
// _onTrayEvent relies on a non-null result meaning the value is a map.
const std::string* Member(const EncodableValue& value, const char* name) {
  const auto* map = value.As<EncodableMap>();
  if (map == nullptr) return nullptr;
  const auto it = map->find(name);
  return it == map->end() ? nullptr : it->second.As<std::string>();
}

void EndProcess(int exit_code) { ExitProcess(static_cast<UINT>(exit_code)); }

}  // namespace

TrayService& TrayService::instance() {
  // The instance is allocated once and not deleted, so the this captured by the channel handlers
  // and by the preferences' updater stays valid until the process ends.
  static TrayService* service = new TrayService();
  return *service;
}

TrayService::TrayService() : exit_(&EndProcess) {}

void TrayService::resetForTesting() {
  TrayService& service = instance();
  service.attach(nullptr, "");
  service.exit_ = &EndProcess;
  service.initialized_ = false;
  service.status_ = std::string(kTrayDisconnected);
  service.language_ = "es";
  service.menu_.clear();
}

void TrayService::attach(std::shared_ptr<engine::Messenger> messenger, std::string asset_folder) {
  // Both channels are dropped before the messenger is replaced. Only the tray channel is made
  // here; the status channel waits for initialize.
  status_channel_.reset();
  tray_channel_.reset();
  messenger_ = std::move(messenger);
  asset_folder_ = std::move(asset_folder);
  if (messenger_) tray_channel_ = std::make_unique<engine::MethodChannel>(messenger_, tray::kTrayChannel);
}

std::string TrayService::IconPath(std::string_view file) const {
  // With asset folder C:\app\data and file tray_icon.ico, this gives
  // C:\app\data\assets\tray_icons\tray_icon.ico.
  return asset_folder_ + "\\" + std::string(kTrayIconFolder) + "\\" + std::string(file);
}

Task<void> TrayService::initialize() {
  // A second call after success does nothing; after a failure initialized_ stays false, so a later
  // call starts over.
  if (initialized_) co_return;
  try {
    if (!tray_channel_) throw UiError::State("the tray plug-in's channel is not attached");
    language_ = AppPrefsManager::getIdioma();
    EncodableMap icon;
    icon["id"] = TimeBasedIdentifier(Loop::Current().Now());
    icon["iconPath"] = IconPath(kTrayInitialIconFile);
    icon["tooltip"] = std::string(kTrayTooltip);
    Task<EncodableValue> created = InvokeMethod(*tray_channel_, "create", std::move(icon));
    co_await created;
    // The picture stays the initial one until the first status update.
    const bool has_user = AppPrefsManager::getCiudadanoUser() || AppPrefsManager::getProfesionalUser();
    status_ = std::string(has_user ? kTrayConnected : kTrayDisconnected);
    co_await _buildMenu();
    tray_channel_->SetMethodCallHandler([this](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> reply) {
      if (call.method == "onTrayEvent") _onTrayEvent(call.argument);
      reply->Success();
    });
    _installStatusListener();
    // Deleting a user record (unlinking, deactivating) brings the status up to date from now on.
    AppPrefsManager::setTrayStatusUpdater([this](std::string status) { return updateSessionStatus(std::move(status)); });
    // This is set last, so updates arriving during the awaits above are ignored.
    initialized_ = true;
  } catch (...) {
    Print("Error initializing system tray: " + DescribeError(std::current_exception()));
  }
}

void TrayService::_installStatusListener() {
  status_channel_ = std::make_unique<engine::MethodChannel>(messenger_, kTrayStatusChannel);
  status_channel_->SetMethodCallHandler([this](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> reply) {
    if (call.method == "updateStatus") {
      if (const std::string* status = call.argument.As<std::string>()) {
        Print("[Tray] updateStatus recibido: " + *status);
        // The task is detached because the handler replies at once, before the icon and menu
        // updates finish.
        RunDetached(updateSessionStatus(*status), "Tray");
      }
    }
    reply->Success();
  });
}

Task<void> TrayService::updateSessionStatus(std::string status) {
  if (!initialized_) {
    Print("[Tray] Bandeja no inicializada: se ignora el estado " + status);
    co_return;
  }
  Print("[Tray] Estado de sesión: " + status_ + " -> " + status);
  // The status is stored before the plug-in calls, so the menu below uses it even if the icon
  // change fails; each step has its own catch, so one failure does not stop the other.
  status_ = status;
  try {
    EncodableMap icon;
    icon["iconPath"] = IconPath(TrayIconFileForStatus(status));
    Task<EncodableValue> changed = InvokeMethod(*tray_channel_, "setIcon", std::move(icon));
    co_await changed;
  } catch (...) {
    Print("[Tray] Error al cambiar el icono: " + DescribeError(std::current_exception()));
  }
  try {
    co_await _buildMenu();
  } catch (...) {
    Print("[Tray] Error al actualizar el menú: " + DescribeError(std::current_exception()));
  }
}

Task<void> TrayService::updateLanguage(std::string language) {
  if (!initialized_) co_return;
  language_ = std::move(language);
  try {
    co_await _buildMenu();
  } catch (...) {
    Print("[Tray] Error al actualizar el menú: " + DescribeError(std::current_exception()));
  }
}

Task<void> TrayService::_buildMenu() {
  std::vector<TrayMenuItem> menu = BuildTrayMenu(status_, language_);
  EncodableMap argument;
  argument["items"] = MenuArgument(menu);
  Task<EncodableValue> set = InvokeMethod(*tray_channel_, "setContextMenu", std::move(argument));
  // menu_ is replaced only after the plug-in accepts the menu; when the call throws, the old menu_
  // stays and the failure goes to the caller.
  co_await set;
  menu_ = std::move(menu);
}

void TrayService::_onTrayEvent(const EncodableValue& event) {
  const std::string* name = Member(event, "event");
  if (name == nullptr) return;
  if (*name == "click" || *name == "right-click") {
    RunDetached(_popUp(), "Tray");
    return;
  }
  if (*name != "menu-item") return;
  // map is not null here, because Member only returns a name for a map.
  const auto* map = event.As<EncodableMap>();
  const auto it = map->find("index");
  const std::int32_t* index = it == map->end() ? nullptr : it->second.As<std::int32_t>();
  // For example, index 2 of the menu from BuildTrayMenu is show_app and gives kShowApp; index 0,
  // the disabled status line, and the separators at 1 and 4 are dropped by the check below.
  if (index == nullptr || *index < 0 || static_cast<std::size_t>(*index) >= menu_.size()) return;
  const TrayMenuItem& item = menu_[*index];
  if (item.separator || !item.enabled) return;
  RunDetached(_run(item.command), "Tray");
}

Task<void> TrayService::_popUp() {
  // The plug-in answers once the menu has closed; a chosen entry arrives before as an event.
  Task<EncodableValue> shown = InvokeMethod(*tray_channel_, "popUpContextMenu");
  co_await shown;
}

Task<void> TrayService::_run(TrayCommand command) {
  switch (command) {
    case TrayCommand::kShowApp: {
      Task<EncodableValue> shown = InvokeMethod(*tray_channel_, "showWindow");
      co_await shown;
      break;
    }
    case TrayCommand::kHideApp: {
      Task<EncodableValue> hidden = InvokeMethod(*tray_channel_, "hideWindow");
      co_await hidden;
      break;
    }
    case TrayCommand::kQuit:
      co_await _quit();
      break;
    case TrayCommand::kNone:
      break;
  }
}

Task<void> TrayService::_quit() {
  Print("[Tray] Cerrando la aplicación...");
  // The icon is removed before exit_ runs, since the default exit ends the process and does not
  // return.
  co_await NativeBridgeService::clearOAuthSession();
  co_await dispose();
  exit_(0);
}

Task<void> TrayService::dispose() {
  if (!initialized_) co_return;
  try {
    Task<EncodableValue> destroyed = InvokeMethod(*tray_channel_, "destroy");
    co_await destroyed;
  } catch (...) {
    Print("[Tray] Error al quitar el icono: " + DescribeError(std::current_exception()));
  }
  // The flag is cleared even when destroy fails, so later updates are ignored and initialize would
  // create the icon again.
  initialized_ = false;
}

}  // namespace kelvaro::ui
