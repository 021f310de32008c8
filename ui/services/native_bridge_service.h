#pragma once
// The user interface's requests to the program's host on "com.veltra.native_bridge". The
// setters and the status query never fail: they print what went wrong and answer false (or
// the error map); only setEnvironment refuses a bad value, and the linking calls throw a
// readable error. Loop thread only.

#include <optional>
#include <string>

#include "engine/encodable_value.h"
#include "runtime/task.h"

namespace kelvaro::ui {

class NativeBridgeService {
 public:
  NativeBridgeService() = delete;

  // Throws UiError (kArgument) `Environment must be "desa" or "prod"`, sending nothing, for any
  // other value.
  static Task<bool> setEnvironment(std::string environment);
  static Task<bool> setWindowTitle(std::string title);
  static Task<bool> setNativeLocale(std::string locale);
  // The status map; null when the answer is not a map; on a failure the map with "status"
  // "error", "message", "registered" false and "functional" false.
  static Task<std::optional<engine::EncodableMap>> checkKspStatus();
  // Wait for the whole browser sign-in. The answer map, null when it is not a map. Throw
  // UiError with "Vinculación ciudadano failed: <message>" (or profesional) for the program's
  // error and "Unexpected error: <error>" for any other failure.
  static Task<std::optional<engine::EncodableMap>> vincularCertificadoCiudadano(std::string locale);
  static Task<std::optional<engine::EncodableMap>> vincularCertificadoProfesional(std::string locale);
  static Task<bool> clearOAuthSession();
  static Task<bool> showSessionExpiredToast();
};

}  // namespace kelvaro::ui
