/*
 * Keeps the two channels in file-scope pointers that attach rebuilds together from one messenger;
 * the accessors return references and abort when attach has never run or was given null.
 */
#include "services/program_channels.h"

#include <cstdlib>

namespace kelvaro::ui {
namespace {
std::unique_ptr<engine::MethodChannel> g_native_bridge;
std::unique_ptr<engine::MethodChannel> g_authenticator;

engine::MethodChannel& Checked(const std::unique_ptr<engine::MethodChannel>& channel) {
  if (!channel) std::abort();
  return *channel;
}
}  // namespace

void ProgramChannels::attach(std::shared_ptr<engine::Messenger> messenger) {
  // Both are reset before the null check, so attach(nullptr) leaves both accessors aborting.
  g_native_bridge.reset();
  g_authenticator.reset();
  if (!messenger) return;
  g_native_bridge = std::make_unique<engine::MethodChannel>(messenger, kNativeBridgeChannel);
  g_authenticator = std::make_unique<engine::MethodChannel>(messenger, kAuthenticatorChannel);
}

engine::MethodChannel& ProgramChannels::nativeBridge() { return Checked(g_native_bridge); }
engine::MethodChannel& ProgramChannels::authenticator() { return Checked(g_authenticator); }

}  // namespace kelvaro::ui
