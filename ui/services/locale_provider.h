#pragma once
// The language the user interface is shown in, and what a change of it reaches, in this order:
// the stored preference, the translations on screen, the window title, the program's stored
// language, the tray menu, then the listeners. Made once, when a language selector or the
// settings page first needs it. Loop thread only.

#include <functional>
#include <map>
#include <string>

#include "i18n/locale.h"
#include "runtime/task.h"

namespace kelvaro::ui {

// Where the screens' translations come from: the translation root of the application tree.
class LocaleContext {
 public:
  virtual ~LocaleContext() = default;
  virtual const Locale& locale() const = 0;
  // Switches the translations; every screen is built again with the new texts.
  virtual void setLocale(const Locale& locale) = 0;
};

class LocaleProvider {
 public:
  using Listener = std::function<void()>;

  // The stored language; then, without waiting, the window title for it and the program's
  // stored language.
  LocaleProvider();
  LocaleProvider(const LocaleProvider&) = delete;
  LocaleProvider& operator=(const LocaleProvider&) = delete;

  const std::string& locale() const { return locale_; }

  // Nothing happens for the current language. Failures of the program's calls are printed by
  // the clients and do not undo the change; nor does a preferences file that refuses the
  // write: the language then holds for this run and the failure is printed.
  Task<void> setLocale(std::string language, LocaleContext& context);

  // Told after every change. Returns the id for removeListener.
  int addListener(Listener listener);
  void removeListener(int id);

 private:
  std::string locale_;
  std::map<int, Listener> listeners_;
  int next_listener_ = 1;
};

}  // namespace kelvaro::ui
