#include "host/unc_redirect.h"

#include <windows.h>
#include <aclapi.h>
#include <knownfolders.h>
#include <sddl.h>
#include <shlobj.h>

#include "core/encoding.h"
#include "core/unique_handle.h"
#include "host/process_identity.h"
#include "host/startup_log.h"

namespace kelvaro {
namespace {

constexpr ACCESS_MASK kWriteRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA | FILE_WRITE_ATTRIBUTES |
                                     FILE_DELETE_CHILD | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE |
                                     GENERIC_ALL | MAXIMUM_ALLOWED;

bool IsUncPath(const std::wstring& path) { return path.size() >= 2 && path[0] == L'\\' && path[1] == L'\\'; }

bool IsTrusted(PSID sid, PSID user) {
  if (user != nullptr && EqualSid(sid, user)) return true;
  return IsWellKnownSid(sid, WinLocalSystemSid) || IsWellKnownSid(sid, WinBuiltinAdministratorsSid) ||
         IsWellKnownSid(sid, WinCreatorOwnerSid);
}

std::string SidText(PSID sid) {
  wchar_t* text = nullptr;
  if (!ConvertSidToStringSidW(sid, &text)) return "?";
  UniqueLocalMemory owner(text);
  return WideToUtf8(text);
}

// Why an existing folder may not hold this user's data; empty when it may.
std::string CheckExistingFolder(const std::wstring& path, PSID user) {
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD status = GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT,
                                             OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                                             nullptr, &dacl, nullptr, &descriptor);
  if (status != ERROR_SUCCESS) return "its access list cannot be read (error " + std::to_string(status) + ")";
  UniqueLocalMemory descriptor_owner(descriptor);
  if (owner == nullptr || !IsTrusted(owner, user)) {
    return "it is owned by another user (" + (owner != nullptr ? SidText(owner) : std::string("nobody")) + ")";
  }
  if (dacl == nullptr) return "it has no access list, so anyone may write to it";
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    ACE_HEADER* header = nullptr;
    if (!GetAce(dacl, i, reinterpret_cast<void**>(&header))) continue;
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    auto* ace = reinterpret_cast<ACCESS_ALLOWED_ACE*>(header);
    PSID sid = &ace->SidStart;
    if ((ace->Mask & kWriteRights) != 0 && !IsTrusted(sid, user)) {
      return "another user may write to it (" + SidText(sid) + ")";
    }
  }
  return {};
}

// Only the path is wanted: verifying it would reach out to the share, which is slow, or fails,
// exactly when the share is what this start has to avoid.
std::wstring KnownFolder(REFKNOWNFOLDERID id) {
  PWSTR path = nullptr;
  if (FAILED(SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, &path))) {
    CoTaskMemFree(path);
    return {};
  }
  std::wstring result = path;
  CoTaskMemFree(path);
  return result;
}

// A shared level of the cache: SYSTEM and Administrators hold it; every signed-in user may look
// into it and add a folder of their own (this level only), nothing more. One that exists already
// is left as it is.
void PrepareSharedFolder(const std::wstring& path) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;;0x1200ad;;;AU)",
                                                            SDDL_REVISION_1, &descriptor, nullptr)) {
    return;
  }
  UniqueLocalMemory descriptor_owner(descriptor);
  SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor, FALSE};
  CreateDirectoryW(path.c_str(), &attributes);
}

}  // namespace

std::string PrepareProtectedFolder(const std::wstring& path, const std::wstring& user_sid) {
  PSID user = nullptr;
  if (!ConvertStringSidToSidW(user_sid.c_str(), &user)) return "the user's SID is unknown";
  UniqueLocalMemory user_owner(user);
  const std::wstring sddl = L"D:P(A;OICI;FA;;;" + user_sid + L")(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr)) {
    return "no access list could be made (error " + std::to_string(GetLastError()) + ")";
  }
  UniqueLocalMemory descriptor_owner(descriptor);
  SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor, FALSE};
  if (CreateDirectoryW(path.c_str(), &attributes)) return {};
  const DWORD error = GetLastError();
  if (error != ERROR_ALREADY_EXISTS) return "it cannot be created (error " + std::to_string(error) + ")";
  return CheckExistingFolder(path, user);
}

void RedirectUncFolders() {
  std::wstring sid = CurrentUserSidString();
  const std::wstring root = L"C:\\LocalCache\\Veltra\\" + (sid.empty() ? std::wstring(L"default") : sid);

  // Every level is made now. The two shared ones may have been made by another user's start and
  // are taken as they are; the user's own root is made (or checked) now, and the reason it cannot
  // be used is logged only when a folder needs it. Without a SID there is no protected folder to
  // make: the "default" root would be shared by every such user, so nothing is redirected then.
  PrepareSharedFolder(L"C:\\LocalCache");
  PrepareSharedFolder(L"C:\\LocalCache\\Veltra");
  const std::string refused = PrepareProtectedFolder(root, sid);
  auto redirect = [&](const wchar_t* subfolder, const char* what) -> std::wstring {
    const std::wstring target = root + L"\\" + subfolder;
    std::string reason = refused;
    std::wstring level = root;
    if (reason.empty()) {
      reason = PrepareProtectedFolder(target, sid);
      level = target;
    }
    if (reason.empty()) return target;
    WriteStartupLogf("UNC %s detectado, no redirigido: %s no es seguro: %s", what, WideToUtf8(level).c_str(),
                     reason.c_str());
    return {};
  };

  struct Redirected {
    REFKNOWNFOLDERID id;
    const wchar_t* variable;
    const wchar_t* subfolder;
  };
  for (const Redirected& folder : {Redirected{FOLDERID_LocalAppData, L"LOCALAPPDATA", L"Local"},
                                   Redirected{FOLDERID_RoamingAppData, L"APPDATA", L"Roaming"}}) {
    if (!IsUncPath(KnownFolder(folder.id))) continue;
    const std::string variable = WideToUtf8(folder.variable);
    const std::wstring target = redirect(folder.subfolder, ("path en " + variable).c_str());
    if (target.empty()) continue;
    SetEnvironmentVariableW(folder.variable, target.c_str());
    WriteStartupLogf("UNC path detectado en %s -> redirigido a local", variable.c_str());
  }

  wchar_t temp[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
  if (length == 0 || length > MAX_PATH || !IsUncPath(temp)) return;
  const std::wstring target = redirect(L"Temp", "TEMP");
  if (target.empty()) return;
  SetEnvironmentVariableW(L"TEMP", target.c_str());
  SetEnvironmentVariableW(L"TMP", target.c_str());
  WriteStartupLog("UNC TEMP detectado -> redirigido a local");
}

}  // namespace kelvaro
