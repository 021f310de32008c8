/*
 * The send copies what it needs and sets sending_. It reads the system and application information
 * on a worker, logs a diagnostic event, and then builds and posts the mail on a worker. Afterwards
 * it shows the success or the error dialog and clears sending_. A shared alive flag, cleared by
 * the destructor, lets the coroutine return without touching the form when the page went away
 * during a wait.
 */
#include "screens/reportar_problema_state.h"

#include "problem_report/log_attachments.h"
#include "problem_report/report_mail.h"
#include "runtime/diagnostic_print.h"
#include "runtime/errors.h"
#include "runtime/worker.h"
#include "screens/diagnostic_events.h"

namespace kelvaro::ui {

namespace pr = problem_report;

Formulario::Formulario(FormularioView view, ReportSources sources)
    : view_(std::move(view)), sources_(std::move(sources)) {
  _validateForm();
}

// Running sends hold their own copy of this flag and see false here.
Formulario::~Formulario() { *alive_ = false; }

void Formulario::setField(ReportField f, std::string text) {
  fields_[static_cast<int>(f)] = std::move(text);
  _validateForm();
}

void Formulario::_validateForm() {
  bool valid = true;
  // Valid only when all four fields hold text.
  for (const std::string& text : fields_) valid = valid && !text.empty();
  // changed fires only when validity flips, not on every keystroke.
  if (valid == valid_) return;
  valid_ = valid;
  if (view_.changed) view_.changed();
}

Task<void> Formulario::_sendReportEmail() {
  if (!canSend()) co_return;
  // Copies, so that the worker lambdas and the code after each wait never need the form's members.
  const auto alive = alive_;
  const ReportSources sources = sources_;
  sending_ = true;
  // The page shows the button busy and disabled from here on.
  if (view_.changed) view_.changed();

  std::optional<pr::SendOutcome> outcome;
  try {
    struct Information {
      std::string system, application;
    };
    // Lambdas and temporaries stay out of co_await expressions: GCC 12 destroys their captures twice.
    auto read_information = [sources] {
      const auto windows = sources.windows();
      const auto application = sources.application();
      // A throw ends up in the catch below and is reported as the unexpected-error text.
      if (!windows) throw UiError::State("the Windows product name or build number cannot be read");
      if (!application) throw UiError::State("the application's version information cannot be read");
      return Information{pr::SystemInformation(windows->product_name, windows->build_number),
                         pr::ApplicationInformation(application->version, application->build_number)};
    };
    Task<Information> reading = RunOnWorker(std::move(read_information));
    const Information info = co_await reading;
    LogDiagnosticEvent("report_problem", {{"systemInfo", info.system}, {"screen_name", "ReportarProblemaScreen"}});
    // The diagnostic event is logged even when the page is gone, but nothing after it runs.
    if (!*alive) co_return;
    const pr::ReportForm form{field(ReportField::kName), field(ReportField::kEmail), field(ReportField::kSummary),
                              field(ReportField::kDescription)};
    const pr::ReportContext context{pr::CurrentReportDate(), info.system, info.application};
    auto send = [sources, form, context] {
      const auto attachments = pr::CollectLogAttachments(sources.log_folder(), [](const std::string& line) { Print(line); });
      const pr::MailSettings settings = sources.settings();
      return pr::SendReportMail(settings, pr::ReportMailBody(form, context, settings.addresses, attachments));
    };
    Task<pr::SendOutcome> sending = RunOnWorker(std::move(send));
    outcome = co_await sending;
  } catch (...) {
    Print("[ReportarProblema] " + DescribeError(std::current_exception()));
    // An empty outcome selects the unexpected-error text below.
    outcome.reset();
  }
  if (!*alive) co_return;
  // Only kSent counts as success, and any other outcome shows the text it carries.
  if (outcome && outcome->kind == pr::SendOutcomeKind::kSent) {
    if (view_.success_dialog) view_.success_dialog();
  } else {
    const std::string text = outcome ? outcome->text : std::string(pr::kUnexpectedSendError);
    if (view_.error_dialog) view_.error_dialog(text);
  }
  // The button turns idle again only once the dialog has been opened.
  sending_ = false;
  if (view_.changed) view_.changed();
}

}  // namespace kelvaro::ui
