// The remote API client: the answers it reads (real-shaped and malformed), the requests it sends
// as the loopback identity service recorded them, and signatures that verify against the
// identity's certificate. Address 127.0.4.3.
#include "core/veltra_api_client.h"

#include <gtest/gtest.h>
#include <windows.h>

#include "core/encoding.h"
#include "support/identity_service_test.h"
#include "support/log_lines.h"
#include "support/loopback_service.h"
#include "support/signature_check.h"
#include "support/test_env.h"

namespace kelvaro {
namespace {

using nlohmann::json;
using test::LogCursor;
using test::LoopbackService;

// Passed as the fixture's template argument to choose the loopback address of this file's identity
// service.
constexpr char kAddress[] = "127.0.4.3";

// The cases pin the defaults: port 443 with https or no scheme, and 80 with http. The scheme match
// is case-sensitive, so an uppercase "HTTPS" gets 80. A missing path becomes "/", digits before
// any trailing junk are kept as the port, and a port with no digits gives 0.
TEST(VeltraApiClientParseUrl, HostPortAndPath) {
  struct Case {
    const char* url;
    const wchar_t* host;
    std::uint16_t port;
    const wchar_t* path;
  } cases[] = {
      {"https://sign.veltra.test:8082/a/b", L"sign.veltra.test", 8082, L"/a/b"},
      {"https://sign.veltra.test/x", L"sign.veltra.test", 443, L"/x"},
      {"http://sign.veltra.test/x", L"sign.veltra.test", 80, L"/x"},
      {"HTTPS://sign.veltra.test", L"sign.veltra.test", 80, L"/"},
      {"https://sign.veltra.test", L"sign.veltra.test", 443, L"/"},
      {"sign.veltra.test", L"sign.veltra.test", 443, L"/"},
      {"https://h:8082x/p", L"h", 8082, L"/p"},
      {"https://h:port/p", L"h", 0, L"/p"},
  };
  for (const auto& c : cases) {
    std::wstring host, path;
    // Starts at 1, so the case expecting 0 proves that ParseUrl wrote the port.
    std::uint16_t port = 1;
    VeltraApiClient::ParseUrl(c.url, host, port, path);
    EXPECT_EQ(host, c.host) << c.url;
    EXPECT_EQ(port, c.port) << c.url;
    EXPECT_EQ(path, c.path) << c.url;
  }
}

// The answer shows that unknown fields are ignored, and that labels keep only their string items
// (1 and null are dropped). A status is read from an object's "value" or from a plain string; any
// other shape gives an empty status, and labels that are not a list give none.
TEST(VeltraApiRecords, UserInfoAnswers) {
  const auto info = ParseUserInfo(R"({"name":"Ane","dni":"12345678Z","cif":"B1","organization":"Org","extra":1,
    "sign_identities":[
      {"id":"a","self":"https://s/a","labels":[1,"drovi",null],"status":{"value":"enabled"}},
      {"id":"b","status":7},
      {"id":"c","status":{"state":"x"}},
      {"id":"d","status":"disabled","labels":"not a list"}]})");
  ASSERT_TRUE(info);
  EXPECT_EQ(info->name, "Ane");
  EXPECT_EQ(info->dni, "12345678Z");
  EXPECT_EQ(info->cif, "B1");
  EXPECT_EQ(info->organization, "Org");
  ASSERT_EQ(info->sign_identities.size(), 4u);
  EXPECT_EQ(info->sign_identities[0].self, "https://s/a");
  EXPECT_EQ(info->sign_identities[0].labels, std::vector<std::string>{"drovi"});
  EXPECT_EQ(info->sign_identities[0].status, "enabled");
  EXPECT_EQ(info->sign_identities[1].status, "");
  EXPECT_EQ(info->sign_identities[2].status, "");
  EXPECT_EQ(info->sign_identities[3].status, "disabled");
  EXPECT_TRUE(info->sign_identities[3].labels.empty());

