// The environment of the browser layer: the profile of a user-data folder, and the browsers
// (controllers with their views) made on it, each answered through the message loop.
#include <windows.h>

#include <memory>
#include <utility>

#include "browser/browser.h"
#include "browser/browser_profile.h"
#include "browser/browser_view.h"
#include "browser/main_thread_dispatcher.h"
#include "browser/test_hooks.h"

namespace kelvaro::browser {
namespace {

class EnvironmentImpl final : public Environment, public std::enable_shared_from_this<EnvironmentImpl> {
 public:
  explicit EnvironmentImpl(std::shared_ptr<BrowserProfile> profile) : profile_(std::move(profile)) {}

  HRESULT CreateController(HWND parent, std::function<void(HRESULT, std::shared_ptr<Controller>)> completed) override {
    // Holding self keeps the environment alive until the posted task runs, even if the caller
    // drops it first; shared_from_this works because CreateEnvironment makes it with make_shared.
    auto self = shared_from_this();
    const bool posted = PostToMainThread([self, parent, completed = std::move(completed)] {
      // The parent is checked when the task runs, so a window destroyed after the call still gives
      // E_INVALIDARG; a scripted controller failure takes precedence.
      if (CurrentScriptedFailures().controller || !IsWindow(parent)) {
        completed(CurrentScriptedFailures().controller ? E_FAIL : E_INVALIDARG, nullptr);
        return;
      }
      HRESULT failure = S_OK;
      auto view = MakeBrowserView(self->profile_, parent, failure);
      completed(view ? S_OK : failure, view);
    });
    // Only says whether the task was queued; the outcome reaches the caller through completed.
    return posted ? S_OK : E_FAIL;
  }

 private:
  std::shared_ptr<BrowserProfile> profile_;
};

}  // namespace

HRESULT CreateEnvironment(const std::wstring& user_data_folder,
                          std::function<void(HRESULT, std::shared_ptr<Environment>)> completed) {
  // Fails before anything is posted, so completed is never called.
  if (CurrentScriptedFailures().environment_call) return E_FAIL;
  EnsureMainThreadDispatcher();
  // Opened on the caller's thread; a null profile is reported only through completed, as
  // path-not-found.
  auto profile = BrowserProfile::Open(user_data_folder);
  const bool posted = PostToMainThread([profile, completed = std::move(completed)] {
    if (CurrentScriptedFailures().environment || !profile) {
      completed(CurrentScriptedFailures().environment ? E_FAIL : HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND), nullptr);
      return;
    }
    completed(S_OK, std::make_shared<EnvironmentImpl>(profile));
  });
  return posted ? S_OK : E_FAIL;
}

}  // namespace kelvaro::browser
