#pragma once
// The method-call encoding on top of the standard value encoding.
//   call:  text (method name), then one value (the argument; null when there is none)
//   reply: one kind byte, then  0 success: the value
//                               1 error:   text code, text message, details value
//                               2 not implemented: nothing
// Both are refused, like values, when anything is missing, of the wrong kind or left over.

#include <optional>
#include <string>

#include "engine/encodable_value.h"

namespace kelvaro::engine {

struct MethodCall {
  std::string method;
  EncodableValue argument;  // null when the caller sent none
};

struct MethodResponse {
  enum class Kind { kSuccess, kError, kNotImplemented };
  Kind kind = Kind::kNotImplemented;
  EncodableValue value;      // success
  std::string code;          // error
  std::string message;       // error
  EncodableValue details;    // error

  static MethodResponse Success(EncodableValue value = {});
  static MethodResponse Error(std::string code, std::string message, EncodableValue details = {});
  static MethodResponse NotImplemented();

  bool IsSuccess() const { return kind == Kind::kSuccess; }
  bool IsError() const { return kind == Kind::kError; }
  bool IsNotImplemented() const { return kind == Kind::kNotImplemented; }
};

EncodableBytes EncodeMethodCall(const MethodCall& call);
std::optional<MethodCall> DecodeMethodCall(const std::uint8_t* data, std::size_t size,
                                           std::string* error = nullptr);

EncodableBytes EncodeResponse(const MethodResponse& response);
std::optional<MethodResponse> DecodeResponse(const std::uint8_t* data, std::size_t size,
                                             std::string* error = nullptr);

// What a caller receives when the callee let its reply go without answering, and when an
// answer could not be decoded: errors of the channel itself, never of an operation.
inline constexpr char kReplyDroppedCode[] = "REPLY_DROPPED";
inline constexpr char kReplyDroppedMessage[] = "The call's reply was released without an answer";
inline constexpr char kMalformedMessageCode[] = "MALFORMED_MESSAGE";

}  // namespace kelvaro::engine
