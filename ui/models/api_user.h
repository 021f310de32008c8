#pragma once
// The user data the program returned when a profile was linked, kept per profile.

#include <optional>
#include <string>

#include "engine/encodable_value.h"
#include "models/record_codec.h"

namespace kelvaro::ui {

struct ApiUser {
  std::string nombre;
  std::string apellidos;
  std::string dni;
  std::string tipo;
  std::string organizacion;

  bool operator==(const ApiUser&) const = default;

  // {"nombre", "apellidos", "dni", "tipo", "organizacion"}.
  engine::EncodableMap ToMap() const;
  // Null unless all five keys hold text.
  static std::optional<ApiUser> FromMap(const engine::EncodableMap& map);
};

// The record store's codec of ApiUser (type id 1): a count byte (5), then per field an index
// byte (0 nombre, 1 apellidos, 2 dni, 3 tipo, 4 organizacion) and the field's value. Reading
// ignores unknown indices and refuses a record that lacks one of the five fields.
class ApiUserAdapter {
 public:
  using Value = ApiUser;
  static constexpr std::uint8_t kTypeId = 1;

  static RecordBytes Write(const ApiUser& user);
  // Throws UiError (kFormat).
  static ApiUser Read(RecordReader& reader);
};

}  // namespace kelvaro::ui
