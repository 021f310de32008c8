#include "services/locale_provider.h"

#include <vector>

#include "services/app_prefs_manager.h"
#include "services/native_bridge_service.h"
#include "services/tray_service.h"

namespace kelvaro::ui {
namespace {

Task<void> AnnounceLanguage(std::string language) {
  co_await NativeBridgeService::setWindowTitle(std::string(WindowTitleForLanguage(language)));
}

Task<void> SendNativeLocale(std::string language) { co_await NativeBridgeService::setNativeLocale(language); }

}  // namespace

LocaleProvider::LocaleProvider() : locale_(AppPrefsManager::getIdioma()) {
  RunDetached(AnnounceLanguage(locale_), "LocaleProvider");
  RunDetached(SendNativeLocale(locale_), "LocaleProvider");
}

Task<void> LocaleProvider::setLocale(std::string language, LocaleContext& context) {
  if (language == locale_) co_return;
  locale_ = language;
  co_await AppPrefsManager::setIdioma(language);
  context.setLocale(LocaleForLanguage(language));
  co_await NativeBridgeService::setWindowTitle(std::string(WindowTitleForLanguage(language)));
  co_await NativeBridgeService::setNativeLocale(language);
  co_await TrayService::instance().updateLanguage(language);
  // A listener may remove itself (or another) while being told.
  std::vector<Listener> listeners;
  for (const auto& [id, listener] : listeners_) listeners.push_back(listener);
  for (const Listener& listener : listeners) listener();
}

int LocaleProvider::addListener(Listener listener) {
  const int id = next_listener_++;
  listeners_[id] = std::move(listener);
  return id;
}

void LocaleProvider::removeListener(int id) { listeners_.erase(id); }

}  // namespace kelvaro::ui
