// Start-up against the loopback error-reporting service: the failed steps arrive in order with
// their tags and the storage scope, what escapes a screen's task arrives too, and a service that
// keeps silent or refuses never holds start-up up.
#include <gtest/gtest.h>

#include "app/error_reporting.h"
#include "app/startup.h"
#include "app/startup_errors.h"
#include "app_test_support.h"
#include "support/loopback_service.h"
#include "support/test_env.h"

namespace kelvaro::ui {
namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;

constexpr char kAddress[] = "127.0.23.1";
constexpr char kKey[] = "kelvaro-test-key";  // the service's key at its start

class StartupReportingTest : public test::AppTest {
 protected:
  static void SetUpTestSuite() {
    service_ = new kelvaro::test::LoopbackService({.kind = "reporting", .address = kAddress, .lifetime_seconds = 300});
  }
  static void TearDownTestSuite() {
    delete service_;
    service_ = nullptr;
  }
  void SetUp() override {
    AppTest::SetUp();
    ASSERT_TRUE(service_->Ready());
    ASSERT_TRUE(service_->SetModes(Json::array()));
    ASSERT_TRUE(service_->ClearRecords());
    events_before_ = Events().size();
  }
  // The sequence with a client of the test's own that reports to the loopback service.
  StartupDependencies DepsWithReporting() {
    StartupDependencies deps = Deps();
    deps.reporting_client = &client_;
    const std::string dsn = "https://" + std::string(kKey) + "@" + kAddress + ":" + std::to_string(service_->Port()) + "/kelvaro";
    deps.start_reporting = [client = &client_, dsn] {
      reporting::ReportingOptions options = StartupReportingOptions();
      options.dsn = dsn;
      return client->Start(options);
    };
    return deps;
  }
  static Json Events() {
    return service_->Configure(Json::object()).value_or(Json::object()).value("events", Json::array());
  }
  // The events this test made.
  Json NewEvents() const {
    Json events = Events();
    return Json(std::vector<Json>(events.begin() + static_cast<std::ptrdiff_t>(events_before_), events.end()));
  }

  reporting::ReportingClient client_;
  std::size_t events_before_ = 0;
  static inline kelvaro::test::LoopbackService* service_ = nullptr;
};

TEST_F(StartupReportingTest, FailedStepsArriveInOrderWithTheirTagsAndTheStorageScope) {
  StartupDependencies deps = DepsWithReporting();
  deps.record_store = [] { return Failed(std::make_exception_ptr(UiError::FileSystem("userBox held", 32))); };
  deps.app_prefs = [] { return Failed(std::make_exception_ptr(UiError::State("preferences file held"))); };
  loop_.RunToCompletion(main(deps));
  ASSERT_EQ(trees_.size(), 1u);
  EXPECT_TRUE(trees_[0]->wrappedWithReporting());
  EXPECT_EQ(_startupErrors().find("ErrorReporting"), nullptr);

  // What escapes a screen's task under the reporting root view arrives as an error.
  RunScreenTask(Failed(std::make_exception_ptr(UiError::Channel("UNLINK_FAILED", "no session"))), "HomeScreen");
  loop_.RunUntilIdle();

  ASSERT_TRUE(kelvaro::test::WaitUntil([this] { return NewEvents().size() == 3; }, 30000)) << NewEvents().dump();
  const Json events = NewEvents();
  const struct {
    const char* component;
    const char* type;
    const char* value;
  } expected[] = {{"RecordStore", "FileSystemError", "userBox held"}, {"AppPrefs", "StateError", "preferences file held"}};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(expected[i].component);
    const Json& event = events[i];
    EXPECT_EQ(event["level"], "warning");
    EXPECT_EQ(event["environment"], "prod");
    EXPECT_EQ(event["release"], "kelvaro@" KELVARO_VERSION);
    EXPECT_EQ(event["tags"]["startup.component"], expected[i].component);
    EXPECT_EQ(event["tags"]["startup.degraded"], "true");
    EXPECT_EQ(event["tags"]["storage.status"], "ok");
    EXPECT_EQ(event["tags"]["session.remote"], "false");
    EXPECT_TRUE(event["tags"].contains("session.kind"));
    EXPECT_EQ(event["contexts"]["storage"]["status"], "ok");
    EXPECT_EQ(event["contexts"]["storage"]["degraded"], false);
    const Json& exception = event["exception"]["values"][0];
    EXPECT_EQ(exception["type"], expected[i].type);
    EXPECT_EQ(exception["value"], expected[i].value);
    EXPECT_FALSE(exception["stacktrace"]["frames"].empty());
  }
  EXPECT_EQ(events[2]["level"], "error");
  EXPECT_EQ(events[2]["tags"]["task"], "HomeScreen");
  EXPECT_EQ(events[2]["exception"]["values"][0]["type"], "ChannelError");
  for (const Json& record : service_->Records()) EXPECT_EQ(kelvaro::test::RecordedHeader(record, "X-Reporting-Key"), kKey);
}

