// The two handlers as the user interface meets them: through a real channel and codec.
#include <gtest/gtest.h>

#include "channel_harness.h"
#include "host/authenticator_handler.h"
#include "host/native_bridge_handler.h"
#include "test_host.h"

namespace kelvaro {
namespace {

TEST(ChannelDispatchTest, NamesThatMatchNoOperationAreNotImplemented) {
  test::TestHost host;
  test::ChannelHarness bridge(kNativeBridgeChannel, MakeNativeBridgeHandler(host));
  test::ChannelHarness authenticator(kAuthenticatorChannel, MakeAuthenticatorHandler(host));
  for (const char* name : {"noSuchMethod", "SETLOCALE", "setlocale", ""}) {
    EXPECT_TRUE(bridge.Call(name).IsNotImplemented()) << name;
    EXPECT_TRUE(authenticator.Call(name).IsNotImplemented()) << name;
  }
}

}  // namespace
}  // namespace kelvaro
