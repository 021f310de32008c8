// The problem report's form on the test clock: what makes it valid, the description's limit as a
// person types into the page's field, a send whose version information cannot be read, and a
// page left while its mail is on the way.
#include "screens/reportar_problema_state.h"

#include <gtest/gtest.h>

#include "app_test_support.h"
#include "test_app_context.h"
#include "screens/reportar_problema_screen.h"
#include "support/debug_output_capture.h"
#include "widget_test_host.h"

namespace kelvaro::ui {
namespace {

class FormularioTest : public test::AppTest {
 protected:
  FormularioView View() {
    return {[this] { ++changes_; }, [this] { shown_.push_back("success"); },
            [this](const std::string& text) { shown_.push_back("error: " + text); }};
  }
  // Sources that reach nothing: no log folder, a mail service nobody listens on.
  static ReportSources Offline() {
    ReportSources sources;
    sources.application = [] { return std::optional<ApplicationVersion>(ApplicationVersion{"1.0.0", "1"}); };
    sources.settings = [] { return problem_report::MailSettings{"https://127.0.121.3:9", "x", {}}; };
    sources.log_folder = [] { return std::optional<std::string>(); };
    return sources;
  }
  int changes_ = 0;
  std::vector<std::string> shown_;
};

TEST_F(FormularioTest, ValidOnlyWithEveryFieldFilledABlankCounting) {
  Formulario form(View(), Offline());
  EXPECT_FALSE(form.valid());
  const struct {
    ReportField field;
    const char* text;
    bool valid_after;
  } steps[] = {
      {ReportField::kName, "Ane", false},
      {ReportField::kEmail, "not an address", false},  // addresses are not checked
      {ReportField::kSummary, " ", false},
      {ReportField::kDescription, "\n", true},
      {ReportField::kName, "", false},
      {ReportField::kName, "A", true},
  };
  for (const auto& s : steps) {
    form.setField(s.field, s.text);
    EXPECT_EQ(form.valid(), s.valid_after) << s.text;
    EXPECT_EQ(form.canSend(), s.valid_after);
  }
}

TEST_F(FormularioTest, TypingIntoTheDescriptionStopsAtTheLimitCountedAsTheMailCarriesIt) {
  test::TestAppContext context("es");
  widgets::test::TestHost host;
  widgets::Surface surface(host, widgets::test::SharedResources());
  surface.PushPage(MakeReportarProblemaScreen(context, Offline()));
  surface.LayoutNow({550, 900});
  std::vector<widgets::TextField*> fields;
  std::function<void(widgets::Widget*)> collect = [&](widgets::Widget* w) {
    if (auto* f = dynamic_cast<widgets::TextField*>(w)) fields.push_back(f);
    for (const auto& c : w->children()) collect(c.get());
  };
  collect(surface.top_page());
  ASSERT_EQ(fields.size(), 4u);
  widgets::TextField* description = fields[3];
  const auto& b = description->bounds();
  widgets::test::Click(surface, static_cast<int>(b.x + 20), static_cast<int>(b.y + 10));
  ASSERT_TRUE(description->IsFocused());
  // 1998 characters, a line end (one character in the mail), then more than fits.
  widgets::test::Type(surface, std::wstring(1998, L'x'));
  widgets::test::Press(surface, VK_RETURN);
  widgets::test::Type(surface, L"yz");
  EXPECT_EQ(problem_report::MailTextLength(description->text()), problem_report::kDescriptionMaxLength);
  EXPECT_EQ(description->text(), std::string(1998, 'x') + "\ny");
}

TEST_F(FormularioTest, UnreadableVersionInformationEndsInTheUnexpectedErrorAndSendsNothing) {
  ReportSources sources = Offline();
  sources.application = &ReadApplicationVersion;  // the test program has no version information
  bool settings_read = false;
  sources.settings = [&settings_read] {
    settings_read = true;
    return problem_report::MailSettings{};
  };
  Formulario form(View(), sources);
  for (ReportField f : {ReportField::kName, ReportField::kEmail, ReportField::kSummary, ReportField::kDescription}) {
    form.setField(f, "x");
  }
  Task<void> send = form._sendReportEmail();
  EXPECT_TRUE(form.sending());
  EXPECT_FALSE(form.canSend());
  loop_.RunToCompletion(send);
  EXPECT_EQ(shown_, std::vector<std::string>{std::string("error: ") + problem_report::kUnexpectedSendError});
  EXPECT_FALSE(settings_read);
  EXPECT_FALSE(form.sending());
  EXPECT_EQ(form.field(ReportField::kName), "x") << "the fields keep their values";
}

TEST_F(FormularioTest, APageLeftWhileSendingShowsNothing) {
  auto form = std::make_unique<Formulario>(View(), Offline());
  for (ReportField f : {ReportField::kName, ReportField::kEmail, ReportField::kSummary, ReportField::kDescription}) {
    form->setField(f, "x");
  }
  kelvaro::test::DebugOutputCapture output;
  Task<void> send = form->_sendReportEmail();
  form.reset();
  loop_.RunToCompletion(send);
  EXPECT_TRUE(shown_.empty());
  // The event was recorded before the page went, its parameters in their order.
  EXPECT_NE(output.All().find("AnalyticsService: Logging event: report_problem with params: {systemInfo: Windows "),
            std::string::npos)
      << output.All();
  EXPECT_NE(output.All().find(", screen_name: ReportarProblemaScreen}"), std::string::npos);
}

}  // namespace
}  // namespace kelvaro::ui
