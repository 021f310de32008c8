// Keys of linked certificates in the current user's "MY" store: lookup by thumbprint, container
// and common name, key properties, enumeration and the public-key export that BCrypt accepts.
#include <windows.h>
#include <bcrypt.h>
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "core/encoding.h"
#include "tests/ksp/ksp_harness.h"

namespace kelvaro::test {
namespace {

// Lower-cases each character with towlower; the cases use it to show that a thumbprint is found in
// either case.
std::wstring Lower(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(towlower(c));
  return text;
}

// Reads the bytes as wide characters and drops an odd trailing byte. The property's terminating
// null stays in, which is why the expected texts append L'\0'.
std::wstring AsText(const std::vector<BYTE>& value) {
  return std::wstring(reinterpret_cast<const wchar_t*>(value.data()), value.size() / sizeof(wchar_t));
}

// Three linked certificates as the program installs them, one under a container name of its own,
// and one whose friendly name has "veltra" only in lower case.
class KspKeysTest : public KspTest {
 protected:
  // Old Veltra certificates are swept before linking, so the enumeration sees only what this
  // fixture installs.
  void SetUp() override {
    KspTest::SetUp();
    RemoveVeltraCertificates();
    alpha_ = LoadTestKey("alpha");
    beta_ = LoadTestKey("beta");
    gamma_ = LoadTestKey("gamma");
    delta_ = LoadTestKey("delta");
    linked_.push_back(std::make_unique<ScopedLinkedCertificate>(alpha_));
    linked_.push_back(std::make_unique<ScopedLinkedCertificate>(beta_));
    // gamma keeps the default friendly name, but its key provider information names a container of
    // its own instead of the thumbprint.
    linked_.push_back(std::make_unique<ScopedLinkedCertificate>(gamma_, LinkOptions{L"", L"Veltra-Container-Gamma"}));
    // delta has "veltra" only in lower case and no key provider information. Lookup by its common
    // name must therefore fail, the sweep in SetUp misses it, and only its own
    // ScopedLinkedCertificate removes it by hash.
    linked_.push_back(std::make_unique<ScopedLinkedCertificate>(delta_, LinkOptions{L"veltra - Ksp Test Delta", L"-"}));
  }
  // Keys and the provider are released before linked_.clear() takes the certificates out of the
  // store.
  void TearDown() override {
    KspTest::TearDown();
    linked_.clear();
  }

  TestKey alpha_, beta_, gamma_, delta_;
  std::vector<std::unique_ptr<ScopedLinkedCertificate>> linked_;
};

TEST_F(KspKeysTest, KeysAreFoundByThumbprintContainerOrCommonName) {
  // The rows hold the name given to OpenKey, the expected status, the key length when the key is
  // found, and a log line that must appear. They show that thumbprints and container names match
  // in any case, while a common name must match its case exactly.
  const struct {
    std::wstring name;
    SECURITY_STATUS status;
    DWORD bits;
    const char* line;
  } cases[] = {
      {alpha_.thumbprint, 0, 2048, "    Found by THUMBPRINT"},
      {Lower(beta_.thumbprint), 0, 2048, "    Found by THUMBPRINT"},
      {L"veltra-container-GAMMA", 0, 3072, "    Found by KEY_CONTAINER: 'Veltra-Container-Gamma'"},
      {L"Ksp Test Alpha", 0, 2048, "    Found by CN: 'Ksp Test Alpha'"},
      // The common name counts only on a certificate whose friendly name says "Veltra".
      {L"Ksp Test Delta", kBadKeyset, 0, "<<< VeltraOpenKey: NTE_BAD_KEYSET (key not found)"},
      {L"ksp test alpha", kBadKeyset, 0, "<<< VeltraOpenKey: NTE_BAD_KEYSET (key not found)"},
      // A thumbprint of no installed certificate: no second search by other means.
      {L"0123456789ABCDEF0123456789ABCDEF01234567", kBadKeyset, 0, "    Search mode: THUMBPRINT"},
      // One character that is no hexadecimal digit makes it a name to search.
      {alpha_.thumbprint.substr(0, 39) + L"X", kBadKeyset, 0, "    Search mode: CN or KEY_CONTAINER"},
  };
  // Each case gets a fresh KspLog, so only the lines of its own OpenKey are searched.
  for (const auto& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.name));
    KspLog log;
    NCRYPT_KEY_HANDLE key = 0;
    ASSERT_EQ(OpenKey(c.name, &key), c.status);
    const std::string lines = log.Since();
    EXPECT_NE(lines.find(">>> VeltraOpenKey: keyName='" + WideToUtf8(c.name) +
                         "' dwLegacyKeySpec=0x00000000 dwFlags=0x00000000"),
              std::string::npos)
        << lines;
    // Appending CRLF makes the expected text match a whole line, not the prefix of a longer line.
    EXPECT_NE(lines.find(std::string(c.line) + "\r\n"), std::string::npos) << lines;
    if (c.status != 0) continue;
    EXPECT_NE(lines.find("<<< VeltraOpenKey: SUCCESS keyLength=" + std::to_string(c.bits) + " bits"), std::string::npos);
    EXPECT_EQ(KeyDword(key, L"Length"), c.bits);
    // The key keeps the name as it was given, case included.
    SECURITY_STATUS status = 0;
    // The lower-cased beta thumbprint comes back lower-cased, not as the certificate's upper-case
    // hash.
    EXPECT_EQ(AsText(KeyProperty(key, L"Name", &status)), c.name + L'\0');
  }
}

