#pragma once
// A GoogleTest fixture with one loopback identity service on `Address` for the whole suite (ctest
// runs every test in a process of its own, so in practice one per test), with its scripted modes
// and records cleared before every test. Tests that change users or identities put the defaults
// back with service_->Configure({{"defaults", true}}).
//
//   constexpr char kAddress[] = "127.0.4.3";
//   class MyTest : public test::IdentityServiceTest<kAddress> {};

#include "support/loopback_service_test.h"

namespace kelvaro::test {

inline constexpr char kIdentityKind[] = "identity";

template <const char* Address>
class IdentityServiceTest : public LoopbackServiceTest<kIdentityKind, Address, 60> {};

}  // namespace kelvaro::test
