/*
 * The report page forwards typed text to Formulario and reacts to the form's three view callbacks:
 * a state change refreshes the send button, and the outcome opens a success or an error dialog.
 * Rebuild builds a fresh widget tree each time but refills the fields from the form, so a language
 * change keeps what was typed. The form belongs to the page and ends with it.
 */
#include "screens/reportar_problema_screen.h"

#include "app/error_reporting.h"
#include "core/encoding.h"
#include "problem_report/report_mail.h"
#include "screens/desktop_page.h"
#include "screens/screen_dialogs.h"

namespace kelvaro::ui {

using namespace widgets;

namespace {

struct FieldTexts {
  ReportField field;
  TranslationKey label, hint;
};

// The table's order is the order of the fields on the page.
constexpr FieldTexts kFields[] = {
    {ReportField::kName, "reportarProblema.form.nameLabel"_tr, "reportarProblema.form.nameHint"_tr},
    {ReportField::kEmail, "reportarProblema.form.emailLabel"_tr, "reportarProblema.form.emailHint"_tr},
    {ReportField::kSummary, "reportarProblema.form.appLabel"_tr, "reportarProblema.form.appHint"_tr},
    {ReportField::kDescription, "reportarProblema.form.descriptionLabel"_tr, "reportarProblema.form.descriptionHint"_tr},
};

class ReportarProblemaScreen final : public DesktopPage {
 public:
  ReportarProblemaScreen(AppContext& context, ReportSources sources) : DesktopPage(context) {
    FormularioView view;
    view.changed = [this] { ShowButtonState(); };
    view.success_dialog = [this] { _mostrarModalExito(); };
    view.error_dialog = [this](const std::string& text) { _mostrarModalError(text); };
    // Before the first build send_ does not exist yet. Formulario's constructor validates, but
    // with the form still invalid, as it starts, it calls no view callback.
    form_ = std::make_unique<Formulario>(std::move(view), std::move(sources));
    // Called last, so that form_ already exists when Rebuild reads it.
    StartBuilding();
  }

 private:
  // Built again for another language; the fields keep what was typed.
  void Rebuild() override {
    WidgetList items = {std::make_shared<Text>(tr("reportarProblema.instructions"_tr)), std::make_shared<Divider>()};
    for (const FieldTexts& texts : kFields) {
      const bool description = texts.field == ReportField::kDescription;
      // The description is multi-line with four visible lines, and every other field has one line.
      auto field = std::make_shared<TextField>(tr(texts.hint), description, description ? 4 : 1);
      if (description) {
        // The limit counts the text as the mail carries it, and typing stops there.
        field->SetMaxLength(problem_report::kDescriptionMaxLength, [](const std::wstring& text) {
          return problem_report::MailTextLength(WideToUtf8(text));
        });
      }
      // Restores the form's text into the newly built field.
      field->SetText(form_->field(texts.field));
      // Each edit goes to the form, which validates again and, when validity flips, refreshes the
      // button through changed.
      field->SetOnChanged([this, which = texts.field](const std::string& text) { form_->setField(which, text); });
      items.push_back(std::make_shared<Text>(tr(texts.label), styles::Label()));
      items.push_back(field);
      if (description) {
        items.push_back(std::make_shared<Text>(tr("reportarProblema.form.descriptionMaxLength"_tr), styles::Small()));
      }
    }
    send_ = std::make_shared<Button>(tr("reportarProblema.form.sendButton"_tr),
                                     [this] { RunScreenTask(form_->_sendReportEmail(), "reportarProblema"); });
    items.push_back(send_);
    BoxStyle padded;
    padded.padding = Insets::Symmetric(24, 16);
    content_->SetChild(std::make_shared<ScrollView>(std::make_shared<Container>(std::make_shared<Column>(items, 10), padded)));
    // A newly built button takes on the form's current busy and enabled state.
    ShowButtonState();
  }

  void ShowButtonState() {
    send_->SetBusy(form_->sending());
    send_->SetEnabled(form_->canSend());
  }

  void _mostrarModalExito() {
    // Without a surface there is nowhere to show the dialog, so nothing is shown.
    if (surface() == nullptr) return;
    // The accept action pops the report page from this surface, so it keeps the surface pointer
    // rather than the page.
    Surface* const shown_on = surface();
    ShowMessageDialog(*shown_on, IconKind::kCheck, tr("reportarProblema.successDialog.title"_tr),
                      tr("reportarProblema.successDialog.message"_tr), tr("app.generic.accept"_tr),
                      [shown_on] { shown_on->PopPage(); });
  }

  void _mostrarModalError(const std::string& text) {
    if (surface() == nullptr) return;
    // The error dialog only closes, leaving the page and its fields in place for another attempt.
    ShowMessageDialog(*surface(), IconKind::kError, tr("Error al Enviar"_tr), text, tr("app.generic.accept"_tr));
  }

  std::unique_ptr<Formulario> form_;
  std::shared_ptr<Button> send_;
};

}  // namespace

std::shared_ptr<Widget> MakeReportarProblemaScreen(AppContext& context, ReportSources sources) {
  return std::make_shared<ReportarProblemaScreen>(context, std::move(sources));
}

}  // namespace kelvaro::ui
