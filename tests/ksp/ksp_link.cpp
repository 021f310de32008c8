/*
 * Builds a complete link against a loopback identity service and takes it down again. The
 * constructor runs its steps in order: host and environment values in HKLM, the bridge DLL in the
 * system folder, the identity's certificate fetched from the service and parsed, the access token
 * stored, and the certificate installed. At the first failure it records error_ and returns,
 * leaving the later steps undone, and each completed step adds a line to steps_. The destructor
 * removes the certificate and its thumbprint mappings only when a thumbprint was obtained. It
 * always deletes the profile token and releases saved_ last.
 */
#include "tests/ksp/ksp_link.h"

#include "core/cert_parser.h"
#include "core/cert_store_manager.h"
#include "core/secure_storage.h"
#include "core/veltra_api_client.h"
#include "registry_test_util.h"
#include "tests/ksp/ksp_client.h"

namespace kelvaro::test {

namespace {

constexpr wchar_t kKelvaroKey[] = L"SOFTWARE\\Veltra\\Kelvaro";
constexpr wchar_t kSettingsKey[] = L"SOFTWARE\\Veltra\\Kelvaro\\Settings";

}  // namespace

// Values put back when the link goes: declared first, restored last.
struct ScopedLink::Saved {
  SavedMachineValue environment{kKelvaroKey, L"Environment"};
  SavedMachineValue citizen_host{kSettingsKey, L"CitizenHostDev"};
  SavedMachineValue professional_host{kSettingsKey, L"ProfessionalHostDev"};
  // bridge is created only after the registry writes succeed, so it stays null when one of them
  // fails.
  std::unique_ptr<ScopedSystemBridge> bridge;
};

std::string ScopedLink::BaseUrl() const { return "https://" + request_.address + ":8082"; }

// saved_ is made in the initializer list, so its members exist before any of the registry values
// they name is written.
ScopedLink::ScopedLink(const LinkRequest& request) : request_(request), saved_(std::make_unique<Saved>()) {
  const std::wstring host = Utf8ToWide(request.address);
  // The writes short-circuit: the first one that fails stops the rest and sets error_.
  if (!WriteMachineText(kSettingsKey, L"CitizenHostDev", host) ||
      !WriteMachineText(kSettingsKey, L"ProfessionalHostDev", host) ||
      !WriteMachineText(kKelvaroKey, L"Environment", L"desa")) {
    error_ = "could not write the service settings under HKLM\\SOFTWARE\\Veltra\\Kelvaro";
    return;
  }
  steps_.push_back("Pointed the development environment (\"desa\") of both profiles at " + BaseUrl() + ".");

  saved_->bridge = std::make_unique<ScopedSystemBridge>(request.bridge_path);
  if (!saved_->bridge->ok()) {
    error_ = saved_->bridge->error();
    return;
  }
  steps_.push_back("Put the sign bridge veltra_sign_bridge.dll into the system folder, where the provider loads it.");

  // As linking does: the identity's certificate comes from the service with the user's token.
  VeltraApiClient client(BaseUrl(), request.token);
  const std::optional<IdentityDetails> details = client.GetIdentityDetails(request.identity_id);
  if (!details) {
    error_ = "the service gave no certificate for identity " + request.identity_id;
    return;
  }
  const std::optional<CertificateInfo> info = CertParser::ParseCertificateFromBase64(details->certificate);
  if (!info) {
    error_ = "the certificate of identity " + request.identity_id + " could not be parsed";
    return;
  }
  // holder_ and der_ are set before the token step, so they keep their values even if a later step
  // fails.
  holder_ = info->subject_cn;
  der_ = info->der;
  // The token's name depends on the profile; the destructor deletes the same name.
  const std::string token_key = "oauth_access_token_" + request.profile;
  if (!SecureStorage::StoreToken(token_key, request.token)) {
    error_ = "the access token could not be stored";
    return;
  }
  steps_.push_back("Stored the " + request.profile + " profile's access token in the Credential Manager.");
  // AddCertificate fills thumbprint_, which the destructor checks to decide whether certificate
  // cleanup is needed.
  if (!CertStoreManager::AddCertificate(*info, request.identity_id, request.token, request.profile, thumbprint_)) {
    error_ = "CertStoreManager did not install the certificate";
    return;
  }
  steps_.push_back("Installed the certificate of \"" + holder_ + "\" in the personal store (thumbprint " + thumbprint_ +
                   "), bound to \"Veltra KSP\", with its mappings to identity " + request.identity_id + " and profile " +
                   request.profile + ".");
}

ScopedLink::~ScopedLink() {
  // An empty thumbprint means the install never happened, so there is no certificate and no
  // thumbprint-keyed mapping to delete.
  if (!thumbprint_.empty()) {
    CertStoreManager::RemoveCertificate(thumbprint_);
    SecureStorage::DeleteToken("sign_identity_by_thumbprint_" + thumbprint_);
    SecureStorage::DeleteToken("user_type_by_thumbprint_" + thumbprint_);
  }
  // The profile token is deleted even when storing it failed or was never reached.
  SecureStorage::DeleteToken("oauth_access_token_" + request_.profile);
  // Releasing saved_ here takes out the bridge and the saved registry values only after the
  // certificate and tokens are gone.
  saved_.reset();
}

}  // namespace kelvaro::test
