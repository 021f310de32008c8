/*
 * Provides the shared plumbing for the provider tests. KspTest loads the provider library through
 * library_, takes its function table and opens a provider handle in SetUp; it records every key
 * opened through OpenKey and frees those keys and then the provider in TearDown. KeyProperty asks
 * for a property's size first and then fetches the bytes, and KeyDword builds on it. KspLog
 * remembers the debug log's length when it is created, so Since returns only what was appended
 * afterwards. LoadTestKey reads a certificate from the test data folder and derives its thumbprint
 * and common name; ScopedLinkedCertificate installs it in the current user's MY store and removes
 * it again by SHA-1 hash.
 */
#include "tests/ksp/ksp_harness.h"

#include "core/encoding.h"
#include "support/test_env.h"

namespace kelvaro::test {

std::wstring KspDllPath() { return WindowsPathOfUnix(KELVARO_KSP_DLL); }
std::wstring FakeBridgePath() { return WindowsPathOfUnix(KELVARO_FAKE_BRIDGE_DLL); }
std::wstring BridgeWithoutExportsPath() { return WindowsPathOfUnix(KELVARO_BRIDGE_WITHOUT_EXPORTS_DLL); }
std::wstring SignBridgePath() { return WindowsPathOfUnix(KELVARO_SIGN_BRIDGE_DLL); }

// The provider is opened under the same name that ScopedLinkedCertificate writes into the
// certificates' key provider information.
void KspTest::SetUp() {
  ASSERT_EQ(library_.error(), "");
  t_ = library_.table();
  ASSERT_EQ(t_->OpenProvider(&provider_, L"Veltra KSP", 0), 0);
}

void KspTest::TearDown() {
  // t_ stays null when SetUp stopped at its first assertion, and then there is nothing to free.
  if (t_ == nullptr) return;
  // Keys are freed before the provider that opened them; FreeKey's status is ignored, while
  // FreeProvider must answer 0.
  for (NCRYPT_KEY_HANDLE key : keys_) t_->FreeKey(provider_, key);
  if (provider_ != 0) {
    EXPECT_EQ(t_->FreeProvider(provider_), 0);
  }
}

// *key is zeroed before the call, and only a successful open is recorded, so TearDown frees
// exactly the handles the provider handed out.
SECURITY_STATUS KspTest::OpenKey(const std::wstring& name, NCRYPT_KEY_HANDLE* key) {
  *key = 0;
  const SECURITY_STATUS status = t_->OpenKey(provider_, key, name.c_str(), 0, 0);
  if (status == 0) keys_.push_back(*key);
  return status;
}

std::vector<BYTE> KspTest::KeyProperty(NCRYPT_KEY_HANDLE key, const wchar_t* property, SECURITY_STATUS* status) {
  // The first call passes a null buffer, which only asks for the size.
  DWORD size = 0;
  *status = t_->GetKeyProperty(provider_, key, property, nullptr, 0, &size, 0);
  // When the size query fails, the answer is empty and the failing status stays in *status.
  if (*status != 0) return {};
  std::vector<BYTE> value(size);
  DWORD written = 0;
  *status = t_->GetKeyProperty(provider_, key, property, value.data(), size, &written, 0);
  // written starts at 0, so a second call that writes nothing leaves an empty vector rather than
  // size zero bytes.
  value.resize(written);
  return value;
}

DWORD KspTest::KeyDword(NCRYPT_KEY_HANDLE key, const wchar_t* property) {
  SECURITY_STATUS status = 0;
  const std::vector<BYTE> value = KeyProperty(key, property, &status);
  EXPECT_EQ(status, 0) << "property " << WideToUtf8(property);
  // Any length other than four bytes, including the empty answer after a failure, gives 0xFFFFFFFF
  // instead of letting the memcpy below read past the data.
  if (value.size() != sizeof(DWORD)) return 0xFFFFFFFF;
  DWORD number = 0;
  memcpy(&number, value.data(), sizeof number);
  return number;
}

std::wstring KspLog::Path() { return TempFolder() + L"veltra_ksp_debug.log"; }

// mark_ is the log's length at this moment, so Since skips everything written before this object
// existed.
KspLog::KspLog() : mark_(ReadFileBytes(Path()).size()) {}

std::string KspLog::Since() const {
  const std::string all = ReadFileBytes(Path());
  // If the log did not grow past the mark, or shrank, the answer is empty instead of a substr
  // starting past the end.
  return all.size() > mark_ ? all.substr(mark_) : std::string();
}

// Reads <name>.der from KELVARO_TEST_DATA/ksp/; <name>.blob is only turned into a Windows path and
// is not read here.
TestKey LoadTestKey(const char* name) {
  TestKey key;
  const std::string folder = EnvVar("KELVARO_TEST_DATA") + "/ksp/";
  const std::string content = ReadFileBytes(WindowsPathOfUnix(folder + name + ".der"));
  key.der.assign(content.begin(), content.end());
  key.blob_path = WideToUtf8(WindowsPathOfUnix(folder + name + ".blob"));
  PCCERT_CONTEXT cert = CertCreateCertificateContext(X509_ASN_ENCODING, key.der.data(),
                                                     static_cast<DWORD>(key.der.size()));
  // On a DER that does not parse, the test fails, but the key is still returned with der filled
  // and its thumbprint and common name left empty.
  if (cert == nullptr) {
    ADD_FAILURE() << "test key " << name << " missing in " << folder;
    return key;
  }
  BYTE hash[20];
  DWORD size = sizeof hash;
  CertGetCertificateContextProperty(cert, CERT_SHA1_HASH_PROP_ID, hash, &size);
  wchar_t hex[41];
  // Each of the 20 hash bytes becomes two upper-case hex digits at offset 2*i. A count of 3 leaves
  // room for the terminator, which the next byte overwrites, so hex ends as 40 digits plus one
  // null.
  for (int i = 0; i < 20; ++i) swprintf(hex + 2 * i, 3, L"%02X", hash[i]);
  key.thumbprint = hex;
  wchar_t cn[256] = {};
  // Only the subject's common-name attribute is read; cn is zero-filled, so a certificate without
  // one yields an empty name.
  CertGetNameStringW(cert, CERT_NAME_ATTR_TYPE, 0, const_cast<char*>(szOID_COMMON_NAME), cn, 256);
  key.common_name = cn;
  CertFreeCertificateContext(cert);
  return key;
}

namespace {

// Wine keeps a written store's changes only when they are committed before the store closes.
void CommitAndClose(HCERTSTORE store) {
  CertControlStore(store, 0, CERT_STORE_CTRL_COMMIT, nullptr);
  CertCloseStore(store, 0);
}

}  // namespace

// der_ is copied first so that the destructor can remove the certificate even after an early
// return; on those returns ok_ stays false.
ScopedLinkedCertificate::ScopedLinkedCertificate(const TestKey& key, const LinkOptions& options) : der_(key.der) {
  HCERTSTORE store = CertOpenSystemStoreW(0, L"MY");
  if (store == nullptr) {
    ADD_FAILURE() << "MY store not opened";
    return;
  }
  PCCERT_CONTEXT added = nullptr;
  // Replacing an existing copy lets a certificate that an earlier run left behind be overwritten
  // instead of failing the add.
  if (!CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der_.data(), static_cast<DWORD>(der_.size()),
                                        CERT_STORE_ADD_REPLACE_EXISTING, &added)) {
    ADD_FAILURE() << "certificate not added: " << GetLastError();
    CertCloseStore(store, 0);
    return;
  }
  bool ok = true;
  // "-" skips the property entirely, while an empty option selects the default.
  if (options.friendly_name != L"-") {
    const std::wstring friendly = options.friendly_name.empty() ? L"Veltra - " + key.common_name : options.friendly_name;
    // The size includes the terminating null: "Veltra - Ksp Test Alpha" has 23 characters, so 24
    // wchar_t, which is 48 bytes.
    CRYPT_DATA_BLOB blob = {static_cast<DWORD>((friendly.size() + 1) * sizeof(wchar_t)),
                            reinterpret_cast<BYTE*>(const_cast<wchar_t*>(friendly.c_str()))};
    ok = ok && CertSetCertificateContextProperty(added, CERT_FRIENDLY_NAME_PROP_ID, 0, &blob);
  }
  if (options.container != L"-") {
    // container is a named local because info points into its buffer, which must stay alive
    // through the call below.
    std::wstring container = options.container.empty() ? key.thumbprint : options.container;
    CRYPT_KEY_PROV_INFO info = {};
    info.pwszContainerName = container.data();
    info.pwszProvName = const_cast<wchar_t*>(L"Veltra KSP");
    info.dwKeySpec = AT_SIGNATURE;
    ok = ok && CertSetCertificateContextProperty(added, CERT_KEY_PROV_INFO_PROP_ID, 0, &info);
  }
  // The description goes on every certificate, and its result is not counted in ok.
  const std::wstring description = L"VeltraSignIdentityId:test-identity";
  CRYPT_DATA_BLOB description_blob = {static_cast<DWORD>((description.size() + 1) * sizeof(wchar_t)),
                                      reinterpret_cast<BYTE*>(const_cast<wchar_t*>(description.c_str()))};
  CertSetCertificateContextProperty(added, CERT_DESCRIPTION_PROP_ID, 0, &description_blob);
  CertFreeCertificateContext(added);
  CommitAndClose(store);
  // ok_ is assigned only here, so every early return above leaves it false.
  ok_ = ok;
  EXPECT_TRUE(ok_) << "certificate properties not set";
}

