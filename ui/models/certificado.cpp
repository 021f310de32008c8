/*
 * Maps a certificate type to its channel name and turns the program's answer into a Certificado
 * summary.
 */
#include "models/certificado.h"

#include "models/tipo_certificado.h"
#include "runtime/errors.h"

namespace kelvaro::ui {

// Every value other than CIUDADANO gives "PROFESIONAL".
std::string name(TipoCertificado tipo) { return tipo == TipoCertificado::CIUDADANO ? "CIUDADANO" : "PROFESIONAL"; }

Certificado Certificado::copyWith(std::string new_dni, std::string new_organizacion) const {
  return Certificado{nombre, std::move(new_dni), std::move(new_organizacion), sesionActiva};
}

std::optional<Certificado> Certificado::FromAnswer(const engine::EncodableValue& answer) {
  // Null and booleans are checked before the map check, so they are not an error.
  if (answer.IsNull() || answer.Is<bool>()) return std::nullopt;
  const auto* map = answer.As<engine::EncodableMap>();
  if (map == nullptr) throw UiError::Format("certificate answer is not a map");
  if (map->empty()) return std::nullopt;
  // Each required key goes through this check, read in the order nombre, dni, organizacion, so the
  // first bad one is the one the error names.
  auto text = [map](const char* key) {
    const auto it = map->find(key);
    if (it == map->end() || !it->second.Is<std::string>()) {
      throw UiError::Format(std::string("certificate answer: \"") + key + "\" is missing or not text");
    }
    return *it->second.As<std::string>();
  };
  Certificado certificado;
  certificado.nombre = text("nombre");
  certificado.dni = text("dni");
  certificado.organizacion = text("organizacion");
  const auto session = map->find("sesionActiva");
  if (session != map->end() && session->second.Is<bool>()) {
    certificado.sesionActiva = *session->second.As<bool>();
  } else {
    // A missing key, another type, or any text other than exactly "true" (such as "True" or "1")
    // leaves it false.
    const auto* session_text = session != map->end() ? session->second.As<std::string>() : nullptr;
    certificado.sesionActiva = session_text != nullptr && *session_text == "true";
  }
  return certificado;
}

}  // namespace kelvaro::ui
