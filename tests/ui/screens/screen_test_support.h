#pragma once
// What the screens' tests share: the program's end of both channels as a small model of the
// program (the summaries it stores, deactivation, linking and renewal as scripted), and a view
// of the certificates screen that records what the rules ask of it.

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "models/certificado.h"
#include "screens/certificados_state.h"
#include "ui/scripted_program.h"

namespace kelvaro::ui::test {

class ProgramModel {
 public:
  ProgramModel() { Reset(); }
  ProgramModel(const ProgramModel&) = delete;
  ProgramModel& operator=(const ProgramModel&) = delete;
  // Forgets everything: a new program end with nothing stored and the default answers.
  void Reset();
  std::shared_ptr<ScriptedProgram> end;

  // What "obtenerCertificado..." answers (false when empty).
  std::optional<Certificado> citizen, professional;
  // "desactivarCertificado" of that profile answers an error.
  bool fail_citizen_deactivation = false, fail_professional_deactivation = false;
  // "refreshTokenWithCookies": this answer; nothing keeps the reply (ReplyLater).
  std::optional<engine::MethodResponse> renewal;
  // The linking answers; nothing keeps the reply. A successful one makes the profile active.
  std::optional<engine::MethodResponse> citizen_link, professional_link;

  static engine::MethodResponse Success(bool success);
  static engine::MethodResponse LinkAnswer(int installed, engine::EncodableValue user_info = {});
  static Certificado Active(std::string nombre, std::string dni = "12345678Z", std::string organizacion = "");

  int Count(const std::string& journal_line) const;
  std::vector<std::string> Journal() const { return end->Journal(); }
};

class RecordingView : public CertificadosView {
 public:
  struct Notice {
    std::string text;
    std::uint32_t duration_ms;
    bool error;
  };
  void rebuild() override { ++rebuilds; }
  void showNotice(const std::string& text, std::uint32_t duration_ms, bool error) override {
    notices.push_back({text, duration_ms, error});
  }
  void showBusy() override { busy_events.push_back("show"); }
  void closeBusy() override { busy_events.push_back("close"); }
  Task<bool> confirmDeactivation() override {
    ++confirmations;
    return Completed(confirm);
  }
  std::string languageCode() override { return language; }

  int rebuilds = 0;
  int confirmations = 0;
  bool confirm = true;
  std::string language = "es";
  std::vector<Notice> notices;
  std::vector<std::string> busy_events;
};

}  // namespace kelvaro::ui::test
