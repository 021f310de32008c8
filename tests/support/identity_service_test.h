#pragma once
// A GoogleTest fixture with one loopback identity service on `Address` for the whole suite (ctest
// runs every test in a process of its own, so in practice one per test), with its scripted modes
// and records cleared before every test. Tests that change users or identities put the defaults
// back with service_->Configure({{"defaults", true}}).
//
//   constexpr char kAddress[] = "127.0.4.3";
//   class MyTest : public test::IdentityServiceTest<kAddress> {};

#include <gtest/gtest.h>

#include "support/loopback_service.h"

namespace kelvaro::test {

template <const char* Address>
class IdentityServiceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { service_ = new LoopbackService({.kind = "identity", .address = Address}); }
  static void TearDownTestSuite() {
    delete service_;
    service_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(service_->Ready());
    ASSERT_TRUE(service_->SetModes(nlohmann::json::array()));
    ASSERT_TRUE(service_->ClearRecords());
  }
  static inline LoopbackService* service_ = nullptr;
};

}  // namespace kelvaro::test
