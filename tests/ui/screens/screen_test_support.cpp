/*
 * Implements the scripted program model behind the screens' tests. Reset makes a new
 * ScriptedProgram and registers handlers that read and write the model's public fields when each
 * call arrives, so a test can set profiles, failure flags and answers after Reset and the next
 * call sees them. The anonymous helpers translate between Certificado values and the channel's
 * maps. Success, LinkAnswer and Active build ready-made answers and profiles, and Count tallies
 * the journal.
 */
#include "screens/screen_test_support.h"

#include <algorithm>

namespace kelvaro::ui::test {

using engine::EncodableMap;
using engine::EncodableValue;
using engine::MethodResponse;

namespace {

// Encodes a stored profile as the map a state query returns; an empty optional becomes plain
// false, the "not linked" answer.
EncodableValue Summary(const std::optional<Certificado>& c) {
  if (!c) return EncodableValue(false);
  EncodableMap map{{"nombre", EncodableValue(c->nombre)},
                   {"dni", EncodableValue(c->dni)},
                   {"organizacion", EncodableValue(c->organizacion)},
                   {"sesionActiva", EncodableValue(c->sesionActiva)}};
  return EncodableValue(map);
}

// A non-map argument, a missing "tipoCertificado" or a non-string value all give an empty string,
// which the deactivation handler treats as professional.
std::string Tipo(const EncodableValue& argument) {
  const auto* map = std::get_if<EncodableMap>(&argument);
  if (map == nullptr) return "";
  const auto it = map->find("tipoCertificado");
  const auto* text = it != map->end() ? std::get_if<std::string>(&it->second) : nullptr;
  return text != nullptr ? *text : "";
}

// True only for a success response whose map holds a boolean "success" set to true; LinkAnswer(0)
// gives false, so no profile becomes active.
bool Succeeded(const std::optional<MethodResponse>& answer) {
  if (!answer || !answer->IsSuccess()) return false;
  const auto* map = std::get_if<EncodableMap>(&answer->value);
  if (map == nullptr) return false;
  const auto it = map->find("success");
  return it != map->end() && std::get_if<bool>(&it->second) != nullptr && std::get<bool>(it->second);
}

}  // namespace

// The handlers capture this, so the model must outlive end; that is why copying is deleted.
void ProgramModel::Reset() {
  end = std::make_shared<ScriptedProgram>();
  citizen.reset();
  professional.reset();
  fail_citizen_deactivation = fail_professional_deactivation = false;
  renewal = Success(true);
  citizen_link.reset();
  professional_link.reset();
  end->Respond("obtenerCertificadoCiudadano", [this](const EncodableValue&) { return MethodResponse::Success(Summary(citizen)); });
  end->Respond("obtenerCertificadoProfesional",
               [this](const EncodableValue&) { return MethodResponse::Success(Summary(professional)); });
  end->Respond("desactivarCertificado", [this](const EncodableValue& argument) -> std::optional<MethodResponse> {
    const bool is_citizen = Tipo(argument) == "CIUDADANO";
    if (is_citizen ? fail_citizen_deactivation : fail_professional_deactivation) {
      return MethodResponse::Error("DEACTIVATE_FAILED", "no se pudo desactivar");
    }
    auto& profile = is_citizen ? citizen : professional;
    // A profile with nothing stored still gets a success answer and no change.
    if (profile) profile->sesionActiva = false;
    return MethodResponse::Success();
  });
  end->Respond("refreshTokenWithCookies", [this](const EncodableValue&) { return renewal; });
  end->Respond("vincularCertificadoCiudadano", [this](const EncodableValue&) {
    // The profile is stored before the answer goes back, so a state query after the link sees it
    // active.
    if (Succeeded(citizen_link)) citizen = Active("Ane Etxeberria");
    return citizen_link;
  });
  end->Respond("vincularCertificadoProfesional", [this](const EncodableValue&) {
    if (Succeeded(professional_link)) professional = Active("Jon Agirre", "", "Ekaitz Ingeniaritza");
    return professional_link;
  });
  for (const char* method : {"setWindowHeight", "showSessionExpiredToast", "clearOAuthSession"}) {
    end->Answer(method, MethodResponse::Success(EncodableValue(true)));
  }
}

MethodResponse ProgramModel::Success(bool success) {
  EncodableMap map{{"success", EncodableValue(success)}, {"message", EncodableValue(std::string("renovado"))}};
  return MethodResponse::Success(EncodableValue(map));
}

MethodResponse ProgramModel::LinkAnswer(int installed, EncodableValue user_info) {
  // Success follows the count: LinkAnswer(2) answers true, LinkAnswer(0) false.
  EncodableMap map{{"success", EncodableValue(installed > 0)},
                   {"installed", EncodableValue(static_cast<std::int32_t>(installed))},
                   {"message", EncodableValue(std::string("hecho"))}};
  // The default empty value leaves "userInfo" out of the map.
  if (!user_info.IsNull()) map["userInfo"] = user_info;
  return MethodResponse::Success(EncodableValue(map));
}

Certificado ProgramModel::Active(std::string nombre, std::string dni, std::string organizacion) {
  return Certificado{std::move(nombre), std::move(dni), std::move(organizacion), true};
}

// Only whole lines equal to journal_line count; a prefix alone does not match.
int ProgramModel::Count(const std::string& journal_line) const {
  const auto journal = Journal();
  return static_cast<int>(std::count(journal.begin(), journal.end(), journal_line));
}

}  // namespace kelvaro::ui::test