TEST_F(KspKeysTest, KeyPropertiesOfALinkedKey) {
  NCRYPT_KEY_HANDLE key = 0;
  ASSERT_EQ(OpenKey(alpha_.thumbprint, &key), 0);
  const struct {
    const wchar_t* name;
    DWORD value;
  } numbers[] = {
      {L"Length", 2048}, {L"Block Length", 256}, {L"Export Policy", 0}, {L"Key Usage", 2}, {L"Key Type", 0},
  };
  // Block Length 256 is the 2048-bit length expressed in bytes.
  for (const auto& n : numbers) EXPECT_EQ(KeyDword(key, n.name), n.value) << WideToUtf8(n.name);

  // Name and Unique Name both answer the thumbprint the key was opened by, including its
  // terminator.
  const std::wstring name_value = alpha_.thumbprint + L'\0';
  const struct {
    const wchar_t* name;
    std::wstring value;
  } texts[] = {
      {L"Algorithm Name", std::wstring(L"RSA") + L'\0'},
      {L"Algorithm Group", std::wstring(L"RSA") + L'\0'},
      {L"Name", name_value},
      {L"Unique Name", name_value},
  };
  for (const auto& t : texts) {
    SECURITY_STATUS status = 0;
    EXPECT_EQ(AsText(KeyProperty(key, t.name, &status)), t.value) << WideToUtf8(t.name);
    EXPECT_EQ(status, 0);
  }
  SECURITY_STATUS status = 0;
  // The certificate property returns the DER byte for byte as LoadTestKey read it.
  EXPECT_EQ(KeyProperty(key, L"SmartCardKeyCertificate", &status), alpha_.der);
  EXPECT_EQ(status, 0);

  // A buffer one byte short stores the size and writes nothing; names are exact.
  for (const wchar_t* property : {L"Length", L"Name", L"Export Policy", L"SmartCardKeyCertificate"}) {
    DWORD size = 0;
    // Each property is sized first; the second call then offers size - 1 bytes.
    ASSERT_EQ(t_->GetKeyProperty(provider_, key, property, nullptr, 0, &size, 0), 0);
    std::vector<BYTE> out(size, 0xCC);
    DWORD result = 0;
    EXPECT_EQ(t_->GetKeyProperty(provider_, key, property, out.data(), size - 1, &result, 0), kBufferTooSmall)
        << WideToUtf8(property);
    // Even on kBufferTooSmall, the full size is reported through result.
    EXPECT_EQ(result, size);
    // The 0xCC fill left in place shows that nothing was written into the short buffer.
    EXPECT_EQ(out[0], 0xCC);
  }
  DWORD size = 0;
  KspLog log;
  // Property names are compared case-sensitively, so "length" is refused although "Length" works.
  EXPECT_EQ(t_->GetKeyProperty(provider_, key, L"length", nullptr, 0, &size, 0), kNotSupported);
  EXPECT_NE(log.Since().find("<<< VeltraGetKeyProperty: NTE_NOT_SUPPORTED (property='length')"), std::string::npos);
}

