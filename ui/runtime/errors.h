#pragma once
// The errors the user interface throws: a kind, a text and the stack where they were made.
// Throw UiError (or one made by the helpers below) from services and screens; catch
// `const UiError&`, or anything with AsUiError, which also turns a foreign exception into one.
//
// What a person or the log sees of an error is ToString(): "<kind name>: <text>", the way
// "Unexpected error: " + error is printed. A channel error's text is its code and message only
// (its details stay out of what is shown).

#include <cstdint>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>

#include "runtime/stack_trace.h"

namespace kelvaro::ui {

enum class ErrorKind {
  kTimeout,         // a time limit passed (the work itself may still finish)
  kChannel,         // the program answered a channel call with an error
  kNotImplemented,  // the program does not implement the method
  kArgument,        // a caller passed a value the operation refuses
  kFileSystem,      // a file operation failed (may carry the operating system's error)
  kFormat,          // data could not be decoded
  kState,           // an operation at the wrong time (not open, already closed)
  kOther,           // anything else, a foreign exception among them
};

// "TimeoutError", "ChannelError", "NotImplementedError", "ArgumentError", "FileSystemError",
// "FormatError", "StateError", "Error".
const char* ErrorKindName(ErrorKind kind);

class UiError : public std::runtime_error {
 public:
  // Captures the stack of the caller.
  UiError(ErrorKind kind, std::string text);

  ErrorKind kind() const { return kind_; }
  const char* kind_name() const { return ErrorKindName(kind_); }
  const std::string& text() const { return text_; }
  const StackTrace& stack_trace() const { return stack_; }
  std::string ToString() const;

  // Channel errors: the code and message the program answered.
  const std::string& channel_code() const { return channel_code_; }
  const std::string& channel_message() const { return channel_message_; }
  // File-system errors: the operating system's error, when there was one.
  const std::optional<std::uint32_t>& os_error() const { return os_error_; }
  const std::string& os_message() const { return os_message_; }

  static UiError Timeout(std::string text);
  static UiError Channel(std::string code, std::string message);
  static UiError NotImplemented(std::string method);
  static UiError Argument(std::string text);
  static UiError Format(std::string text);
  static UiError State(std::string text);
  // With the operating system's error number and its message text (FormatMessage).
  static UiError FileSystem(std::string text, std::uint32_t os_error);
  static UiError FileSystem(std::string text);

 private:
  ErrorKind kind_;
  std::string text_;
  StackTrace stack_;
  std::string channel_code_;
  std::string channel_message_;
  std::optional<std::uint32_t> os_error_;
  std::string os_message_;
};

// Any exception as a UiError: a UiError as it is, a std::exception as kOther with its what(),
// anything else as kOther "unknown error" (these two with the stack of this call).
UiError AsUiError(const std::exception_ptr& error);
// ToString() of AsUiError.
std::string DescribeError(const std::exception_ptr& error);

}  // namespace kelvaro::ui
