#pragma once
// The program's two channels as the user interface's clients use them. The module's entry
// gives them the engine's messenger; a test gives them a messenger of its own. Loop thread only.

#include <memory>

#include "engine/messenger.h"
#include "engine/method_channel.h"

namespace kelvaro::ui {

inline constexpr char kNativeBridgeChannel[] = "com.veltra.native_bridge";
inline constexpr char kAuthenticatorChannel[] = "veltra_qsn_web_authenticator";

class ProgramChannels {
 public:
  ProgramChannels() = delete;

  // Replaces both channels (null drops them).
  static void attach(std::shared_ptr<engine::Messenger> messenger);
  // Abort when nothing has been attached (a programming error).
  static engine::MethodChannel& nativeBridge();
  static engine::MethodChannel& authenticator();
};

}  // namespace kelvaro::ui
