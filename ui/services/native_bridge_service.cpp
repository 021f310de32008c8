/*
 * Wraps each call to the program over the native bridge channel and decides how its failure
 * surfaces. Boolean calls go through CallForBool, which prints a failure with lines chosen per
 * method and answers false. The two linking calls rethrow any failure as a kOther UiError naming
 * the profile. The status check turns failures into an error map. Map answers are copied out, with
 * nullopt for any answer that is not a map.
 */
#include "services/native_bridge_service.h"

#include <functional>

#include "runtime/channel_call.h"
#include "runtime/diagnostic_print.h"
#include "runtime/errors.h"
#include "services/program_channels.h"

namespace kelvaro::ui {
namespace {

using engine::EncodableMap;
using engine::EncodableValue;

// How a failed call is printed: the program's error, and any other failure.
struct FailureLines {
  // This formats the failure when it converts to a UiError of kind kChannel.
  std::function<std::string(const UiError& channel_error)> channel;
  std::string unexpected;  // followed by the error
};

// Example: WithMessage("Error setting window title: ") gives that prefix plus the program's
// message, and WithCodeAndMessage puts the code and " - " before the message.
std::function<std::string(const UiError&)> WithMessage(std::string prefix) {
  return [prefix](const UiError& e) { return prefix + e.channel_message(); };
}
std::function<std::string(const UiError&)> WithCodeAndMessage(std::string prefix) {
  return [prefix](const UiError& e) { return prefix + e.channel_code() + " - " + e.channel_message(); };
}

// Prints a failed call's line: the program's error, or any other failure.
void PrintFailure(const std::exception_ptr& failure, const FailureLines& lines) {
  // Any failure is read as a UiError. Only channel errors use the per-method formatter; all others
  // get the fixed prefix and the error's full text.
  const UiError e = AsUiError(failure);
  Print(e.kind() == ErrorKind::kChannel ? lines.channel(e) : lines.unexpected + e.ToString());
}

Task<bool> CallForBool(std::string method, EncodableValue argument, FailureLines lines) {
  // Failures are caught as they are and read after the handler: coroutines keep their handlers
  // to the plain catch-all.
  std::exception_ptr failure;
  try {
    const EncodableValue answer = co_await InvokeMethod(ProgramChannels::nativeBridge(), method, std::move(argument));
    const bool* value = answer.As<bool>();
    if (value != nullptr) co_return *value;
    // A non-boolean answer is thrown into the same handler, so it is printed on the unexpected
    // line as a format error and yields false.
    throw UiError::Format("the answer to " + method + " is not a boolean");
  } catch (...) {
    failure = std::current_exception();
  }
  PrintFailure(failure, lines);
  // Callers get false both for a false answer and for any failure; only the printed line tells
  // them apart.
  co_return false;
}

std::optional<EncodableMap> MapOrNull(const EncodableValue& answer) {
  const auto* map = answer.As<EncodableMap>();
  return map != nullptr ? std::optional<EncodableMap>(*map) : std::nullopt;
}

// An error answer shaped as a map: status "error", the message, and registered and functional both
// false.
EncodableMap KspErrorMap(std::string message) {
  return EncodableMap{{"status", "error"}, {"message", std::move(message)}, {"registered", false}, {"functional", false}};
}

UiError LinkingError(const std::exception_ptr& failure, const std::string& profile) {
  const UiError e = AsUiError(failure);
  if (e.kind() == ErrorKind::kChannel) {
    return UiError(ErrorKind::kOther, "Vinculación " + profile + " failed: " + e.channel_message());
  }
  return UiError(ErrorKind::kOther, "Unexpected error: " + e.ToString());
}

Task<std::optional<EncodableMap>> Vincular(std::string method, std::string locale, std::string profile) {
  // Built apart from the await: the compiler cannot keep a braced list alive across one.
  EncodableValue argument = EncodableMap{{"locale", std::move(locale)}};
  std::exception_ptr failure;
  try {
    co_return MapOrNull(co_await InvokeMethod(ProgramChannels::nativeBridge(), method, std::move(argument)));
  } catch (...) {
    failure = std::current_exception();
  }
  // The error is thrown outside the handler, so the caller's await sees the profile-specific
  // message instead of the raw channel error.
  throw LinkingError(failure, profile);
}

EncodableMap KspFailure(const std::exception_ptr& failure) {
  const UiError e = AsUiError(failure);
  if (e.kind() == ErrorKind::kChannel) {
    Print("KSP status check failed: " + e.channel_code() + " - " + e.channel_message());
    return KspErrorMap("Error al verificar el estado: " + e.channel_message());
  }
  Print("Unexpected error: " + e.ToString());
  return KspErrorMap("Error inesperado: " + e.ToString());
}

}  // namespace

Task<bool> NativeBridgeService::setEnvironment(std::string environment) {
  // Only these two values are accepted. Anything else fails the task with an argument error
  // without calling the program.
  if (environment != "desa" && environment != "prod") {
    return Failed<bool>(std::make_exception_ptr(UiError::Argument("Environment must be \"desa\" or \"prod\"")));
  }
  return CallForBool("setEnvironment", EncodableMap{{"environment", environment}},
                     {WithCodeAndMessage("Set environment failed: "), "Unexpected error: "});
}

Task<bool> NativeBridgeService::setWindowTitle(std::string title) {
  return CallForBool("setWindowTitle", EncodableMap{{"title", std::move(title)}},
                     {WithMessage("Error setting window title: "), "Unexpected error setting window title: "});
}

Task<bool> NativeBridgeService::setNativeLocale(std::string locale) {
  return CallForBool("setLocale", EncodableMap{{"locale", std::move(locale)}},
                     {WithMessage("Error setting native locale: "), "Unexpected error setting native locale: "});
}

Task<std::optional<EncodableMap>> NativeBridgeService::checkKspStatus() {
  std::exception_ptr failure;
  try {
    co_return MapOrNull(co_await InvokeMethod(ProgramChannels::nativeBridge(), "checkKspStatus"));
  } catch (...) {
    failure = std::current_exception();
  }
  // The check never fails to its caller. A failure becomes a printed line plus an error map
  // carrying the message.
  co_return KspFailure(failure);
}

Task<std::optional<EncodableMap>> NativeBridgeService::vincularCertificadoCiudadano(std::string locale) {
  return Vincular("vincularCertificadoCiudadano", std::move(locale), "ciudadano");
}

Task<std::optional<EncodableMap>> NativeBridgeService::vincularCertificadoProfesional(std::string locale) {
  return Vincular("vincularCertificadoProfesional", std::move(locale), "profesional");
}

Task<bool> NativeBridgeService::clearOAuthSession() {
  // The call needs no argument values, so {} passes a default-constructed value.
  return CallForBool("clearOAuthSession", {},
                     {WithMessage("Error clearing OAuth session: "), "Unexpected error clearing OAuth session: "});
}

Task<bool> NativeBridgeService::showSessionExpiredToast() {
  return CallForBool("showSessionExpiredToast", {},
                     {WithMessage("Error showing session expired toast: "),
                      "Unexpected error showing session expired toast: "});
}

}  // namespace kelvaro::ui
