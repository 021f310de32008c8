// The program Kelvaro: one instance per user session, the sign broker for sandboxed signers,
// and the main window that runs the user interface, until its message loop ends.
#include <windows.h>
#include <objbase.h>

#include <memory>

#include "core/encoding.h"
#include "engine/engine_project.h"
#include "host/host_window.h"
#include "host/process_identity.h"
#include "host/sign_broker_service.h"
#include "host/single_instance.h"
#include "host/startup_log.h"
#include "host/startup_utilities.h"
#include "host/unc_redirect.h"

using namespace kelvaro;

// The order matters: the UNC redirect and startup log come first, and the single-instance check
// runs before COM, the broker and the window, so a second instance starts none of them.
int APIENTRY wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  RedirectUncFolders();

  // A name longer than the buffer, or any other failure of GetUserNameW, leaves the user empty in
  // the first log line.
  wchar_t user[257] = L"";
  DWORD user_size = 257;
  if (!GetUserNameW(user, &user_size)) user[0] = L'\0';
  WriteStartupLogf("==== Kelvaro %s starting for user=%s ====", ProductVersion().c_str(), WideToUtf8(user).c_str());
  WriteStartupLog("wWinMain entered");

  g_single_instance_mutex = CreateMutexW(nullptr, TRUE, kSingleInstanceMutexName);
  // GetLastError is read at once because CreateMutexW succeeds with a handle to the existing mutex
  // and reports ERROR_ALREADY_EXISTS only there; any later call could overwrite the value.
  const DWORD mutex_error = GetLastError();
  WriteStartupLogf("CreateMutex returned handle=%p GetLastError=%lu", static_cast<void*>(g_single_instance_mutex),
                   static_cast<unsigned long>(mutex_error));
  if (mutex_error == ERROR_ALREADY_EXISTS) {
    WriteStartupLog("another instance already running, focusing existing window and exiting");
    ActivateFirstInstance();
    return 0;
  }

  // The debug console is made only when there is no parent console to attach to and a debugger is
  // present.
  if (!AttachConsole(ATTACH_PARENT_PROCESS) && IsDebuggerPresent()) AttachDebugConsole();

  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  WriteStartupLogf("CoInitializeEx returned HRESULT=0x%08lX", static_cast<unsigned long>(com));
  OutputDebugStringA("Kelvaro: application starting\n");

  // A broker that fails to start is only logged: the window still opens, but sandboxed callers
  // cannot sign.
  if (SignBrokerService::Instance().Start()) {
    WriteStartupLog("SignBrokerService listening on pipe");
  } else {
    WriteStartupLog("WARN: SignBrokerService no arranco (AC callers no podran firmar)");
  }

  WriteStartupLog("building engine project");
  auto project = std::make_unique<engine::EngineProject>(L"data", CommandLineArgumentsUtf8());
  WriteStartupLog("constructing main window");
  auto window = std::make_unique<HostWindow>(*project);
  WriteStartupLog("creating main window (engine and plug-ins load from here on)");

  int exit_code = 0;
  if (window->Create(kMainWindowTitle, 10, 10, 550, 680)) {
    WriteStartupLog("window.Create() OK, entering message loop");
    window->SetQuitOnDestroy(true);
    MSG message;
    // GetMessageW returns 0 on WM_QUIT and -1 on an error, and the loop ends on either.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    WriteStartupLog("message loop exited, cleaning up");
    // Releasing and closing the mutex lets a later launch become the first instance again.
    SignBrokerService::Instance().Stop();
    CoUninitialize();
    if (g_single_instance_mutex != nullptr) {
      ReleaseMutex(g_single_instance_mutex);
      CloseHandle(g_single_instance_mutex);
      g_single_instance_mutex = nullptr;
    }
    WriteStartupLog("wWinMain returning EXIT_SUCCESS");
  } else {
    WriteStartupLog("FATAL: window.Create() returned false \xE2\x80\x94 aborting");
    exit_code = 1;
  }
  // The window was built with a reference to the project, so it is destroyed first.
  window.reset();
  project.reset();
  return exit_code;
}
