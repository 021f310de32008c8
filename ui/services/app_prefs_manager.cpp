/*
 * All static methods share one State holding the preferences store, a fallback map of user records
 * by key and the tray callback. User records are read and written through the record box when it
 * is available. When storage is degraded, the box is missing or it throws, they use the map
 * instead, and a box failure marks storage degraded. Clearing a profile's record starts a tray
 * update from the other profile's record without awaiting it.
 */
#include "services/app_prefs_manager.h"

#include <map>

#include "runtime/diagnostic_print.h"
#include "runtime/errors.h"
#include "services/known_folders.h"
#include "services/preferences_store.h"
#include "services/record_store_bootstrap.h"
#include "services/storage_health_service.h"

namespace kelvaro::ui {
namespace {

// These names are the keys in the preferences file and the record box; renaming one leaves values
// stored under the old name unread.
constexpr char kIdioma[] = "selected_language";
constexpr char kBienvenida[] = "bienvenida_mostrada";
constexpr char kPerfilCiudadano[] = "perfil_ciudadano_activo";
constexpr char kPerfilProfesional[] = "perfil_profesional_activo";
constexpr char kCiudadanoUser[] = "ciudadano_user";
constexpr char kProfesionalUser[] = "profesional_user";

struct State {
  PreferencesStore prefs;
  std::map<std::string, ApiUser> memory_store;
  std::function<Task<void>(std::string)> tray;
};
State* g_state = new State();  // lives for the process, like the loop's pending work on it

// Null while storage is degraded or no record store exists; callers then use the memory map.
RecordBox* AvailableBox() {
  if (StorageHealthService::isDegraded()) return nullptr;
  RecordStore* store = RecordStoreBootstrap::store();
  return store != nullptr ? store->box(kUserBox) : nullptr;
}

std::optional<ApiUser> ReadUser(const std::string& key) {
  if (RecordBox* box = AvailableBox()) {
    try {
      return box->get<ApiUserAdapter>(key);
    } catch (...) {
      // A failing box read is reported, and the lookup falls through to the memory map instead of
      // throwing.
      StorageHealthService::markDegraded(std::current_exception());
    }
  }
  const auto it = g_state->memory_store.find(key);
  if (it == g_state->memory_store.end()) return std::nullopt;
  return it->second;
}

// A failed put marks storage degraded, and the record goes to the memory map instead, so a storage
// failure does not fail the write.
Task<void> WriteUser(std::string key, ApiUser user) {
  if (RecordBox* box = AvailableBox()) {
    std::exception_ptr failure;
    try {
      co_await box->put<ApiUserAdapter>(key, user);
      co_return;
    } catch (...) {
      failure = std::current_exception();
    }
    StorageHealthService::markDegraded(failure);
  }
  g_state->memory_store[key] = std::move(user);
}

Task<void> DeleteUser(std::string key) {
  // The memory copy is erased first and unconditionally, so a record kept there while degraded is
  // gone even if the box removal then fails.
  g_state->memory_store.erase(key);
  if (RecordBox* box = AvailableBox()) {
    std::exception_ptr failure;
    try {
      co_await box->remove(key);
    } catch (...) {
      failure = std::current_exception();
    }
    if (failure) StorageHealthService::markDegraded(failure);
  }
}

// The tray update is started and not awaited. A synchronous throw from the updater becomes a
// failed task, so both kinds of failure end in the same printed line and neither reaches the
// caller.
void UpdateTray(std::string status) {
  if (!g_state->tray) return;
  Task<void> update;
  try {
    update = g_state->tray(std::move(status));
  } catch (...) {
    update = Failed(std::current_exception());
  }
  update.OnSettled([](const Task<void>& done) {
    if (done.failed()) Print("[prefs] No se pudo actualizar la bandeja del sistema: " + DescribeError(done.error()));
  });
}

// The tray follows whether the other profile still has a record.
void UpdateTrayAfterDeleting(const char* other_key) {
  // Example: clearing the citizen record while a professional record still reads back sends
  // "connected"; with neither record, it sends "disconnected".
  UpdateTray(ReadUser(other_key) ? "connected" : "disconnected");
}

std::optional<ApiUser> ReportFound(const char* what, std::optional<ApiUser> user) {
  Print(std::string("[prefs] ") + what + (user ? " user record found" : " user record not found"));
  return user;
}

}  // namespace

std::filesystem::path AppPrefsManager::DefaultPreferencesFile() {
  const auto folder = ApplicationSupportFolder();
  // The path is empty when the application folder is unknown, and init then rejects it.
  return folder.empty() ? std::filesystem::path() : folder / L"preferences.json";
}

Task<void> AppPrefsManager::init(std::filesystem::path file) {
  if (file.empty()) throw UiError::FileSystem("No folder for the preferences");
  co_await g_state->prefs.open(std::move(file));
}

std::string AppPrefsManager::getIdioma() { return g_state->prefs.getString(kIdioma).value_or("es"); }
Task<void> AppPrefsManager::setIdioma(std::string idioma) { return g_state->prefs.setString(kIdioma, idioma); }
bool AppPrefsManager::isBienvenidaMostrada() { return g_state->prefs.getBool(kBienvenida).value_or(false); }
Task<void> AppPrefsManager::setBienvenidaMostrada(bool mostrada) { return g_state->prefs.setBool(kBienvenida, mostrada); }
bool AppPrefsManager::isPerfilCiudadanoActivo() { return g_state->prefs.getBool(kPerfilCiudadano).value_or(true); }
Task<void> AppPrefsManager::setPerfilCiudadanoActivo(bool activo) {
  return g_state->prefs.setBool(kPerfilCiudadano, activo);
}
bool AppPrefsManager::isPerfilProfesionalActivo() { return g_state->prefs.getBool(kPerfilProfesional).value_or(true); }
Task<void> AppPrefsManager::setPerfilProfesionalActivio(bool activo) {
  return g_state->prefs.setBool(kPerfilProfesional, activo);
}

Task<std::optional<ApiUser>> AppPrefsManager::saveUser(ApiUser user, bool isProfessional) {
  const std::string key = isProfessional ? kProfesionalUser : kCiudadanoUser;
  co_await WriteUser(key, std::move(user));
  // The record is read back rather than echoed, so the answer reflects wherever WriteUser put it,
  // box or memory.
  co_return ReadUser(key);
}

std::optional<ApiUser> AppPrefsManager::getCiudadanoUser() { return ReportFound("Citizen", ReadUser(kCiudadanoUser)); }

std::optional<ApiUser> AppPrefsManager::getProfesionalUser() {
  return ReportFound("Professional", ReadUser(kProfesionalUser));
}

Task<void> AppPrefsManager::clearCiudadanoUser() {
  co_await DeleteUser(kCiudadanoUser);
  UpdateTrayAfterDeleting(kProfesionalUser);
}

Task<void> AppPrefsManager::clearProfesionalUser() {
  co_await DeleteUser(kProfesionalUser);
  UpdateTrayAfterDeleting(kCiudadanoUser);
}

Task<void> AppPrefsManager::clearAll() {
  // These are read before the wipe because clearing the preferences erases them too, and they are
  // written back afterwards.
  const std::string idioma = getIdioma();
  const bool bienvenida = isBienvenidaMostrada();
  co_await g_state->prefs.clear();
  co_await DeleteUser(kCiudadanoUser);
  co_await DeleteUser(kProfesionalUser);
  co_await g_state->prefs.setString(kIdioma, idioma);
  co_await g_state->prefs.setBool(kBienvenida, bienvenida);
  UpdateTray("disconnected");
}

void AppPrefsManager::setTrayStatusUpdater(std::function<Task<void>(std::string status)> update) {
  g_state->tray = std::move(update);
}

// This drops the tray callback and the memory records and replaces the preferences with a fresh,
// unopened store.
void AppPrefsManager::resetForTesting() {
  delete g_state;
  g_state = new State();
}

}  // namespace kelvaro::ui