ScopedLinkedCertificate::~ScopedLinkedCertificate() { RemoveCertificate(der_); }

// Matches the store's copy by the SHA-1 hash of the given DER. Returns false when the DER does not
// parse, the store cannot be opened, or nothing matches.
bool RemoveCertificate(const std::vector<BYTE>& der) {
  PCCERT_CONTEXT probe = CertCreateCertificateContext(X509_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size()));
  if (probe == nullptr) return false;
  BYTE hash[20];
  DWORD size = sizeof hash;
  CertGetCertificateContextProperty(probe, CERT_SHA1_HASH_PROP_ID, hash, &size);
  CertFreeCertificateContext(probe);
  HCERTSTORE store = CertOpenSystemStoreW(0, L"MY");
  if (store == nullptr) return false;
  CRYPT_HASH_BLOB blob = {size, hash};
  PCCERT_CONTEXT found = CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, CERT_FIND_SHA1_HASH, &blob, nullptr);
  // A successful delete also releases the found context, so found is not freed separately.
  const bool removed = found != nullptr && CertDeleteCertificateFromStore(found);
  CommitAndClose(store);
  return removed;
}

// Matches are collected first and deleted after the walk, because deleting during the enumeration
// would release the context it continues from; the duplicates keep each match alive past the loop.
void RemoveVeltraCertificates() {
  HCERTSTORE store = CertOpenSystemStoreW(0, L"MY");
  if (store == nullptr) return;
  std::vector<PCCERT_CONTEXT> doomed;
  PCCERT_CONTEXT cert = nullptr;
  while ((cert = CertEnumCertificatesInStore(store, cert)) != nullptr) {
    wchar_t name[512] = {};
    // One wchar_t is held back, so the zero-filled buffer stays terminated for wcsstr even when
    // the name fills the rest.
    DWORD size = sizeof name - sizeof(wchar_t);
    if (CertGetCertificateContextProperty(cert, CERT_FRIENDLY_NAME_PROP_ID, name, &size) &&
        wcsstr(name, L"Veltra") != nullptr) {
      doomed.push_back(CertDuplicateCertificateContext(cert));
    }
  }
  for (PCCERT_CONTEXT d : doomed) CertDeleteCertificateFromStore(d);
  CommitAndClose(store);
}

}  // namespace kelvaro::test