  // A user without a tax code may come with null: the answer still reads.
  const auto no_cif = ParseUserInfo(R"({"name":"Miren","cif":null,"dni":null})");
  ASSERT_TRUE(no_cif);
  EXPECT_EQ(no_cif->cif, "");
  EXPECT_EQ(no_cif->dni, "");
  EXPECT_TRUE(no_cif->sign_identities.empty());

  // An identity list that is not an array, or an empty object, still parses with no identities.
  for (const char* body : {R"({"name":"x","sign_identities":{"id":"a"}})", R"({})"}) {
    const auto empty = ParseUserInfo(body);
    ASSERT_TRUE(empty) << body;
    EXPECT_TRUE(empty->sign_identities.empty());
  }

  // Each of these is refused: empty or non-JSON text, a top level that is not an object, a field
  // of the wrong type, an identity that is not an object, and a cut-off array. Each refusal logs
  // the error and the raw body.
  for (const char* body : {"", "not json", "[1,2]", "\"text\"", R"({"name":5})",
                           R"({"sign_identities":["a"]})", R"({"sign_identities":[{"id":3}]})",
                           R"({"name":"x","sign_identities":[{"id":"a"},)"}) {
    LogCursor log;
    EXPECT_FALSE(ParseUserInfo(body)) << body;
    EXPECT_TRUE(log.Contains("Failed to parse user info JSON: ")) << body;
    EXPECT_TRUE(log.Contains("Response was: " + std::string(body))) << body;
  }
}

TEST(VeltraApiRecords, IdentityDetailsAnswers) {
  // The same record, either wrapped in "identity" or given flat, must parse to the same fields.
  const auto nested = ParseIdentityDetails(
      R"({"identity":{"id":"a","labels":["x"],"status":{"value":"enabled"},"details":{"certificate":"MIIB"}}})");
  const auto flat = ParseIdentityDetails(
      R"({"id":"a","labels":["x"],"status":{"value":"enabled"},"details":{"certificate":"MIIB"}})");
  ASSERT_TRUE(nested);
  ASSERT_TRUE(flat);
  for (const auto* d : {&*nested, &*flat}) {
    EXPECT_EQ(d->id, "a");
    EXPECT_EQ(d->certificate, "MIIB");
    EXPECT_EQ(d->status, "enabled");
    EXPECT_EQ(d->labels, std::vector<std::string>{"x"});
  }
  // When "details" is not an object, the certificate is taken from the top-level field instead.
  const auto top_level = ParseIdentityDetails(R"({"id":"a","details":"text","certificate":"TOP"})");
  ASSERT_TRUE(top_level);
  EXPECT_EQ(top_level->certificate, "TOP");
  for (const char* body : {"{", "[]", R"({"identity":[]})", R"({"id":1})", R"({"details":{"certificate":2}})"}) {
    LogCursor log;
    EXPECT_FALSE(ParseIdentityDetails(body)) << body;
    EXPECT_TRUE(log.Contains("Failed to parse identity details JSON: ")) << body;
  }
}

// The expected text has its keys in alphabetical order and no spaces; it is compared byte for
// byte.
TEST(VeltraApiRecords, SignRequestBodyAndIdentityIds) {
  SignHashRequest request;
  request.sign_identity_id = "id-1";
  request.digest_value = "q83v";
  request.signature_algorithm = "rsa-sha256";
  EXPECT_EQ(BuildSignRequestBody(request),
            R"({"digest_value":"q83v","sign_identity_id":"id-1","signature_algorithm":"rsa-sha256"})");
  // Once "data" is set, "digest_value" is left out of the body even though it is still filled.
  // Quotes are escaped, while valid UTF-8 passes unescaped.
  request.data = "MDEw";
  request.sign_identity_id = "id \"2\"\xC3\xB1";
  EXPECT_EQ(BuildSignRequestBody(request),
            "{\"data\":\"MDEw\",\"sign_identity_id\":\"id \\\"2\\\"\xC3\xB1\",\"signature_algorithm\":\"rsa-sha256\"}");
  // A byte that is not valid UTF-8 makes body building fail instead of sending altered text.
  request.sign_identity_id = "\xFF";
  EXPECT_FALSE(BuildSignRequestBody(request));

  // Letters, digits, '-', '_', '.' and '~' are accepted. Empty or dot-only ids, separators,
  // spaces, '?', '%', line breaks and non-ASCII bytes are refused.
  for (const char* id : {"id-ciudadano", "0f3a_B.9~x", "a"}) EXPECT_TRUE(IsValidIdentityId(id)) << id;
  for (const char* id : {"", ".", "..", "../users/me", "a/b", "a b", "a?b", "a%2F", "a\r\nX: 1", "\xC3\xB1"}) {
    EXPECT_FALSE(IsValidIdentityId(id)) << id;
  }
}

// Deterministic bytes, seed + 7·i modulo 256; for example, seed 32 gives 32, 39, 46 and so on.
Bytes Filled(size_t n, std::uint8_t seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(seed + i * 7);
  return b;
}

class ApiClientTest : public test::IdentityServiceTest<kAddress> {
 protected:
  // Each call builds a new client against the running service, with the default token unless
  // another is given.
  VeltraApiClient Client(const std::string& token = test::kDefaultToken) {
    return VeltraApiClient(service_->BaseUrl(), token);
  }
};

TEST_F(ApiClientTest, UserInfoAndIdentityDetailsFromTheService) {
  LogCursor log;
  auto client = Client();
  const auto info = client.GetUserInfo();
  ASSERT_TRUE(info) << log.Text();
  EXPECT_EQ(info->name, "Ane Etxeberria");
  EXPECT_EQ(info->cif, "B12345678");
  ASSERT_EQ(info->sign_identities.size(), 2u);
  EXPECT_EQ(info->sign_identities[0].id, "id-ciudadano");
  EXPECT_EQ(info->sign_identities[0].status, "enabled");
  EXPECT_EQ(info->sign_identities[0].self,
            service_->BaseUrl() + "/trustedx-resources/esigp/v1/sign_identities/id-ciudadano");
  EXPECT_EQ(info->sign_identities[1].labels, std::vector<std::string>{"CIF: B12345678"});
  EXPECT_TRUE(log.Contains("VeltraApiClient initialized with base URL: " + service_->BaseUrl()));
  EXPECT_TRUE(log.Contains("User info parsed successfully. User: Ane Etxeberria, Identities: 2"));

  const auto details = client.GetIdentityDetails("id-profesional");
  ASSERT_TRUE(details);
  // An empty configuration call is used here only to read back the service's configuration,
  // including the certificate it holds for the identity.
  const auto configured = service_->Configure(json::object());
  ASSERT_TRUE(configured);
  EXPECT_EQ(details->certificate, (*configured)["identities"]["id-profesional"]["certificate"]);
  EXPECT_EQ(details->labels, std::vector<std::string>{"CIF: B12345678"});

  const json records = service_->Records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0]["method"], "GET");
  EXPECT_EQ(records[0]["path"], "/trustedx-resources/openid/v1/users/me");
  EXPECT_EQ(records[1]["path"], "/trustedx-resources/esigp/v1/sign_identities/id-profesional");
  // Both GET requests carry the bearer token and the fixed User-Agent, and neither has a body.
  for (const auto& r : records) {
    EXPECT_EQ(test::RecordedHeader(r, "Authorization"), std::string("Bearer ") + test::kDefaultToken);
    EXPECT_EQ(test::RecordedHeader(r, "User-Agent"), "Veltra Windows Client/1.0");
    EXPECT_EQ(r["body"], "");
  }
  // The token is sent but never written to the log.
  EXPECT_EQ(log.Text().find(test::kDefaultToken), std::string::npos);
}

