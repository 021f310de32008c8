#pragma once
// The summary of a profile's installed certificate that the program answers.

#include <optional>
#include <string>

#include "engine/encodable_value.h"

namespace kelvaro::ui {

struct Certificado {
  std::string nombre;
  std::string dni;
  std::string organizacion;
  bool sesionActiva = false;

  bool operator==(const Certificado&) const = default;

  // Keeps nombre and sesionActiva.
  Certificado copyWith(std::string new_dni, std::string new_organizacion) const;

  // The program's answer as a summary: null for null, a boolean (nothing stored) or an empty
  // map. "sesionActiva" counts when it is a boolean, else only the text "true" is true.
  // Throws UiError (kFormat) when the answer is not a map or "nombre", "dni" or
  // "organizacion" is missing or not text.
  static std::optional<Certificado> FromAnswer(const engine::EncodableValue& answer);
};

}  // namespace kelvaro::ui
