#include "screens/real_program_end.h"

#include <gtest/gtest.h>

#include <optional>
#include <utility>

#include "core/cert_parser.h"
#include "core/cert_store_manager.h"
#include "core/secure_storage.h"
#include "engine/method_result.h"
#include "host/authenticator_handler.h"
#include "host/native_bridge_handler.h"
#include "host/unix_time.h"
#include "support/cert_store_view.h"
#include "support/test_certificates.h"

namespace kelvaro::ui::test {
namespace {

using engine::EncodableValue;
using engine::MethodResponse;

constexpr char kCertificate[] = "screen_a";
constexpr char kIdentity[] = "screen-sid-a";

const char* const kCitizenEntries[] = {"oauth_access_token_ciudadano", "oauth_refresh_token_ciudadano",
                                       "oauth_token_expiry_ciudadano", "veltra_sign_identities_ciudadano",
                                       "veltra_user_info_ciudadano"};

// These operations answer before they return, as the program answers them on its main thread.
ScriptedProgram::Responder Through(std::shared_ptr<channels::MethodDispatcher> dispatcher, std::string method) {
  return [dispatcher, method](const EncodableValue& argument) {
    std::optional<MethodResponse> answer;
    dispatcher->Dispatch(engine::MethodCall{method, argument},
                         std::make_unique<engine::MethodResult>([&answer](const MethodResponse& r) { answer = r; }));
    if (!answer) answer = MethodResponse::Error("TEST", method + " was not answered at once");
    return answer;
  };
}

}  // namespace

RealProgramEnd::RealProgramEnd()
    : authenticator_(std::make_shared<channels::MethodDispatcher>(MakeAuthenticatorHandler(host_))),
      bridge_(std::make_shared<channels::MethodDispatcher>(MakeNativeBridgeHandler(host_))) {
  Forget();
}

RealProgramEnd::~RealProgramEnd() { Forget(); }

void RealProgramEnd::Serve(ProgramModel& model) {
  for (const char* method :
       {"obtenerCertificadoCiudadano", "obtenerCertificadoProfesional", "desactivarCertificado", "desvincularCertificado"}) {
    model.end->Respond(method, Through(authenticator_, method));
  }
  model.end->Respond("clearOAuthSession", Through(bridge_, "clearOAuthSession"));
}

void RealProgramEnd::LinkCitizen() {
  const std::pair<const char*, std::string> entries[] = {
      {"veltra_sign_identities_ciudadano", std::string(R"([{"id":")") + kIdentity + R"("}])"},
      {"veltra_user_info_ciudadano", R"({"name":"Nerea","dni":"66666666Q"})"},
      {"oauth_access_token_ciudadano", "screen-access-token"},
      {"oauth_refresh_token_ciudadano", "screen-refresh-token"},
      {"oauth_token_expiry_ciudadano", std::to_string(UnixSecondsNow() + 3600)}};
  for (const auto& [key, value] : entries) EXPECT_TRUE(SecureStorage::StoreToken(key, value)) << key;
  const auto info = CertParser::ParseCertificateFromDER(kelvaro::test::TestCertificateDer(kCertificate));
  ASSERT_TRUE(info) << "test certificate " << kCertificate << " missing";
  std::string thumbprint;
  EXPECT_TRUE(CertStoreManager::AddCertificate(*info, kIdentity, "", "ciudadano", thumbprint));
}

bool RealProgramEnd::CitizenCertificateInstalled() const {
  const std::string thumbprint = kelvaro::test::TestCertificateSha1(kCertificate);
  return kelvaro::test::ProbeCertStore({thumbprint})[thumbprint].value("copies", 0) > 0;
}


kelvaro::test::ScopedKeyAccess RealProgramEnd::RefuseMyStore() {
  return {HKEY_CURRENT_USER, L"Software\\Microsoft\\SystemCertificates\\MY", L"D:P"};
}

void RealProgramEnd::Forget() {
  const std::string thumbprint = kelvaro::test::TestCertificateSha1(kCertificate);
  CertStoreManager::RemoveCertificate(thumbprint);
  SecureStorage::DeleteToken("sign_identity_by_thumbprint_" + thumbprint);
  SecureStorage::DeleteToken("user_type_by_thumbprint_" + thumbprint);
  for (const char* key : kCitizenEntries) SecureStorage::DeleteToken(key);
}

}  // namespace kelvaro::ui::test