// Every algorithm the bridge asks for gives a signature that verifies with the identity's
// certificate, and the request on the wire is the client's JSON text.
TEST_F(ApiClientTest, SignaturesVerifyAgainstTheIdentityCertificate) {
  auto client = Client();
  const auto details = client.GetIdentityDetails("id-ciudadano");
  ASSERT_TRUE(details);
  // The hash size must match the algorithm, and the verifier is given the same hash algorithm
  // together with the padding kind.
  struct Case {
    const char* algorithm;
    size_t hash_size;
    const wchar_t* bcrypt_algorithm;
    bool pss;
  } cases[] = {
      {"rsa-sha256", 32, BCRYPT_SHA256_ALGORITHM, false},
      {"rsa-sha384", 48, BCRYPT_SHA384_ALGORITHM, false},
      {"rsa-sha512", 64, BCRYPT_SHA512_ALGORITHM, false},
      {"rsa-pss-mgf1-sha256", 32, BCRYPT_SHA256_ALGORITHM, true},
      {"rsa-pss-mgf1-sha384", 48, BCRYPT_SHA384_ALGORITHM, true},
      {"rsa-pss-mgf1-sha512", 64, BCRYPT_SHA512_ALGORITHM, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.algorithm);
    // Cleared for each case, so that records[0] below is this case's POST only.
    ASSERT_TRUE(service_->ClearRecords());
    // Seeding with the hash size gives each algorithm different bytes to sign.
    const Bytes hash = Filled(c.hash_size, static_cast<std::uint8_t>(c.hash_size));
    SignHashRequest request;
    request.sign_identity_id = "id-ciudadano";
    request.digest_value = Base64Encode(hash);
    request.signature_algorithm = c.algorithm;
    LogCursor log;
    const auto result = client.SignHash(request);
    ASSERT_TRUE(result) << log.Text();
    // Every case expects 256 bytes, because an RSA signature's size follows the key and not the
    // hash.
    EXPECT_EQ(result->signature.size(), 256u);
    EXPECT_EQ(result->signature_algorithm, c.algorithm);
    EXPECT_TRUE(test::VerifiesWithCertificate(Base64Decode(details->certificate), c.bcrypt_algorithm, hash,
                                              result->signature, c.pss));
    EXPECT_TRUE(log.Contains("Firmado correctamente (256 bytes)"));
    const json records = service_->Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["method"], "POST");
    EXPECT_EQ(records[0]["path"], "/trustedx-resources/esigp/v1/signatures/server/raw");
    // The wire body must equal the client's own JSON text exactly, not just an equivalent object.
    EXPECT_EQ(records[0]["body"], *BuildSignRequestBody(request));
    EXPECT_EQ(test::RecordedHeader(records[0], "Content-Type"), "application/json");
  }

  // A whole DigestInfo goes as "data" and is signed as it is (SHA-256's DigestInfo prefix).
  const Bytes hash = Filled(32, 3);
  const std::uint8_t sha256_prefix[] = {0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                        0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};
  Bytes digest_info(std::begin(sha256_prefix), std::end(sha256_prefix));
  for (const auto b : hash) digest_info.push_back(b);
  SignHashRequest request;
  request.sign_identity_id = "id-ciudadano";
  request.data = Base64Encode(digest_info);
  request.signature_algorithm = "rsa-sha256";
  ASSERT_TRUE(service_->ClearRecords());
  const auto result = client.SignHash(request);
  ASSERT_TRUE(result);
  // A plain PKCS#1 check against the bare hash passes only if the service signed the DigestInfo as
  // given.
  EXPECT_TRUE(test::VerifiesWithCertificate(Base64Decode(details->certificate), BCRYPT_SHA256_ALGORITHM, hash,
                                            result->signature, false));
  const json body = json::parse(service_->Records()[0]["body"].get<std::string>());
  // With "data" present, the body carries no "digest_value" key.
  EXPECT_FALSE(body.contains("digest_value"));
  EXPECT_EQ(body["data"], request.data);
}

