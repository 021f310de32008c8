#pragma once
// A GoogleTest fixture with one loopback service of `Kind` on `Address` for the whole suite, its
// scripted modes and records cleared before every test (identity_service_test.h: the identity
// service's fixture is this one on the identity kind).
//
//   constexpr char kMail[] = "mail";
//   constexpr char kAddress[] = "127.0.21.1";
//   class MyTest : public test::LoopbackServiceTest<kMail, kAddress> {};

#include <gtest/gtest.h>

#include "support/loopback_service.h"

namespace kelvaro::test {

template <const char* Kind, const char* Address, int LifetimeSeconds = 120>
class LoopbackServiceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    service_ = new LoopbackService({.kind = Kind, .address = Address, .lifetime_seconds = LifetimeSeconds});
  }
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
