/*
 * Builds the user interface's error values. The UiError constructor stores kind and text and
 * captures a stack; the static helpers choose the kind and fill the extra channel or file-system
 * fields afterwards. SystemMessage turns an operating-system error number into UTF-8 text for
 * FileSystem errors. AsUiError rethrows an exception_ptr to sort it into a UiError, and
 * DescribeError gives that error's ToString().
 */
#include "runtime/errors.h"

#include <windows.h>

#include "core/encoding.h"

namespace kelvaro::ui {
namespace {

std::string SystemMessage(std::uint32_t code) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
      0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  // When FormatMessageW fails the length is 0 and the text stays empty; the buffer the system
  // allocated is released with LocalFree.
  std::wstring text(buffer != nullptr ? buffer : L"", length);
  if (buffer != nullptr) LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) text.pop_back();
  return WideToUtf8(text);
}

}  // namespace

const char* ErrorKindName(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::kTimeout: return "TimeoutError";
    case ErrorKind::kChannel: return "ChannelError";
    case ErrorKind::kNotImplemented: return "NotImplementedError";
    case ErrorKind::kArgument: return "ArgumentError";
    case ErrorKind::kFileSystem: return "FileSystemError";
    case ErrorKind::kFormat: return "FormatError";
    case ErrorKind::kState: return "StateError";
    case ErrorKind::kOther: break;
  }
  return "Error";
}

// The base is initialized before the members, so runtime_error receives a copy of the text before
// text_ takes it by move; what() and text() hold the same string.
UiError::UiError(ErrorKind kind, std::string text)
    : std::runtime_error(text), kind_(kind), text_(std::move(text)), stack_(StackTrace::Capture(1)) {}

std::string UiError::ToString() const { return std::string(kind_name()) + ": " + text_; }

UiError UiError::Timeout(std::string text) { return UiError(ErrorKind::kTimeout, std::move(text)); }

UiError UiError::Channel(std::string code, std::string message) {
  // Example: code "UNAVAILABLE" and message "busy" give the text "UNAVAILABLE: busy" and
  // ToString() "ChannelError: UNAVAILABLE: busy"; code and message are also kept apart.
  UiError error(ErrorKind::kChannel, code + ": " + message);
  error.channel_code_ = std::move(code);
  error.channel_message_ = std::move(message);
  return error;
}

UiError UiError::NotImplemented(std::string method) {
  return UiError(ErrorKind::kNotImplemented, "no implementation found for method " + method);
}

UiError UiError::Argument(std::string text) { return UiError(ErrorKind::kArgument, std::move(text)); }
UiError UiError::Format(std::string text) { return UiError(ErrorKind::kFormat, std::move(text)); }
UiError UiError::State(std::string text) { return UiError(ErrorKind::kState, std::move(text)); }

UiError UiError::FileSystem(std::string text, std::uint32_t os_error) {
  UiError error(ErrorKind::kFileSystem, std::move(text));
  error.os_error_ = os_error;
  error.os_message_ = SystemMessage(os_error);
  return error;
}

UiError UiError::FileSystem(std::string text) { return UiError(ErrorKind::kFileSystem, std::move(text)); }

UiError AsUiError(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const UiError& e) {
    // A caught UiError is returned as a copy, keeping the stack from where it was made.
    return e;
  } catch (const std::exception& e) {
    // Errors made here capture the stack of this call, not of the original throw.
    return UiError(ErrorKind::kOther, e.what());
  } catch (...) {
    return UiError(ErrorKind::kOther, "unknown error");
  }
}

std::string DescribeError(const std::exception_ptr& error) { return AsUiError(error).ToString(); }

}  // namespace kelvaro::ui