// Identities and users are the test's to choose; the client reads what the service sends.
TEST_F(ApiClientTest, ConfiguredUserAndIdentities) {
  // Replaces the service's identities and users. An identity is given as id, labels and status,
  // and a user lists the identity ids it owns. A null "cif" is sent as JSON null.
  const auto configured = service_->Configure(
      {{"identities", {{{"id", "pro-7"}, {"labels", {"CIF:  B99"}}, {"status", "disabled"}}}},
       {"users", {{{"token", "token-7"}, {"name", "Jon"}, {"dni", "1X"}, {"cif", nullptr},
                   {"organization", "Kooperatiba"}, {"identities", {"pro-7"}}}}}});
  ASSERT_TRUE(configured);
  ASSERT_TRUE((*configured)["identities"].contains("pro-7"));
  // The certificate and key land in the service's data folder.
  const auto der_path = (*configured)["identities"]["pro-7"]["files"]["der"].get<std::string>();
  EXPECT_TRUE(test::FileExists(LoopbackService::WindowsPath(der_path)));

  auto client = Client("token-7");
  const auto info = client.GetUserInfo();
  ASSERT_TRUE(info);
  EXPECT_EQ(info->name, "Jon");
  EXPECT_EQ(info->cif, "");
  ASSERT_EQ(info->sign_identities.size(), 1u);
  EXPECT_EQ(info->sign_identities[0].status, "disabled");
  // The default user's token is gone with the new user list.
  EXPECT_FALSE(Client().GetUserInfo());
  // Restores the default users for the tests that follow.
  ASSERT_TRUE(service_->Configure({{"defaults", true}}));
  EXPECT_TRUE(Client().GetUserInfo());
}