TEST_F(StartupReportingTest, WithoutAnAddressTheFirstScreenRunsWithoutReporting) {
  StartupDependencies deps = DepsWithReporting();
  deps.start_reporting = [client = &client_] {
    reporting::ReportingOptions options = StartupReportingOptions();
    options.dsn.clear();
    return client->Start(options);
  };
  deps.record_store = [] { return Failed(std::make_exception_ptr(UiError::State("box held"))); };
  loop_.RunToCompletion(main(deps));
  ASSERT_EQ(trees_.size(), 1u);
  EXPECT_FALSE(trees_[0]->wrappedWithReporting());
  EXPECT_TRUE(trees_[0]->mounted());
  ASSERT_NE(_startupErrors().find("ErrorReporting"), nullptr);
  EXPECT_NE(kelvaro::test::ReadFileBytes(StartupErrorLogPath().wstring())
                .find("] ErrorReporting FAILED: Error: error reporting did not start: the setting ErrorReportingDsn is empty"),
            std::string::npos);
  // The earlier failure stays in the log only.
  loop_.Settle();
  EXPECT_TRUE(NewEvents().empty());
}

// The client posts from a thread of its own: a service that holds the request or refuses it
// leaves start-up on the loop's clock where it would be without reporting.
TEST_F(StartupReportingTest, ASilentOrRefusingServiceNeverHoldsStartUp) {
  for (const Json& mode : {Json{{"mode", "silent"}, {"seconds", 60}}, Json{{"mode", "refuse"}, {"count", 5}}}) {
    SCOPED_TRACE(mode.dump());
    ASSERT_TRUE(service_->SetModes(Json::array({mode})));
    ASSERT_TRUE(service_->ClearRecords());
    reporting::ReportingClient client;
    StartupDependencies deps = DepsWithReporting();
    deps.reporting_client = &client;
    deps.start_reporting = [&client, this] {
      reporting::ReportingOptions options = StartupReportingOptions();
      options.dsn = "https://" + std::string(kKey) + "@" + kAddress + ":" + std::to_string(service_->Port()) + "/kelvaro";
      options.shutdown_timeout = 500ms;
      return client.Start(options);
    };
    deps.record_store = [] { return Failed(std::make_exception_ptr(UiError::State("box held"))); };
    _startupErrors().clear();
    trees_.clear();
    const Duration before = loop_.Elapsed();
    loop_.RunToCompletion(main(deps));
    EXPECT_EQ(loop_.Elapsed(), before);
    ASSERT_EQ(trees_.size(), 1u);
    EXPECT_TRUE(trees_[0]->wrappedWithReporting());
    // The event did reach the service, which held or refused it.
    EXPECT_TRUE(kelvaro::test::WaitUntil([] { return !service_->Records().empty(); }, 30000));
    trees_.clear();
  }
}

}  // namespace
}  // namespace kelvaro::ui
