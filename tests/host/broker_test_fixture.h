#pragma once
// What every broker test starts from: the fake bridge's script and records cleared, and the
// point in this process's log from which the test reads its own lines.

#include <gtest/gtest.h>

#include <string>

#include "broker_test_client.h"
#include "core/hex_text.h"
#include "host/sign_broker_service.h"
#include "support/log_lines.h"

namespace kelvaro::test {

class BrokerTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetFakeBridge(); }

  // The broker as the program makes it, with the fake bridge's path and the given bounds.
  static SignBrokerConfig FakeBridgeConfig(DWORD bound_ms = 300) {
    SignBrokerConfig config;
    config.bridge_path = FakeBridgePath();
    config.request_timeout_ms = bound_ms;
    config.response_timeout_ms = bound_ms;
    return config;
  }

  // The log lines written since the test began.
  std::string NewLog() const { return log_.Text(); }

  static int Count(const std::string& text, const std::string& needle) {
    int n = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
  }

 private:
  LogCursor log_;
};

inline Bytes Sha256SizedHash() {
  Bytes hash(32);
  for (std::size_t i = 0; i < hash.size(); ++i) hash[i] = static_cast<std::uint8_t>(0xA0 + i);
  return hash;
}

inline std::string HexOf(const Bytes& bytes) { return HexEncode(bytes, true); }

}  // namespace kelvaro::test
