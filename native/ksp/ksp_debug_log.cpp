/*
 * Writes the provider's debug lines and builds the fixed-size texts they carry. WriteKspDebugLog
 * formats a message, puts the local time in front of it and appends it to a file in the temporary
 * folder with one open, write and close. The bounded formatters, KspNarrow, DescribeCaller and
 * IntegrityLevelName fill stack or caller buffers for its arguments. No function here allocates
 * from the heap or keeps state between calls.
 */
#include "ksp/ksp_debug_log.h"

#include <stdarg.h>

namespace {

const int kScratchChars = 1024;
// GetTempPathA's answer must leave room for the file name inside MAX_PATH.
const DWORD kTempPathLimit = 228;

}  // namespace

void WriteKspDebugLog(const char* format, ...) {
  char folder[MAX_PATH];
  const DWORD folder_length = GetTempPathA(MAX_PATH, folder);
  // A return of 0 means the call failed. A path of 228 characters or more is skipped, so the
  // 20-character file name always fits behind the folder within MAX_PATH.
  if (folder_length == 0 || folder_length >= kTempPathLimit) return;
  char path[MAX_PATH];
  lstrcpynA(path, folder, MAX_PATH);
  lstrcatA(path, "veltra_ksp_debug.log");

  // wvsprintfA writes at most 1024 characters, terminator included, so a longer message is cut.
  char message[kScratchChars];
  va_list args;
  va_start(args, format);
  wvsprintfA(message, format, args);
  va_end(args);

  SYSTEMTIME now;
  GetLocalTime(&now);
  char line[kScratchChars];
  const int length = wsprintfA(line, "[%02d:%02d:%02d.%03d] %s\r\n", now.wHour, now.wMinute,
                               now.wSecond, now.wMilliseconds, message);
  // A failed or empty line writes nothing, so the file is not even created.
  if (length <= 0) return;

  // OPEN_ALWAYS creates the file for the first line and opens the existing file for each later
  // one.
  HANDLE file = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  SetFilePointer(file, 0, nullptr, FILE_END);
  DWORD written = 0;
  WriteFile(file, line, static_cast<DWORD>(length), &written, nullptr);
  CloseHandle(file);
}

int FormatBoundedA(char* buffer, int size, const char* format, ...) {
  if (buffer == nullptr || size <= 0) return -1;
  char scratch[kScratchChars];
  va_list args;
  va_start(args, format);
  const int length = wvsprintfA(scratch, format, args);
  va_end(args);
  if (length < 0) {
    buffer[0] = '\0';
    return -1;
  }
  // Example: a length of 30 into size 16 copies 15 characters, puts the terminator at buffer[15]
  // and returns -1. A length of 15 fits and returns 15.
  const int copied = length < size - 1 ? length : size - 1;
  CopyMemory(buffer, scratch, static_cast<SIZE_T>(copied));
  buffer[copied] = '\0';
  return copied == length ? length : -1;
}

int FormatBoundedW(wchar_t* buffer, int size, const wchar_t* format, ...) {
  if (buffer == nullptr || size <= 0) return -1;
  wchar_t scratch[kScratchChars];
  va_list args;
  va_start(args, format);
  const int length = wvsprintfW(scratch, format, args);
  va_end(args);
  if (length < 0) {
    buffer[0] = L'\0';
    return -1;
  }
  const int copied = length < size - 1 ? length : size - 1;
  // Works as in FormatBoundedA but counts UTF-16 units, so the copy size is multiplied by the size
  // of a unit.
  CopyMemory(buffer, scratch, static_cast<SIZE_T>(copied) * sizeof(wchar_t));
  buffer[copied] = L'\0';
  return copied == length ? length : -1;
}

const char* KspNarrow(const wchar_t* text, char* buffer, int size) {
  if (text == nullptr) return "(null)";
  if (buffer == nullptr || size <= 0) return "";
  buffer[0] = '\0';
  // With -1 as the length the terminator is converted too, so a full conversion is already
  // terminated. A return of 0 means the conversion failed, most often because the buffer was too
  // small.
  int written = WideCharToMultiByte(CP_UTF8, 0, text, -1, buffer, size, nullptr, nullptr);
  if (written == 0) {
    // Too long for the buffer: cut it rather than lose it (a UTF-16 unit takes at most 3 bytes).
    int chars = lstrlenW(text);
    // Example: size 64 allows 21 units, at most 63 bytes, which leaves buffer[63] for the
    // terminator.
    if (chars > (size - 1) / 3) chars = (size - 1) / 3;
    written = WideCharToMultiByte(CP_UTF8, 0, text, chars, buffer, size - 1, nullptr, nullptr);
    buffer[written > 0 ? written : 0] = '\0';
  }
  return buffer;
}

void DescribeCaller(char* buffer, int size) {
  const DWORD pid = GetCurrentProcessId();
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  if (length == 0) {
    FormatBoundedA(buffer, size, "<unknown> (PID=%lu)", pid);
    return;
  }
  const wchar_t* name = path;
  // Keeps the part after the last backslash, so name points at the file name alone; a path without
  // a backslash stays whole.
  for (const wchar_t* p = path; *p != L'\0'; ++p) {
    if (*p == L'\\') name = p + 1;
  }
  // Three bytes for each UTF-16 unit of a MAX_PATH path.
  char narrow[MAX_PATH * 3];
  FormatBoundedA(buffer, size, "%s (PID=%lu)", KspNarrow(name, narrow, sizeof narrow), pid);
}

void IntegrityLevelName(char* buffer, int size) {
  // A buffer smaller than 8 bytes is left as it was, without even the "?".
  if (buffer == nullptr || size < 8) return;
  lstrcpyA(buffer, "?");
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return;
  // A mandatory label and its SID (at most 68 bytes) fit with room to spare.
  DWORD label_storage[64];
  DWORD needed = 0;
  const BOOL read = GetTokenInformation(token, TokenIntegrityLevel, label_storage,
                                        sizeof label_storage, &needed);
  CloseHandle(token);
  if (!read) return;
  const TOKEN_MANDATORY_LABEL* label = reinterpret_cast<const TOKEN_MANDATORY_LABEL*>(label_storage);
  PSID sid = label->Label.Sid;
  if (sid == nullptr || !IsValidSid(sid)) return;
  // The level is the label SID's last sub-authority, and a SID with no sub-authorities leaves "?".
  const UCHAR count = *GetSidSubAuthorityCount(sid);
  if (count == 0) return;
  const DWORD rid = *GetSidSubAuthority(sid, count - 1u);
  lstrcpynA(buffer, IntegrityRidName(rid), size);
}

const char* IntegrityRidName(DWORD rid) {
  // Every RID below the low level's counts as untrusted, not only zero.
  if (rid < SECURITY_MANDATORY_LOW_RID) return "Untrusted";
  switch (rid) {
    case SECURITY_MANDATORY_LOW_RID:
      return "Low";
    case SECURITY_MANDATORY_MEDIUM_RID:
      return "Medium";
    case 0x2100:  // SECURITY_MANDATORY_MEDIUM_PLUS_RID, which mingw lacks
      return "MediumPlus";
    case SECURITY_MANDATORY_HIGH_RID:
      return "High";
    case SECURITY_MANDATORY_SYSTEM_RID:
      return "System";
    case 0x4040:
      return "AppContainer/Protected";
    default:
      return "Other";
  }
}
