/*
 * Answers "checkKspStatus" by checking the provider's HKLM registration and calling the probe only
 * when the provider is registered. A failing probe still leaves the answer "ready" and
 * "functional"; it only adds "ncrypt_warning".
 */
#include "host/ksp_status.h"

#include <cstdio>
#include <string>

#include "core/ksp_registration.h"
#include "core/logger.h"
#include "engine/encodable_value.h"

namespace kelvaro {
namespace {

constexpr char kReadyMessage[] = "El sistema esta listo para usar certificados digitales.";
constexpr char kNotInstalledMessage[] =
    "El certificado digital no esta instalado. Por favor, reinstale la aplicacion.";

std::string Hex(SECURITY_STATUS status) {
  char text[16];
  // Eight hex digits without "0x"; the warning line adds the prefix itself.
  std::snprintf(text, sizeof text, "%08lX", static_cast<unsigned long>(status));
  return text;
}

engine::EncodableMap CheckKspStatus(KspOpenProbe probe) {
  Logger::Info("Checking KSP status (registration + functionality)...");
  // An unregistered provider returns here, before the probe runs.
  if (!IsVeltraKspRegisteredHKLM()) {
    Logger::Info("KSP not registered in HKLM");
    return {{"registered", false}, {"status", "not_installed"}, {"message", kNotInstalledMessage},
            {"functional", false}};
  }
  engine::EncodableMap answer{{"registered", true}, {"status", "ready"}, {"message", kReadyMessage},
                              {"functional", true}};
  const SECURITY_STATUS status = probe();
  if (status == ERROR_SUCCESS) {
    Logger::Info("KSP is fully functional");
  } else {
    Logger::Warning("KSP registered but NCryptOpenStorageProvider failed: 0x" + Hex(status) +
                    " - this should not happen with BCrypt API registration");
    // Stored as a signed 32-bit value, so a status with the top bit set arrives negative.
    answer["ncrypt_warning"] = static_cast<std::int32_t>(status);
  }
  return answer;
}

}  // namespace

SECURITY_STATUS OpenVeltraKspOnce() {
  NCRYPT_PROV_HANDLE provider = 0;
  const SECURITY_STATUS status = NCryptOpenStorageProvider(&provider, L"Veltra KSP", 0);
  // Only a successful open yields a handle to free.
  if (status == ERROR_SUCCESS) NCryptFreeObject(provider);
  return status;
}

void AddKspStatusOperation(channels::MethodDispatcher& dispatcher, KspOpenProbe probe) {
  // The probe is copied into the handler, and each call checks the registration and opens the
  // provider afresh.
  dispatcher.Add("checkKspStatus", [probe](const engine::MethodCall&, auto& reply) {
    reply->Success(CheckKspStatus(probe));
  });
}

}  // namespace kelvaro
