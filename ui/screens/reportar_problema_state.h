#pragma once
// The problem report's form, apart from its drawing: four free-text fields, valid when none is
// empty (a blank counts), and the send, which reads the system's and the application's
// information, collects the two log files, builds the mail and posts it on a worker, then shows
// one of three outcomes. Loop thread only; operations that wait stop without touching the state
// when it was destroyed meanwhile (the user went back).

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "problem_report/log_attachments.h"
#include "problem_report/report_sender.h"
#include "runtime/task.h"
#include "screens/system_info.h"

namespace kelvaro::ui {

enum class ReportField { kName, kEmail, kSummary, kDescription };

// What the form asks of its page.
struct FormularioView {
  std::function<void()> changed;                            // valid or sending changed
  std::function<void()> success_dialog;                     // _mostrarModalExito
  std::function<void(const std::string&)> error_dialog;     // _mostrarModalError(text)
};

// Where the send gets what it reads; each runs on a worker. Tests replace them.
struct ReportSources {
  std::function<std::optional<WindowsProduct>()> windows = &ReadWindowsProduct;
  std::function<std::optional<ApplicationVersion>()> application = &ReadApplicationVersion;
  std::function<problem_report::MailSettings()> settings = &problem_report::MailSettingsFromInstallation;
  std::function<std::optional<std::string>()> log_folder = &problem_report::ProcessLogFolder;
};

class Formulario {
 public:
  explicit Formulario(FormularioView view, ReportSources sources = {});
  ~Formulario();
  Formulario(const Formulario&) = delete;
  Formulario& operator=(const Formulario&) = delete;

  const std::string& field(ReportField f) const { return fields_[static_cast<int>(f)]; }
  // A field's new text (the description's field keeps it within its limit itself).
  void setField(ReportField f, std::string text);

  bool valid() const { return valid_; }
  bool sending() const { return sending_; }
  bool canSend() const { return valid_ && !sending_; }

  void _validateForm();
  // Does nothing while a send is under way or the form is not valid.
  Task<void> _sendReportEmail();

 private:
  FormularioView view_;
  ReportSources sources_;
  std::array<std::string, 4> fields_;
  bool valid_ = false;
  bool sending_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kelvaro::ui
