/*
 * Runs SendReportMail against a loopback mail service and checks the request it makes, the outcome
 * it returns and what it writes to the log. Settings builds MailSettings from the service's base
 * URL, a given credential and fixed addresses. Body builds one mail body with one log attachment,
 * and every test sends that same body. A refusal by the service maps to kRefused with its status
 * text. A reset connection, or settings rejected before any request, maps to kUnexpected with
 * kUnexpectedSendError.
 */
#include "problem_report/report_sender.h"

#include <gtest/gtest.h>

#include "core/encoding.h"
#include "support/loopback_service_test.h"
#include "support/test_env.h"

namespace kelvaro::problem_report {
namespace {

constexpr char kAddress[] = "127.0.21.1";
// The service's credential at its start: Base64 of "kelvaro-mail-key:kelvaro-mail-secret".
constexpr char kCredential[] = "a2HubtFnst8tYSlxWJhcqWldRRp0STWfZU7ncFcpo1YvvlU9";

constexpr char kKind[] = "mail";

// The fixture takes the service kind and address as template arguments and gives the tests
// service_.
class ReportSenderTest : public test::LoopbackServiceTest<kKind, kAddress> {
 protected:
  static MailSettings Settings(std::string credential = kCredential) {
    return {service_->BaseUrl(), std::move(credential),
            {"from@kelvaro.test", {"one@kelvaro.test", "two@kelvaro.test"}}};
  }
  static std::string Body() {
    return ReportMailBody({"Ane", "ane@example.test", "No firma", "texto"},
                          {"2026-12-16 03:00:00", "Windows 10 (Build 19045)", "Version: 1, Build: 2"},
                          Settings().addresses, {{"veltra_windows.log", "line\n"}});
  }
};

TEST_F(ReportSenderTest, AcceptedMailArrivesWithTheCredentialAndTheBody) {
  const SendOutcome outcome = SendReportMail(Settings(), Body());
  EXPECT_EQ(outcome.kind, SendOutcomeKind::kSent);
  EXPECT_EQ(outcome.text, "");
  const auto records = service_->Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["method"], "POST");
  EXPECT_EQ(records[0]["path"], "/v3.1/send");
  // The credential is sent exactly as given, after "Basic ".
  EXPECT_EQ(test::RecordedHeader(records[0], "Authorization"), std::string("Basic ") + kCredential);
  EXPECT_EQ(test::RecordedHeader(records[0], "Content-Type"), "application/json");
  EXPECT_EQ(records[0]["body"], Body());
  // Configuring with an empty object returns the service's state; its messages show the accepted
  // mail as the service parsed it.
  const auto messages = service_->Configure(nlohmann::json::object())->at("messages");
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0]["Messages"][0]["Attachments"][0]["Filename"], "veltra_windows.log");
  // Neither the credential nor the service's address nor the mail's addresses reach the log.
  const std::string log = test::ReadFileBytes(test::LogFilePath());
  EXPECT_NE(log.find("Basic [REDACTED]"), std::string::npos);
  for (const char* setting : {kCredential, kAddress, "from@kelvaro.test", "one@kelvaro.test"}) {
    EXPECT_EQ(log.find(setting), std::string::npos) << setting;
  }
}

TEST_F(ReportSenderTest, RefusalsAndFailures) {
  const struct {
    const char* name;
    nlohmann::json modes;
    std::string credential;
    SendOutcomeKind kind;
    const char* text;
    size_t requests;
  } cases[] = {
      {"wrong credential", nlohmann::json::array(), "b3WvYRW7w4IuGJV=", SendOutcomeKind::kRefused,
       "Error 401: Unauthorized", 1},
      {"service refuses", {{{"mode", "unauthorized"}}}, kCredential, SendOutcomeKind::kRefused,
       "Error 401: Unauthorized", 1},
      {"connection reset", {{{"mode", "reset"}}}, kCredential, SendOutcomeKind::kUnexpected,
       kUnexpectedSendError, 1},
      {"credential not set", nlohmann::json::array(), "", SendOutcomeKind::kUnexpected,
       kUnexpectedSendError, 0},
      {"credential adding a header", nlohmann::json::array(), "x\r\nX-Injected: 1",
       SendOutcomeKind::kUnexpected, kUnexpectedSendError, 0},
  };
  for (const auto& c : cases) {
    // An empty mode list lets the service answer normally, so the wrong credential is refused by
    // the service's own check.
    ASSERT_TRUE(service_->SetModes(c.modes));
    // Records are cleared so that each case counts only its own requests.
    ASSERT_TRUE(service_->ClearRecords());
    const SendOutcome outcome = SendReportMail(Settings(c.credential), Body());
    EXPECT_EQ(outcome.kind, c.kind) << c.name;
    EXPECT_EQ(outcome.text, c.text) << c.name;
    // A reset may be tried again over another route; one request at least reached the service.
    const size_t requests = service_->Records().size();
    // Zero requests means the settings were turned down before anything was sent: an empty
    // credential, or one whose CR LF would add a header.
    if (c.requests == 0) {
      EXPECT_EQ(requests, 0u) << c.name;
    } else {
      EXPECT_GE(requests, c.requests) << c.name;
    }
  }
  // An empty base URL gives kUnexpected.
  EXPECT_EQ(SendReportMail({"", kCredential, Settings().addresses}, Body()).kind, SendOutcomeKind::kUnexpected);
  // A plain http base URL also gives kUnexpected.
  EXPECT_EQ(SendReportMail({"http://" + std::string(kAddress), kCredential, Settings().addresses}, Body()).kind,
            SendOutcomeKind::kUnexpected);
}

}  // namespace
}  // namespace kelvaro::problem_report
