#pragma once
// Whether the current process runs in an AppContainer sandbox, where the user's credential
// store is out of reach and signatures go through the program's sign broker.

namespace kelvaro::bridge {

// True only when the process token can be read and says so; any failure counts as "not
// sandboxed" (the direct path then fails on its own, with its own text).
bool IsAppContainerProcess();

}  // namespace kelvaro::bridge
