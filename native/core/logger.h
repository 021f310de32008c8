#pragma once
// The one diagnostic facility of the program and of the sign bridge. Each line goes to the
// debugger output and is appended to "veltra_windows.log" in the writing process's temporary
// folder. Messages are narrow (UTF-8) text written byte for byte. Nothing here ever fails
// towards the caller.

#include <string>
#include <string_view>

namespace kelvaro {

enum LogLevel : int { kLogInfo = 1, kLogWarning = 2, kLogError = 3 };

class Logger {
 public:
  Logger() = delete;

  static void Info(std::string_view message);
  static void Warning(std::string_view message);
  static void Error(std::string_view message);

  // Writes "[time] [levelWord] message" when level is at least the process's minimum level.
  static void Write(int level, std::string_view levelWord, std::string_view message);

  // The minimum level starts at 1; the program's main window lowers it to 0.
  static void SetMinLevel(int level);

  // Local time to the second: "%Y-%m-%d %H:%M:%S".
  static std::string Timestamp();

  // Tagged lines for texts meant for the user; they show nothing on screen.
  static void ToastOAuth(std::string_view message, bool success);
  static void ToastSignature(std::string_view message, bool success);
};

}  // namespace kelvaro
