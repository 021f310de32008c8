#pragma once
// Per-user folders on a network share (roaming profiles) make the start slow and fail when the
// share is away: the process's LOCALAPPDATA, APPDATA, TEMP and TMP are pointed at a local cache
// "C:\LocalCache\Veltra\<SID>\{Local,Roaming,Temp}" instead. Only this process's environment
// changes; the known folders keep their paths.
//
// The cache sits in a place every user can create folders in, under a name others can predict.
// The shared levels "C:\LocalCache" and "C:\LocalCache\Veltra" let every user add a folder of
// their own; the user's own root and its subfolders are created with a protected access list
// (the user, SYSTEM, Administrators only), and one that exists already but belongs to another
// user, or that another user may write to, stops the redirection (with a start-up log line
// saying why).

#include <string>

namespace kelvaro {

void RedirectUncFolders();

// Creates the folder with the protected access list, or checks the one that exists. Empty when
// it can be used; otherwise why not.
std::string PrepareProtectedFolder(const std::wstring& path, const std::wstring& user_sid);

}  // namespace kelvaro
