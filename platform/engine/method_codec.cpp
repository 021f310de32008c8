/*
 * Converts method calls and replies to and from bytes using the standard value encoding. Each
 * decoder reads with one ValueReader and refuses through Refuse, giving a reason, when anything is
 * missing, mistyped or left over. A refusal returns an empty optional.
 */
#include "engine/method_codec.h"

#include "engine/standard_codec.h"

namespace kelvaro::engine {
namespace {

// The kind byte written before every reply; DecodeResponse maps it back and refuses any other
// value.
enum ReplyKind : std::uint8_t { kReplySuccess = 0, kReplyError = 1, kReplyNotImplemented = 2 };

// Shared exit of every decoder: stores the reason only when the caller asked for one and returns
// an empty optional of the decoder's type.
template <typename T>
std::optional<T> Refuse(std::string* error, std::string reason) {
  if (error) *error = std::move(reason);
  return std::nullopt;
}

}  // namespace

MethodResponse MethodResponse::Success(EncodableValue value) {
  MethodResponse r;
  r.kind = Kind::kSuccess;
  r.value = std::move(value);
  return r;
}

MethodResponse MethodResponse::Error(std::string code, std::string message, EncodableValue details) {
  MethodResponse r;
  r.kind = Kind::kError;
  r.code = std::move(code);
  r.message = std::move(message);
  r.details = std::move(details);
  return r;
}

// A default MethodResponse already has kind kNotImplemented and empty fields.
MethodResponse MethodResponse::NotImplemented() { return MethodResponse(); }

// The method name goes out as a text value. For method "ping" with a null argument the bytes are
// 6, 4 0 0 0, the four letters, then 0: ten in all.
EncodableBytes EncodeMethodCall(const MethodCall& call) {
  EncodableBytes out;
  EncodeValue(EncodableValue(call.method), out);
  EncodeValue(call.argument, out);
  return out;
}

std::optional<MethodCall> DecodeMethodCall(const std::uint8_t* data, std::size_t size,
                                           std::string* error) {
  ValueReader reader(data, size);
  auto name = reader.Read();
  if (!name) return Refuse<MethodCall>(error, "method name: " + reader.error());
  const auto* text = name->As<std::string>();
  if (text == nullptr) return Refuse<MethodCall>(error, "method name is not text");
  auto argument = reader.Read();
  if (!argument) return Refuse<MethodCall>(error, "argument: " + reader.error());
  // Trailing bytes refuse the whole call instead of being ignored.
  if (!reader.AtEnd()) return Refuse<MethodCall>(error, "bytes left over after the call");
  return MethodCall{*text, std::move(*argument)};
}

EncodableBytes EncodeResponse(const MethodResponse& response) {
  EncodableBytes out;
  switch (response.kind) {
    case MethodResponse::Kind::kSuccess:
      out.push_back(kReplySuccess);
      EncodeValue(response.value, out);
      break;
    case MethodResponse::Kind::kError:
      out.push_back(kReplyError);
      EncodeValue(EncodableValue(response.code), out);
      EncodeValue(EncodableValue(response.message), out);
      EncodeValue(response.details, out);
      break;
    case MethodResponse::Kind::kNotImplemented:
      out.push_back(kReplyNotImplemented);
      break;
  }
  return out;
}

std::optional<MethodResponse> DecodeResponse(const std::uint8_t* data, std::size_t size,
                                             std::string* error) {
  // Checked before data[0] is read, since the kind byte is the reply's only fixed part.
  if (size == 0) return Refuse<MethodResponse>(error, "empty reply");
  ValueReader reader(data + 1, size - 1);
  MethodResponse response;
  switch (data[0]) {
    case kReplySuccess: {
      auto value = reader.Read();
      if (!value) return Refuse<MethodResponse>(error, "success value: " + reader.error());
      response = MethodResponse::Success(std::move(*value));
      break;
    }
    case kReplyError: {
      auto code = reader.Read();
      if (!code) return Refuse<MethodResponse>(error, "error code: " + reader.error());
      auto message = reader.Read();
      if (!message) return Refuse<MethodResponse>(error, "error message: " + reader.error());
      auto details = reader.Read();
      if (!details) return Refuse<MethodResponse>(error, "error details: " + reader.error());
      // All three values are read before their types are checked, so a truncated reply is reported
      // as truncated even when its code is not text.
      if (!code->Is<std::string>() || !message->Is<std::string>()) {
        return Refuse<MethodResponse>(error, "error code or message is not text");
      }
      response = MethodResponse::Error(*code->As<std::string>(), *message->As<std::string>(),
                                       std::move(*details));
      break;
    }
    case kReplyNotImplemented:
      break;
    default:
      return Refuse<MethodResponse>(error, "unknown reply kind " + std::to_string(data[0]));
  }
  // This also applies to not implemented, whose reply must be the kind byte alone.
  if (!reader.AtEnd()) return Refuse<MethodResponse>(error, "bytes left over after the reply");
  return response;
}

}  // namespace kelvaro::engine
