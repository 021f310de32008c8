#include "sign_bridge/bridge_error.h"

#include <windows.h>

#include <new>
#include <string>

#include "core/logger.h"

namespace kelvaro::bridge {
namespace {

CRITICAL_SECTION g_mutex;
bool g_mutex_ready = false;
DWORD g_slot = FLS_OUT_OF_INDEXES;

// Runs when a thread (or fiber) that failed at least once ends, and for every remaining text
// when the slot is freed at unload.
void WINAPI ReleaseText(void* text) { delete static_cast<std::string*>(text); }

}  // namespace

bool BridgeErrorAttach() {
  g_slot = FlsAlloc(&ReleaseText);
  if (g_slot == FLS_OUT_OF_INDEXES) return false;
  InitializeCriticalSection(&g_mutex);
  g_mutex_ready = true;
  return true;
}

void BridgeErrorDetach() {
  if (g_slot != FLS_OUT_OF_INDEXES) {
    FlsFree(g_slot);  // calls ReleaseText for every text still held
    g_slot = FLS_OUT_OF_INDEXES;
  }
  if (g_mutex_ready) {
    DeleteCriticalSection(&g_mutex);
    g_mutex_ready = false;
  }
}

void SetBridgeError(std::string_view text) {
  EnterCriticalSection(&g_mutex);
  try {
    auto* current = static_cast<std::string*>(FlsGetValue(g_slot));
    if (current == nullptr) {
      current = new std::string();
      if (!FlsSetValue(g_slot, current)) {
        delete current;
        current = nullptr;
      }
    }
    if (current != nullptr) current->assign(text);
    Logger::Error("VeltraSignBridge: " + std::string(text));
  } catch (const std::bad_alloc&) {
    // Out of memory: the earlier text stays; nothing may leave the library.
  }
  LeaveCriticalSection(&g_mutex);
}

const char* LastBridgeError() {
  const auto* current = static_cast<const std::string*>(FlsGetValue(g_slot));
  return current != nullptr ? current->c_str() : "";
}

}  // namespace kelvaro::bridge
