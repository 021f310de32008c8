/*
 * Checks that a reporting address parses into key, host, port and events path, with port 443 by
 * default, and that each malformed form is refused. Also checks that a stack trace splits into
 * trimmed, non-empty lines.
 */
#include "reporting/dsn.h"

#include <gtest/gtest.h>

#include "reporting/reporting_event.h"

namespace kelvaro::reporting {
namespace {

TEST(Dsn, Parsing) {
  const auto dsn = ParseDsn("https://abc123@reports.example.test:8443/kelvaro-ui");
  ASSERT_TRUE(dsn.has_value());
  EXPECT_EQ(dsn->public_key, "abc123");
  EXPECT_EQ(dsn->host, "reports.example.test");
  EXPECT_EQ(dsn->port, 8443);
  EXPECT_EQ(dsn->EventsPath(), "/api/kelvaro-ui/events");
  EXPECT_EQ(ParseDsn("https://k@h.test/7")->port, 443);

  // Each string breaks one rule: an empty or missing key or host, plain http, a missing or empty
  // path, an extra path segment, a port out of range or not a number, a query, or a line break in
  // the key.
  for (const char* refused : {"", "https://h.test/7", "http://k@h.test/7", "https://@h.test/7",
                              "https://k@h.test", "https://k@h.test/", "https://k@h.test:0/7",
                              "https://k@h.test:65536/7", "https://k@h.test:x/7",
                              "https://k@h.test/7?x=1", "https://k\r\nX: 1@h.test/7",
                              "https://k@h.test/a/b", "https://k@/7"}) {
    EXPECT_FALSE(ParseDsn(refused).has_value()) << refused;
  }
}

TEST(ReportingEvent, StackTraceFramesAreItsLines) {
  EXPECT_EQ(StackFrames("#0  main (startup.cpp:1:2)\r\n\n  #1 other  \n"),
            (std::vector<std::string>{"#0  main (startup.cpp:1:2)", "#1 other"}));
  EXPECT_TRUE(StackFrames("").empty());
}

}  // namespace
}  // namespace kelvaro::reporting
