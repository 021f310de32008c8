// One sandboxed signature from end to end: the sign bridge's pipe client, the broker in this
// test host, the real sign bridge loaded by the broker by full path and signing on its direct
// path (mappings and token in the prefix's credential store, the service host in the machine's
// settings), and the loopback identity service signing for real. The signature is verified
// against the certificate.
#include <gtest/gtest.h>
#include <windows.h>
#include <bcrypt.h>
#include <objbase.h>

#include <nlohmann/json.hpp>

#include "host/sign_broker_service.h"
#include "remote_signing_fixture.h"
#include "sign_bridge/sign_broker_client.h"
#include "support/log_lines.h"
#include "support/loopback_service.h"
#include "support/test_env.h"

namespace kelvaro {
namespace {

constexpr char kServiceAddress[] = "127.0.11.1";

std::wstring BesideThisTest(const wchar_t* file) {
  const std::wstring self = test::SelfPath();
  return self.substr(0, self.find_last_of(L'\\') + 1) + file;
}

TEST(SignBrokerEndToEnd, ASandboxedRequestIsSignedByTheRealBridgeThroughTheBroker) {
  test::LoopbackService service(
      {.kind = "identity", .address = kServiceAddress, .port = 8082, .lifetime_seconds = 60});
  ASSERT_TRUE(service.Ready());
  const auto configured = service.Configure(nlohmann::json::object());
  ASSERT_TRUE(configured);
  const test::Certificate citizen = test::CertificateOf("id-ciudadano", *configured);

  test::MachineValue environment(test::kKelvaroKey, L"Environment");
  test::MachineValue host(test::kSettingsKey, L"CitizenHostDev");
  ASSERT_TRUE(environment.Set("desa"));
  ASSERT_TRUE(host.Set(kServiceAddress));
  test::StoredToken type("user_type_by_thumbprint_" + citizen.thumbprint, "ciudadano");
  test::StoredToken identity("sign_identity_by_thumbprint_" + citizen.thumbprint, citizen.id);
  test::StoredToken token("oauth_access_token_ciudadano", test::kDefaultToken);

  // The program's broker looks for the bridge in the system folder; this one is given the
  // build's bridge, copied beside the test.
  SignBrokerConfig config;
  config.bridge_path = BesideThisTest(L"veltra_sign_bridge.dll");
  SignBrokerService broker(config);
  ASSERT_TRUE(broker.Start());
  const test::LogCursor log;
  // The listener makes its pipe just after Start returns.
  const ULONGLONG until = GetTickCount64() + 5000;
  while (!WaitNamedPipeW(L"\\\\.\\pipe\\Veltra_KL_Bridge", 100) && GetTickCount64() < until) {
    Sleep(20);
  }

  const Bytes digest = test::HashWith(BCRYPT_SHA256_ALGORITHM, "brokered signature");
  BYTE* signature = nullptr;
  DWORD size = 0;
  ASSERT_EQ(bridge::SignBrokerClient(citizen.thumbprint_wide.c_str(), digest.data(),
                                     static_cast<DWORD>(digest.size()), 0, &signature, &size),
            S_OK);
  const Bytes received(signature, signature + size);
  CoTaskMemFree(signature);
  EXPECT_TRUE(test::VerifiesWithCertificate(citizen.der, BCRYPT_SHA256_ALGORITHM, digest, received, false));

  const nlohmann::json records = service.Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].at("path").get<std::string>(),
            "/trustedx-resources/esigp/v1/signatures/server/raw");
  EXPECT_EQ(test::RecordedHeader(records[0], "Authorization"),
            std::string("Bearer ") + test::kDefaultToken);

  // A failure of the bridge reaches the sandboxed caller with the bridge's own code.
  const std::wstring unknown = L"FEDCBA9876543210FEDCBA9876543210FEDCBA98";
  signature = nullptr;
  EXPECT_EQ(bridge::SignBrokerClient(unknown.c_str(), digest.data(),
                                     static_cast<DWORD>(digest.size()), 0, &signature, &size),
            E_FAIL);
  EXPECT_EQ(signature, nullptr);
  broker.Stop();

  const std::string text = log.Text();
  EXPECT_NE(text.find("SignBrokerService: bridge cargado desde " +
                      WideToUtf8(config.bridge_path)),
            std::string::npos);
  EXPECT_NE(text.find("SignBrokerService[1]: firma OK, " + std::to_string(received.size()) +
                      " bytes"),
            std::string::npos);
  EXPECT_NE(text.find("SignBrokerService[2]: firma fallo hr=0x80004005"), std::string::npos);
  EXPECT_EQ(text.find(test::kDefaultToken), std::string::npos) << "the token reached the log";
}

}  // namespace
}  // namespace kelvaro
