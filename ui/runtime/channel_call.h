#pragma once
// Method-channel calls as tasks, for the clients of the program's channels:
//
//   EncodableValue answer = co_await InvokeMethod(channel, "checkKspStatus");
//
// The reply comes from the loop. InvokeMethod gives the success value and throws UiError for
// the two other answers: kChannel (code and message of the program's error) and
// kNotImplemented. CallMethod gives the answer as it came, whatever its kind.

#include <string>

#include "engine/method_channel.h"
#include "runtime/task.h"

namespace kelvaro::ui {

Task<engine::MethodResponse> CallMethod(engine::MethodChannel& channel, const std::string& method,
                                        engine::EncodableValue argument = {});
Task<engine::EncodableValue> InvokeMethod(engine::MethodChannel& channel, const std::string& method,
                                          engine::EncodableValue argument = {});

// A value in a readable form for the diagnostic output ({a: 1, b: [x, y]}), with the value
// of every map key that names a token, cookie, secret or password shown as "[REDACTED]".
std::string DescribeForPrint(const engine::EncodableValue& value);

}  // namespace kelvaro::ui