TEST_F(KspKeysTest, CertificateOfAKeyOpenedByCommonNameIsFoundThroughItsSubject) {
  NCRYPT_KEY_HANDLE key = 0;
  ASSERT_EQ(OpenKey(L"Ksp Test Alpha", &key), 0);
  // The log is marked after the open, so only the certificate lookup's lines are checked; a key
  // named by common name carries no thumbprint to look up directly.
  KspLog log;
  SECURITY_STATUS status = 0;
  EXPECT_EQ(KeyProperty(key, L"SmartCardKeyCertificate", &status), alpha_.der);
  const std::string lines = log.Since();
  EXPECT_NE(lines.find("    Key name is CN, searching by subject..."), std::string::npos) << lines;
  EXPECT_NE(lines.find("    Found certificate and extracted thumbprint"), std::string::npos) << lines;
  EXPECT_NE(lines.find("<<< NCRYPT_CERTIFICATE_PROPERTY: SUCCESS (returned " + std::to_string(alpha_.der.size()) +
                       " bytes)"),
            std::string::npos)
      << lines;
}

TEST_F(KspKeysTest, ExportedPublicKeyIsTheCertificatesAndBCryptTakesIt) {
  NCRYPT_KEY_HANDLE key = 0;
  ASSERT_EQ(OpenKey(gamma_.thumbprint, &key), 0);
  DWORD size = 0;
  // A null output buffer asks for the blob's size only.
  ASSERT_EQ(t_->ExportKey(provider_, key, 0, L"RSAPUBLICBLOB", nullptr, nullptr, 0, &size, 0), 0);
  std::vector<BYTE> blob(size);
  DWORD result = 0;
  EXPECT_EQ(t_->ExportKey(provider_, key, 0, L"RSAPUBLICBLOB", nullptr, blob.data(), size - 1, &result, 0),
            kBufferTooSmall);
  // The short buffer fails, but the full size is still reported.
  EXPECT_EQ(result, size);
  ASSERT_EQ(t_->ExportKey(provider_, key, 0, L"RSAPUBLICBLOB", nullptr, blob.data(), size, &result, 0), 0);
  ASSERT_EQ(result, size);

  const BCRYPT_RSAKEY_BLOB* header = reinterpret_cast<const BCRYPT_RSAKEY_BLOB*>(blob.data());
  EXPECT_EQ(header->Magic, static_cast<ULONG>(BCRYPT_RSAPUBLIC_MAGIC));
  // gamma is the 3072-bit test key, unlike the 2048-bit alpha and beta.
  EXPECT_EQ(header->BitLength, 3072u);
  // BCrypt imports it, and it is the same key as the certificate's, byte for byte.
  BCRYPT_ALG_HANDLE rsa = nullptr;
  ASSERT_EQ(BCryptOpenAlgorithmProvider(&rsa, BCRYPT_RSA_ALGORITHM, nullptr, 0), 0);
  BCRYPT_KEY_HANDLE imported = nullptr;
  EXPECT_EQ(BCryptImportKeyPair(rsa, nullptr, BCRYPT_RSAPUBLIC_BLOB, &imported, blob.data(), size, 0), 0);
  if (imported != nullptr) BCryptDestroyKey(imported);
  BCryptCloseAlgorithmProvider(rsa, 0);

  // The reference blob is made from the certificate's own SubjectPublicKeyInfo through BCrypt, so
  // the equality at the end shows that the export is exactly the certificate's public key.
  PCCERT_CONTEXT cert = CertCreateCertificateContext(X509_ASN_ENCODING, gamma_.der.data(),
                                                     static_cast<DWORD>(gamma_.der.size()));
  BCRYPT_KEY_HANDLE from_cert = nullptr;
  ASSERT_TRUE(CryptImportPublicKeyInfoEx2(X509_ASN_ENCODING, &cert->pCertInfo->SubjectPublicKeyInfo, 0, nullptr,
                                          &from_cert));
  CertFreeCertificateContext(cert);
  ULONG expected_size = 0;
  // The first export call only sizes expected.
  BCryptExportKey(from_cert, nullptr, BCRYPT_RSAPUBLIC_BLOB, nullptr, 0, &expected_size, 0);
  std::vector<BYTE> expected(expected_size);
  BCryptExportKey(from_cert, nullptr, BCRYPT_RSAPUBLIC_BLOB, expected.data(), expected_size, &expected_size, 0);
  BCryptDestroyKey(from_cert);
  EXPECT_EQ(blob, expected);
}

