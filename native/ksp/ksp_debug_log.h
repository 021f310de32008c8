#pragma once
// The provider's own debug log, "veltra_ksp_debug.log" in the calling process's temporary folder.
// It is always on and never reports a failure of its own: a line that cannot be written is
// dropped and the next one tries again. Every line is one open, append and close, so concurrent
// calls (the provider takes no lock) append whole lines independently.

#include <windows.h>

// A pointer as two eight-digit hexadecimal halves, high half first ("%08X%08X").
#define KSP_PTR_HALVES(p) \
  (DWORD)((ULONGLONG)(ULONG_PTR)(p) >> 32), (DWORD)((ULONGLONG)(ULONG_PTR)(p) & 0xFFFFFFFFu)

// Appends "[hh:mm:ss.mmm] message" with wvsprintfA conventions ("%ls"/"%S" take UTF-16 text).
void WriteKspDebugLog(const char* format, ...);

// Format into a 1024-character scratch buffer, then copy at most size - 1 characters and a
// terminator into buffer. Result: the length when it fitted, else -1.
int FormatBoundedA(char* buffer, int size, const char* format, ...);
int FormatBoundedW(wchar_t* buffer, int size, const wchar_t* format, ...);

// "<file name> (PID=<id>)" of the executable, or "<unknown> (PID=<id>)".
void DescribeCaller(char* buffer, int size);
// The process token's integrity level as a word ("Medium", "High", ...), "?" when unknown.
void IntegrityLevelName(char* buffer, int size);
// The word for a mandatory label's relative identifier ("Other" for any number without one).
const char* IntegrityRidName(DWORD rid);

// UTF-8 form of a UTF-16 text for a "%s" of the log, cut to fit; "(null)" for a null text.
const char* KspNarrow(const wchar_t* text, char* buffer, int size);
