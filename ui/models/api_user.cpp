/*
 * Converts ApiUser to and from the engine's map and the record store's bytes. kFieldNames and
 * Fields list the five fields in the same order. That position is both the map key's index and the
 * index byte written to records, so reordering either list changes how stored records read.
 */
#include "models/api_user.h"

#include <array>

#include "runtime/errors.h"

namespace kelvaro::ui {
namespace {

constexpr std::array<const char*, 5> kFieldNames = {"nombre", "apellidos", "dni", "tipo", "organizacion"};

std::array<std::string*, 5> Fields(ApiUser& user) {
  return {&user.nombre, &user.apellidos, &user.dni, &user.tipo, &user.organizacion};
}

}  // namespace

engine::EncodableMap ApiUser::ToMap() const {
  // Fields takes a non-const user, so the const methods work on a copy.
  ApiUser copy = *this;
  engine::EncodableMap map;
  const auto fields = Fields(copy);
  for (std::size_t i = 0; i < fields.size(); ++i) map[kFieldNames[i]] = *fields[i];
  return map;
}

std::optional<ApiUser> ApiUser::FromMap(const engine::EncodableMap& map) {
  ApiUser user;
  const auto fields = Fields(user);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const auto it = map.find(kFieldNames[i]);
    if (it == map.end() || !it->second.Is<std::string>()) return std::nullopt;
    *fields[i] = *it->second.As<std::string>();
  }
  return user;
}

RecordBytes ApiUserAdapter::Write(const ApiUser& user) {
  ApiUser copy = user;
  const auto fields = Fields(copy);
  RecordWriter writer;
  writer.WriteByte(static_cast<std::uint8_t>(fields.size()));
  for (std::size_t i = 0; i < fields.size(); ++i) {
    writer.WriteByte(static_cast<std::uint8_t>(i));
    writer.WriteText(*fields[i]);
  }
  return writer.bytes();
}

ApiUser ApiUserAdapter::Read(RecordReader& reader) {
  const std::uint8_t count = reader.ReadByte();
  ApiUser user;
  const auto fields = Fields(user);
  std::array<bool, 5> seen{};
  for (std::uint8_t n = 0; n < count; ++n) {
    const std::uint8_t index = reader.ReadByte();
    RecordValue value = reader.ReadValue();
    // The value is read before the index is checked, so an unknown field's value is stepped over.
    // A repeated index keeps its later value.
    if (index >= fields.size()) continue;
    auto* text = std::get_if<std::string>(&value);
    if (text == nullptr) throw UiError::Format(std::string("ApiUser field ") + kFieldNames[index] + " is not text");
    *fields[index] = std::move(*text);
    seen[index] = true;
  }
  for (std::size_t i = 0; i < seen.size(); ++i) {
    // A count of 0 fails here with "lacks nombre", the first missing field.
    if (!seen[i]) throw UiError::Format(std::string("ApiUser record lacks ") + kFieldNames[i]);
  }
  return user;
}

}  // namespace kelvaro::ui
