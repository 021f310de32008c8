/*
 * Runs the reporting client against a loopback service and checks what arrives there: each event's
 * level, tags, contexts and stack frames, and the key header. It also covers a wrong key, refused
 * start settings, and a silent or refusing service that must not block the caller, shutdown or
 * later events. The fixture builds options that point at the service's port. ServiceState reads
 * the service's state, and Events takes the events list from it. A client that was shut down
 * refuses to start or capture again.
 */
#include "reporting/reporting_client.h"

#include <gtest/gtest.h>

#include "support/loopback_service_test.h"
#include "support/test_env.h"

namespace kelvaro::reporting {
namespace {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr char kAddress[] = "127.0.20.1";
constexpr char kKey[] = "kelvaro-test-key";  // the service's key at its start

constexpr char kKind[] = "reporting";

class ReportingClientTest : public test::LoopbackServiceTest<kKind, kAddress> {
 protected:
  static ReportingOptions Options(const std::string& key = kKey) {
    ReportingOptions options;
    options.dsn = "https://" + key + "@" + kAddress + ":" + std::to_string(service_->Port()) + "/kelvaro";
    options.environment = "prod";
    options.release = ReleaseOfVersion("1.2.3");
    options.traces_sample_rate = 0.2;
    return options;
  }
  // An empty configuration is used only to read the state back. A failed call reads as an empty
  // object, so Events yields an empty array and the waits keep polling.
  static Json ServiceState() { return service_->Configure(Json::object()).value_or(Json::object()); }
  static Json Events() { return ServiceState().value("events", Json::array()); }
};

TEST_F(ReportingClientTest, EventsArriveWithLevelTagsContextsAndTheScope) {
  ReportingClient client;
  ASSERT_TRUE(client.Start(Options()).started);
  // The tag and context are set before both captures, so they apply to both events. The first
  // event's tags merge storage.status with its own two.
  client.SetTag("storage.status", "degraded");
  client.SetContext("storage", {{"status", "degraded"}, {"degraded", true}, {"failure", "FileSystemError"}});
  ASSERT_TRUE(client.CaptureException({"TimeoutError", "step did not finish within 10 s", "#0 step (startup.cpp:1)\n#1 main (module_main.cpp:2)\n"},
                                      Level::kWarning,
                                      {{"startup.component", "RecordStore"}, {"startup.degraded", "true"}}));
  ASSERT_TRUE(client.CaptureException({"ChannelError", "unlink failed", ""}, Level::kError,
                                      {{"flow", "desvincular"}, {"cert.type", "ciudadano"}, {"failure.scope", "native"}}));
  // Delivery runs on a worker, so the test polls the service for up to 30 s.
  ASSERT_TRUE(test::WaitUntil([] { return Events().size() == 2; }, 30000));
  const Json events = Events();

  const Json& startup = events[0];
  EXPECT_EQ(startup["level"], "warning");
  EXPECT_EQ(startup["environment"], "prod");
  EXPECT_EQ(startup["release"], "kelvaro@1.2.3");
  EXPECT_EQ(startup["event_id"].get<std::string>().size(), 32u);
  EXPECT_EQ(startup["tags"], Json({{"startup.component", "RecordStore"}, {"startup.degraded", "true"},
                                   {"storage.status", "degraded"}}));
  EXPECT_EQ(startup["contexts"]["storage"]["failure"], "FileSystemError");
  const Json& exception = startup["exception"]["values"][0];
  EXPECT_EQ(exception["type"], "TimeoutError");
  EXPECT_EQ(exception["value"], "step did not finish within 10 s");
  EXPECT_EQ(exception["stacktrace"]["frames"],
            Json::parse(R"j([{"index":0,"text":"#0 step (startup.cpp:1)"},{"index":1,"text":"#1 main (module_main.cpp:2)"}])j"));

  const Json& unlink = events[1];
  EXPECT_EQ(unlink["level"], "error");
  EXPECT_EQ(unlink["tags"]["flow"], "desvincular");
  EXPECT_EQ(unlink["tags"]["cert.type"], "ciudadano");
  EXPECT_EQ(unlink["tags"]["failure.scope"], "native");
  EXPECT_EQ(unlink["tags"]["storage.status"], "degraded");

  const Json records = service_->Records();
  ASSERT_EQ(records.size(), 2u);
  // The key from the address is sent in the X-Reporting-Key header.
  EXPECT_EQ(test::RecordedHeader(records[0], "X-Reporting-Key"), kKey);
  EXPECT_EQ(test::RecordedHeader(records[0], "Content-Type"), "application/json");
  client.Shutdown();
  EXPECT_FALSE(client.CaptureException({"E", "after shutdown", ""}));
  // A client that was shut down stays off: starting it again says so instead of claiming success.
  EXPECT_FALSE(client.Start(Options()).started);
  EXPECT_FALSE(client.CaptureException({"E", "after a second start", ""}));
}

TEST_F(ReportingClientTest, TheServiceChecksTheKey) {
  // Measured from the earlier count, so rejections from earlier tests against the same service do
  // not matter.
  const int rejected_before = ServiceState()["rejected"].get<int>();
  ReportingClient client;
  // Start does not check the key, so start and capture both succeed, and only the service rejects
  // the event.
  ASSERT_TRUE(client.Start(Options("not-the-key")).started);
  ASSERT_TRUE(client.CaptureException({"E", "with a wrong key", ""}));
  ASSERT_TRUE(test::WaitUntil([&] { return ServiceState()["rejected"].get<int>() == rejected_before + 1; }, 30000));
  // The rejected event must not be among the events the service kept.
  for (const Json& event : Events()) EXPECT_NE(event["exception"]["values"][0]["value"], "with a wrong key");
}

TEST_F(ReportingClientTest, StartFailsWithoutAUsableAddress) {
  // An empty address, one with no host or path, and plain http each fail Start with an error
  // naming the address setting, and captures then return false.
  for (const char* dsn : {"", "https://key@", "http://kelvaro-test-key@127.0.20.1/kelvaro"}) {
    ReportingClient client;
    ReportingOptions options = Options();
    options.dsn = dsn;
    const StartResult result = client.Start(options);
    EXPECT_FALSE(result.started) << dsn;
    EXPECT_NE(result.error.find("ErrorReportingDsn"), std::string::npos) << result.error;
    EXPECT_FALSE(client.CaptureException({"E", "not started", ""}));
  }
  ReportingClient client;
  ReportingOptions options = Options();
  // A sample rate above 1 is refused as well.
  options.traces_sample_rate = 1.5;
  EXPECT_FALSE(client.Start(options).started);
  // The address and its key never reach the log.
  EXPECT_EQ(test::ReadFileBytes(test::LogFilePath()).find(kKey), std::string::npos);
}

// A silent service holds the worker, never the caller: captures return at once, a full queue drops
// new events, and shutdown returns within its bound with a delivery still waiting.
TEST_F(ReportingClientTest, SilentServiceNeverBlocksCallerOrShutdown) {
  // The service holds each request for 60 s, far longer than shutdown may take.
  ASSERT_TRUE(service_->SetModes(Json::array({{{"mode", "silent"}, {"seconds", 60}}})));
  ReportingOptions options = Options();
  options.queue_capacity = 2;
  options.shutdown_timeout = std::chrono::milliseconds(1000);
  ReportingClient client;
  ASSERT_TRUE(client.Start(options, std::chrono::milliseconds(15000)).started);
  ASSERT_TRUE(client.CaptureException({"E", "first", ""}));
  // The first event is on its way (the service holds it), the queue takes two more.
  ASSERT_TRUE(test::WaitUntil([] { return service_->Records().size() == 1; }, 30000));
  EXPECT_TRUE(client.CaptureException({"E", "second", ""}));
  EXPECT_TRUE(client.CaptureException({"E", "third", ""}));
  // Refused at once instead of waiting for room in the queue.
  EXPECT_FALSE(client.CaptureException({"E", "dropped", ""}));
  const auto start = Clock::now();
  client.Shutdown();
  // Well under the service's silence and the delivery's own time-outs.
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(8));
}

TEST_F(ReportingClientTest, RefusedEventsDoNotStopLaterOnes) {
  // The service refuses only its first request.
  ASSERT_TRUE(service_->SetModes(Json::array({{{"mode", "refuse"}, {"count", 1}}})));
  ReportingClient client;
  ASSERT_TRUE(client.Start(Options()).started);
  ASSERT_TRUE(client.CaptureException({"E", "refused", ""}));
  ASSERT_TRUE(client.CaptureException({"E", "accepted", ""}));
  // Both requests reach the service, so the worker kept delivering after the refusal.
  ASSERT_TRUE(test::WaitUntil([] { return service_->Records().size() == 2; }, 30000));
  ASSERT_TRUE(test::WaitUntil([] {
    const Json events = Events();
    return !events.empty() && events.back()["exception"]["values"][0]["value"] == "accepted";
  }, 30000));
  for (const Json& event : Events()) EXPECT_NE(event["exception"]["values"][0]["value"], "refused");
}

}  // namespace
}  // namespace kelvaro::reporting