TEST_F(KspKeysTest, ExportRefusesOtherBlobsNamesThatAreNoThumbprintAndRemovedCertificates) {
  NCRYPT_KEY_HANDLE key = 0;
  ASSERT_EQ(OpenKey(alpha_.thumbprint, &key), 0);
  DWORD size = 0;
  // Only the exact spelling RSAPUBLICBLOB is accepted; private blobs, the CAPI form, a generic
  // public blob and a lower-cased name are all refused.
  for (const wchar_t* blob : {L"RSAPRIVATEBLOB", L"RSAFULLPRIVATEBLOB", L"CAPIPUBLICBLOB", L"rsapublicblob", L"PUBLICBLOB"}) {
    EXPECT_EQ(t_->ExportKey(provider_, key, 0, blob, nullptr, nullptr, 0, &size, 0), kNotSupported) << WideToUtf8(blob);
  }
  NCRYPT_KEY_HANDLE by_name = 0;
  ASSERT_EQ(OpenKey(L"Ksp Test Alpha", &by_name), 0);
  KspLog log;
  // A key opened by common name is refused even for RSAPUBLICBLOB, because export needs a
  // thumbprint.
  EXPECT_EQ(t_->ExportKey(provider_, by_name, 0, L"RSAPUBLICBLOB", nullptr, nullptr, 0, &size, 0), kNotSupported);
  EXPECT_NE(log.Since().find("    Key name is not a thumbprint, cannot export"), std::string::npos);

  // The key holds no store or certificate: it stays valid, the export finds nothing.
  ASSERT_TRUE(RemoveCertificate(alpha_.der));
  // The certificate is gone after the open, so the export answers kNotFound instead of failing the
  // handle.
  EXPECT_EQ(t_->ExportKey(provider_, key, 0, L"RSAPUBLICBLOB", nullptr, nullptr, 0, &size, 0), kNotFound);
  // Length still answers 2048 without the certificate in the store.
  EXPECT_EQ(KeyDword(key, L"Length"), 2048u);
  SECURITY_STATUS status = 0;
  KeyProperty(key, L"SmartCardKeyCertificate", &status);
  EXPECT_EQ(status, kNotFound);
}

// Shows that a key opened through a second provider handle stays usable after that handle is
// freed.
TEST_F(KspKeysTest, KeysOutliveTheirProviderHandle) {
  NCRYPT_PROV_HANDLE second = 0;
  ASSERT_EQ(t_->OpenProvider(&second, L"Veltra KSP", 0), 0);
  NCRYPT_KEY_HANDLE key = 0;
  // The table is called directly, not through OpenKey, so this key is not in keys_ and TearDown
  // will not free it a second time.
  ASSERT_EQ(t_->OpenKey(second, &key, beta_.thumbprint.c_str(), 0, 0), 0);
  ASSERT_EQ(t_->FreeProvider(second), 0);
  EXPECT_EQ(KeyDword(key, L"Block Length"), 256u);
  KspLog log;
  // The key is freed through provider_, not through the already freed second handle that opened
  // it.
  EXPECT_EQ(t_->FreeKey(provider_, key), 0);
  EXPECT_NE(log.Since().find("<<< VeltraFreeKey: SUCCESS (key='" + WideToUtf8(beta_.thumbprint) + "')"),
            std::string::npos);
}

