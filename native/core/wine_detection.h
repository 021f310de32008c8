#pragma once
// Whether this process runs under Wine rather than Windows. Only the few places that work around
// a step Wine cannot do at all ask it; every other path behaves the same on both.

namespace kelvaro {

// True when ntdll exports "wine_get_version", which only Wine's ntdll does.
bool IsRunningUnderWine();

}  // namespace kelvaro
