#include "services/locale_provider.h"

#include <exception>
#include <vector>

#include "runtime/diagnostic_print.h"
#include "runtime/errors.h"
#include "services/app_prefs_manager.h"
#include "services/native_bridge_service.h"
#include "services/tray_service.h"

namespace kelvaro::ui {
namespace {

Task<void> AnnounceLanguage(std::string language) {
  Task<bool> title = NativeBridgeService::setWindowTitle(std::string(WindowTitleForLanguage(language)));
  co_await title;
}

Task<void> SendNativeLocale(std::string language) {
  Task<bool> sent = NativeBridgeService::setNativeLocale(language);
  co_await sent;
}

}  // namespace

LocaleProvider::LocaleProvider() : locale_(AppPrefsManager::getIdioma()) {
  RunDetached(AnnounceLanguage(locale_), "LocaleProvider");
  RunDetached(SendNativeLocale(locale_), "LocaleProvider");
}

Task<void> LocaleProvider::setLocale(std::string language, LocaleContext& context) {
  if (language == locale_) co_return;
  locale_ = language;
  // Each call is a statement of its own before it is awaited: GCC 12 mishandles temporaries
  // that live in a co_await expression.
  std::exception_ptr not_stored;
  try {
    Task<void> stored = AppPrefsManager::setIdioma(language);
    co_await stored;
  } catch (...) {
    not_stored = std::current_exception();
  }
  // A file that refuses the write must not leave the screens, the title, the program and the
  // tray behind the language just chosen: the preferences keep it in memory for this run, so
  // everything follows it, and the next change tries the file again.
  if (not_stored) {
    Print("[LocaleProvider] No se pudo guardar el idioma " + language +
          " (vale solo para esta sesión): " + DescribeError(not_stored));
  }
  context.setLocale(LocaleForLanguage(language));
  Task<bool> title = NativeBridgeService::setWindowTitle(std::string(WindowTitleForLanguage(language)));
  co_await title;
  Task<bool> native = NativeBridgeService::setNativeLocale(language);
  co_await native;
  Task<void> tray = TrayService::instance().updateLanguage(language);
  co_await tray;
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
