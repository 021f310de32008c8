#pragma once
// The one access point to the user interface's local data: the four preferences and the user
// record of each profile. Reads answer at once from memory (the defaults until init has read
// the file); writes end when the file has been written. User records go to the box "userBox"
// while it is usable and to a map in memory otherwise (see StorageHealthService).
// Process-wide; loop thread only.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "models/api_user.h"
#include "runtime/task.h"

namespace kelvaro::ui {

class AppPrefsManager {
 public:
  AppPrefsManager() = delete;

  // "%APPDATA%\Veltra\Kelvaro\preferences.json".
  static std::filesystem::path DefaultPreferencesFile();

  static Task<void> init(std::filesystem::path file = DefaultPreferencesFile());

  static std::string getIdioma();  // "es" by default
  static Task<void> setIdioma(std::string idioma);
  static bool isBienvenidaMostrada();  // false by default
  static Task<void> setBienvenidaMostrada(bool mostrada);
  static bool isPerfilCiudadanoActivo();  // true by default
  static Task<void> setPerfilCiudadanoActivo(bool activo);
  static bool isPerfilProfesionalActivo();  // true by default
  static Task<void> setPerfilProfesionalActivio(bool activo);

  // Stores under "profesional_user" or "ciudadano_user"; answers what is then stored.
  static Task<std::optional<ApiUser>> saveUser(ApiUser user, bool isProfessional);
  static std::optional<ApiUser> getCiudadanoUser();
  static std::optional<ApiUser> getProfesionalUser();
  // Then bring the tray's status up to date, in the background.
  static Task<void> clearCiudadanoUser();
  static Task<void> clearProfesionalUser();
  // Clears everything but the language and the welcome banner's flag.
  static Task<void> clearAll();

  // How the tray service receives its session status ("connected", "disconnected").
  static void setTrayStatusUpdater(std::function<Task<void>(std::string status)> update);

  // For tests: defaults, no file, no records in memory, no tray.
  static void resetForTesting();
};

}  // namespace kelvaro::ui
