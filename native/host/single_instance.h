#pragma once
// One running program per user session: the first start owns the mutex
// "Local\VeltraKelvaro_SingleInstance"; a later start brings the first one's main window to
// the front and exits.

#include <windows.h>

namespace kelvaro {

inline constexpr wchar_t kSingleInstanceMutexName[] = L"Local\\VeltraKelvaro_SingleInstance";
// The Basque title the user interface gives the main window.
inline constexpr wchar_t kMainWindowTitleBasque[] = L"Kelvarua";

// The mutex handle of this process (null when it could not be made), kept until shutdown.
extern HANDLE g_single_instance_mutex;

// Shows, restores and brings to the front the first instance's main window (found by either
// title), then closes this process's mutex handle.
void ActivateFirstInstance();

}  // namespace kelvaro