TEST_F(ApiClientTest, FailuresOfTheService) {
  auto client = Client();
  struct Case {
    // One answer mode for the service, set before the case's single call.
    json mode;
    int operation;  // 0 user info, 1 identity, 2 signature
    const char* line;
  } cases[] = {
      {{{"mode", "respond"}, {"status", 401}, {"body", "{}"}}, 0, "Failed to fetch user info"},
      {{{"mode", "malformed"}}, 0, "Failed to parse user info JSON: "},
      {{{"mode", "respond"}, {"body", "[]"}}, 1, "Failed to parse identity details JSON: "},
      {{{"mode", "respond"}, {"status", 404}, {"body", "{}"}}, 1, "Failed to fetch identity details"},
      {{{"mode", "empty"}}, 2, "Empty signature received"},
      {{{"mode", "respond"}, {"status", 500}, {"body", "down"}}, 2, "[TOAST SIGNATURE] Error en firma remota (ver logs)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode.dump());
    ASSERT_TRUE(service_->SetModes(json::array({c.mode})));
    LogCursor log;
    // Starts true, so a case whose operation never ran would fail the check below.
    bool ok = true;
    if (c.operation == 0) ok = client.GetUserInfo().has_value();
    if (c.operation == 1) ok = client.GetIdentityDetails("id-ciudadano").has_value();
    if (c.operation == 2) {
      SignHashRequest request;
      request.sign_identity_id = "id-ciudadano";
      request.digest_value = Base64Encode(Filled(32, 1));
      request.signature_algorithm = "rsa-sha256";
      ok = client.SignHash(request).has_value();
      // Every signing failure logs this general line besides the specific one.
      EXPECT_TRUE(log.Contains("Failed to sign hash"));
    }
    EXPECT_FALSE(ok);
    EXPECT_TRUE(log.Contains(c.line)) << log.Text();
  }
}

// An id that could change the request path is refused before anything is sent.
TEST_F(ApiClientTest, UnsafeIdentityIdsAreNotSent) {
  auto client = Client();
  // A path climb, a query, a header injection and an empty id are all refused by IsValidIdentityId
  // before any request is made.
  for (const char* id : {"../users/me", "id-ciudadano?x=1", "id\r\nX-Injected: 1", ""}) {
    LogCursor log;
    EXPECT_FALSE(client.GetIdentityDetails(id)) << id;
    EXPECT_TRUE(log.Contains("Refusing identity id")) << id;
  }
  // No request reached the service for any of the ids.
  EXPECT_EQ(service_->Records().size(), 0u);
}

}  // namespace
}  // namespace kelvaro