// Walks an enumeration to its end; answers the names and the status that ended it.
std::set<std::wstring> Enumerate(const NCRYPT_KEY_STORAGE_FUNCTION_TABLE* t, NCRYPT_PROV_HANDLE provider,
                                 void** state, SECURITY_STATUS* end) {
  std::set<std::wstring> names;
  // At most 100 calls, so an enumeration that never ends fails the test instead of hanging.
  for (int i = 0; i < 100; ++i) {
    NCryptKeyName* name = nullptr;
    *end = t->EnumKeys(provider, nullptr, &name, state, 0);
    if (*end != 0) break;
    // A set ignores the order of the walk and would merge a name that came twice.
    names.insert(name->pszName);
    EXPECT_STREQ(name->pszAlgid, L"RSA");
    EXPECT_EQ(name->dwLegacyKeySpec, 0u);
    EXPECT_EQ(name->dwFlags, 0u);
    // Every returned name is released through the table's FreeBuffer.
    EXPECT_EQ(t->FreeBuffer(name), 0);
  }
  return names;
}

TEST_F(KspKeysTest, EnumerationListsLinkedKeysThenKeepsAnsweringNoMoreItems) {
  void* state = nullptr;
  SECURITY_STATUS end = 0;
  KspLog log;
  const std::set<std::wstring> names = Enumerate(t_, provider_, &state, &end);
  EXPECT_EQ(end, kNoMoreItems);
  // gamma is listed by its thumbprint although its container has another name. delta, which has no
  // key provider information and no "Veltra" in its friendly name, is absent.
  EXPECT_EQ(names, (std::set<std::wstring>{alpha_.thumbprint, beta_.thumbprint, gamma_.thumbprint}));
  EXPECT_NE(log.Since().find("  Found Veltra certificate: CN='Ksp Test Beta', Thumbprint='" +
                             WideToUtf8(beta_.thumbprint) + "'"),
            std::string::npos);
  // The state must outlive the end of the walk, so it can keep answering and be freed afterwards.
  ASSERT_NE(state, nullptr);
  // After the last key the walk must not start over.
  for (int i = 0; i < 3; ++i) {
    NCryptKeyName* name = nullptr;
    EXPECT_EQ(t_->EnumKeys(provider_, nullptr, &name, &state, 0), kNoMoreItems);
    EXPECT_EQ(name, nullptr);
  }
  // The enumeration state is released through FreeBuffer, the same way as a name buffer.
  EXPECT_EQ(t_->FreeBuffer(state), 0);
}

TEST_F(KspKeysTest, FreeingAnEnumerationStoppedMidwayReleasesItsCertificateAndStore) {
  // Warm up: the first walk opens what the process keeps for later stores.
  void* warm = nullptr;
  SECURITY_STATUS end = 0;
  Enumerate(t_, provider_, &warm, &end);
  t_->FreeBuffer(warm);

  // The baselines are taken only after the warm-up, so allocations made once per process are not
  // counted as a leak.
  const int handles_before = CountProcessHandles();
  const size_t heap_before = ProcessHeapInUse();
  // Each round takes one name and frees the state in the middle of the walk, before the last key.
  for (int round = 0; round < 25; ++round) {
    void* state = nullptr;
    NCryptKeyName* name = nullptr;
    ASSERT_EQ(t_->EnumKeys(provider_, nullptr, &name, &state, 0), 0);
    t_->FreeBuffer(name);
    ASSERT_EQ(t_->FreeBuffer(state), 0);
  }
  EXPECT_EQ(CountProcessHandles(), handles_before);
  // A certificate kept per walk would stay behind with its store: at least its encoding each.
  const size_t heap_after = ProcessHeapInUse();
  // Allowing only a quarter of a DER per round absorbs heap noise, while a whole DER leaked per
  // round exceeds it: for a 1000-byte certificate the bound is 6250 bytes over 25 rounds.
  EXPECT_LT(heap_after, heap_before + 25 * alpha_.der.size() / 4) << heap_before << " -> " << heap_after;
}

}  // namespace
}  // namespace kelvaro::test
