#pragma once
// The sign bridge's last-failure text: one narrow text per thread, empty until that thread's
// first failure, replaced by each later one, released when the thread ends.
//
// The bridge is loaded and unloaded for every signature, so the per-thread text lives in
// fiber-local storage with a release callback (never a thread_local with a destructor, which
// would pin the library and stall thread exit). BridgeErrorAttach and BridgeErrorDetach are
// called from the library's load and unload notifications.

#include <string_view>

namespace kelvaro::bridge {

// On load: creates the library's one mutex and the fiber-local slot. False when the slot cannot
// be had (the library then refuses to load).
bool BridgeErrorAttach();
// On unload: releases every thread's text, the slot and the mutex.
void BridgeErrorDetach();

// Replaces the calling thread's text and logs the ERROR line "VeltraSignBridge: " + text, both
// under the library's mutex.
void SetBridgeError(std::string_view text);

// The calling thread's text, NUL-terminated; "" before its first failure. Valid until that
// thread's next failure or its end.
const char* LastBridgeError();

}  // namespace kelvaro::bridge
