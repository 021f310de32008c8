#include "core/cert_store_manager.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <windows.h>
#include <wincrypt.h>

#include <cctype>
#include <chrono>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "core/cert_parser.h"
#include "core/crypt_handles.h"
#include "core/encoding.h"
#include "core/hex_text.h"
#include "core/secure_storage.h"
#include "core/unique_handle.h"
#include "core/wine_detection.h"
#include "core/writable_my_store.h"
#include "support/cert_store_view.h"
#include "support/debug_output_capture.h"
#include "support/scoped_key_access.h"
#include "support/test_certificates.h"
#include "support/test_env.h"

namespace kelvaro {
namespace {

using nlohmann::json;
using test::DebugOutputCapture;
using test::ProbeCertStore;
using test::TestCertificateDer;
using test::TestCertificateSha1;

constexpr DWORD kEncoding = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;

bool Logged(const DebugOutputCapture& capture, const std::string& text) {
  return capture.All().find(text) != std::string::npos;
}

CertificateInfo Parsed(const std::string& name) {
  const auto info = CertParser::ParseCertificateFromDER(TestCertificateDer(name));
  return info.value_or(CertificateInfo{});
}

bool SetText(PCCERT_CONTEXT context, DWORD id, const std::wstring& text) {
  CRYPT_DATA_BLOB blob{static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)),
                       reinterpret_cast<BYTE*>(const_cast<wchar_t*>(text.c_str()))};
  return CertSetCertificateContextProperty(context, id, 0, &blob) != FALSE;
}

// Adds a certificate the way a user or another program would, with a friendly name of its own
// and, when keySpec is not 0, key provider information naming that key spec.
void AddByHand(const std::string& name, const std::wstring& friendlyName, DWORD keySpec = 0) {
  const Bytes der = TestCertificateDer(name);
  UniqueCertStore store(CertOpenSystemStoreW(0, L"MY"));
  ASSERT_TRUE(store);
  UniqueCertContext added;
  ASSERT_TRUE(CertAddEncodedCertificateToStore(store.get(), kEncoding, der.data(),
                                               static_cast<DWORD>(der.size()),
                                               CERT_STORE_ADD_REPLACE_EXISTING, added.put()));
  ASSERT_TRUE(SetText(added.get(), CERT_FRIENDLY_NAME_PROP_ID, friendlyName));
  ASSERT_TRUE(SetText(added.get(), CERT_DESCRIPTION_PROP_ID, L"by hand"));
  if (keySpec != 0) {
    std::wstring container = Utf8ToWide(TestCertificateSha1(name));
    wchar_t provider[] = L"Veltra KSP";
    CRYPT_KEY_PROV_INFO info{};
    info.pwszContainerName = container.data();
    info.pwszProvName = provider;
    info.dwKeySpec = keySpec;
    ASSERT_TRUE(CertSetCertificateContextProperty(added.get(), CERT_KEY_PROV_INFO_PROP_ID, 0, &info));
  }
  added.reset();
  ASSERT_TRUE(CertControlStore(store.get(), CERT_STORE_CTRL_COMMIT_FORCE_FLAG,
                               CERT_STORE_CTRL_COMMIT, nullptr));
}

void SetDescriptionByHand(const std::string& name, const std::wstring& description) {
  const Bytes der = TestCertificateDer(name);
  UniqueCertStore store(CertOpenSystemStoreW(0, L"MY"));
  ASSERT_TRUE(store);
  const UniqueCertContext wanted(
      CertCreateCertificateContext(kEncoding, der.data(), static_cast<DWORD>(der.size())));
  const UniqueCertContext found(CertFindCertificateInStore(store.get(), kEncoding, 0,
                                                           CERT_FIND_EXISTING, wanted.get(), nullptr));
  ASSERT_TRUE(found);
  ASSERT_TRUE(SetText(found.get(), CERT_DESCRIPTION_PROP_ID, description));
  ASSERT_TRUE(CertControlStore(store.get(), CERT_STORE_CTRL_COMMIT_FORCE_FLAG,
                               CERT_STORE_CTRL_COMMIT, nullptr));
}

// The current user's "MY" store cannot be opened while this lives, for real: Wine keeps that
// store under one registry key, and a key whose access list grants nothing cannot be opened.
kelvaro::test::ScopedKeyAccess UnopenableMyStore() {
  return {HKEY_CURRENT_USER, L"Software\\Microsoft\\SystemCertificates\\MY", L"D:P"};
}

// Store tests hold the prefix's "MY" store to themselves (LOCKS my_store). Each starts without
// own certificates and leaves nothing of its certificates behind, mappings included.
class CertStoreManagerTest : public ::testing::Test {
 protected:
  static constexpr const char* kNames[] = {"store_a", "store_b", "store_c", "store_d", "store_e"};

  void SetUp() override {
    ASSERT_FALSE(TestCertificateDer("store_a").empty()) << "test certificates missing";
    CertStoreManager::RemoveAllCertificates();
    Cleanup();
  }
  void TearDown() override { Cleanup(); }
  static void Cleanup() {
    for (const char* name : kNames) {
      const std::string tp = TestCertificateSha1(name);
      CertStoreManager::RemoveCertificate(tp);
      SecureStorage::DeleteToken("sign_identity_by_thumbprint_" + tp);
      SecureStorage::DeleteToken("user_type_by_thumbprint_" + tp);
    }
  }
  static std::string Id(const char* what) {
    return std::string(what) + "-" + std::to_string(GetCurrentProcessId());
  }
};

TEST_F(CertStoreManagerTest, InstallWritesTheWholeContractAndBothMappings) {
  const CertificateInfo info = Parsed("store_a");
  ASSERT_EQ(info.subject_cn, "12345678Z PE\xC3\x91" "A \xC3\x81LVAREZ \xC3\x91" "AND\xC3\x9A");
  const std::string id = Id("sid-a");
  DebugOutputCapture capture;
  std::string thumbprint;
  ASSERT_TRUE(CertStoreManager::AddCertificate(info, id, "secret-access-token", "ciudadano", thumbprint));
  const std::string tp = TestCertificateSha1("store_a");
  EXPECT_EQ(thumbprint, tp);

  const json seen = ProbeCertStore({tp});
  ASSERT_TRUE(seen.contains(tp)) << seen.dump();
  const json& cert = seen[tp];
  EXPECT_EQ(cert["copies"], 1);
  EXPECT_EQ(cert["friendly_name"], "Veltra - " + info.subject_cn);
  EXPECT_EQ(cert["description"], "VeltraSignIdentityId:" + id);
  const json expected_kpi = {{"container", tp}, {"provider", "Veltra KSP"}, {"prov_type", 0},
                             {"flags", 0},      {"params", 0},              {"key_spec", 2}};
  EXPECT_EQ(cert["key_prov_info"], expected_kpi);
  EXPECT_EQ(cert["sign_identity_mapping"], id);
  EXPECT_EQ(cert["user_type_mapping"], "ciudadano");
  EXPECT_EQ(seen["own"], json::array({tp}));

  if (IsRunningUnderWine()) {
    // Wine cannot store the key-spec property: a warning, and the installation goes on.
    EXPECT_TRUE(Logged(capture, "] [WARNING] Failed to set CERT_KEY_SPEC_PROP_ID: ")) << capture.All();
    EXPECT_FALSE(Logged(capture, "Failed to associate certificate with KSP"));
    EXPECT_TRUE(cert["key_spec"].is_null() || cert["key_spec"] == 0xFFFFFFFFu);
  } else {
    EXPECT_EQ(cert["key_spec"], 0xFFFFFFFFu);
  }
  for (const char* line : {"[INFO] CertStoreManager::AddCertificate - Adding certificate for: ",
                           "[INFO] No existing certificate found (this is the first installation or was manually deleted)\n",
                           "[INFO] Thumbprint converted to 20 bytes\n",
                           "[INFO]   dwKeySpec=2 (must be AT_SIGNATURE=2 for Adobe+Protected Mode)\n",
                           "[INFO] KSP property set successfully\n"}) {
    EXPECT_TRUE(Logged(capture, line)) << line;
  }
  EXPECT_TRUE(Logged(capture, "[INFO]   \xE2\x9C\x85 Stored thumbprint mapping: sign_identity_by_thumbprint_" +
                                  tp + " \xE2\x86\x92 " + id + "\n"));
  EXPECT_TRUE(Logged(capture, "[INFO]   \xE2\x9C\x85 Stored user_type mapping: user_type_by_thumbprint_" +
                                  tp + " \xE2\x86\x92 ciudadano\n"));
  EXPECT_TRUE(Logged(capture, "[INFO] Certificate added successfully with thumbprint: " + tp + "\n"));
  EXPECT_FALSE(Logged(capture, "secret-access-token"));

  // Listed with what it was installed with.
  const auto list = CertStoreManager::ListInstalledCertificates();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].thumbprint, tp);
  EXPECT_EQ(list[0].subject_cn, info.subject_cn);
  EXPECT_EQ(list[0].issuer_cn, "Kelvaro Test Root CA");
  EXPECT_EQ(list[0].sign_identity_id, id);
  EXPECT_EQ(list[0].has_private_key, !cert["key_spec"].is_null());
}

TEST_F(CertStoreManagerTest, ReinstallReplacesTheCopyAndItsProperties) {
  const std::string tp = TestCertificateSha1("store_b");
  // A copy imported by hand, without the prefix, is replaced like an own one.
  AddByHand("store_b", L"Imported by hand", 1);
  const CertificateInfo info = Parsed("store_b");
  for (const std::string& id : {Id("sid-b1"), Id("sid-b2")}) {
    SCOPED_TRACE(id);
    DebugOutputCapture capture;
    std::string thumbprint;
    ASSERT_TRUE(CertStoreManager::AddCertificate(info, id, "", "profesional", thumbprint));
    EXPECT_TRUE(Logged(capture, "[INFO] Certificate already exists - deleting to clear all properties\n"));
    EXPECT_TRUE(Logged(capture, "[INFO] Existing certificate deleted successfully\n"));
    const json seen = ProbeCertStore({tp});
    const json& cert = seen[tp];
    EXPECT_EQ(cert["copies"], 1);
    EXPECT_EQ(cert["friendly_name"], "Veltra - 87654321X GARCIA LOPEZ JUAN");
    EXPECT_EQ(cert["description"], "VeltraSignIdentityId:" + id);
    EXPECT_EQ(cert["key_prov_info"]["key_spec"], 2);
    EXPECT_EQ(cert["sign_identity_mapping"], id);
    EXPECT_EQ(cert["user_type_mapping"], "profesional");
  }
}

TEST_F(CertStoreManagerTest, ListAndRemoveAllSeeOnlyOwnCertificatesAndKeepTheMappings) {
  std::string tp_c;
  ASSERT_TRUE(CertStoreManager::AddCertificate(Parsed("store_c"), Id("sid-c"), "", "ciudadano", tp_c));
  // The prefix must stand at the start, in exact case.
  AddByHand("store_d", L"Copia de Veltra - SANZ");
  AddByHand("store_e", L"veltra - MORA");
  const std::string tp_d = TestCertificateSha1("store_d");
  const std::string tp_e = TestCertificateSha1("store_e");
  // The identity id ends at a ";".
  SetDescriptionByHand("store_c", L"VeltraSignIdentityId:id-c;more;text");

  DebugOutputCapture capture;
  const auto list = CertStoreManager::ListInstalledCertificates();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].thumbprint, tp_c);
  EXPECT_EQ(list[0].sign_identity_id, "id-c");
  EXPECT_TRUE(Logged(capture, "[INFO] Found 1 installed certificates\n"));

  capture.Clear();
  EXPECT_TRUE(CertStoreManager::RemoveAllCertificates());
  EXPECT_TRUE(Logged(capture, "[INFO] Removed 1 certificates\n"));
  const json seen = ProbeCertStore({tp_c, tp_d, tp_e});
  EXPECT_EQ(seen[tp_c]["copies"], 0);
  EXPECT_EQ(seen[tp_d]["copies"], 1);
  EXPECT_EQ(seen[tp_e]["copies"], 1);
  EXPECT_EQ(seen["own"], json::array());
  // Removing certificates leaves the mappings; forgetting them is the caller's decision.
  EXPECT_EQ(seen[tp_c]["sign_identity_mapping"], Id("sid-c"));
  EXPECT_EQ(seen[tp_c]["user_type_mapping"], "ciudadano");

  // Nothing own left: an empty list, and removing all of nothing succeeds.
  capture.Clear();
  EXPECT_TRUE(CertStoreManager::ListInstalledCertificates().empty());
  EXPECT_TRUE(CertStoreManager::RemoveAllCertificates());
  EXPECT_TRUE(Logged(capture, "[INFO] Found 0 installed certificates\n"));
  EXPECT_TRUE(Logged(capture, "[INFO] Removed 0 certificates\n"));
}

TEST_F(CertStoreManagerTest, RemoveFindsByHashAloneAndRefusesBadThumbprints) {
  const std::string tp = TestCertificateSha1("store_d");
  AddByHand("store_d", L"Not ours");
  DebugOutputCapture capture;
  EXPECT_TRUE(CertStoreManager::RemoveCertificate(tp));
  EXPECT_TRUE(Logged(capture, "[INFO] Certificate removed successfully\n"));
  EXPECT_EQ(ProbeCertStore({tp})[tp]["copies"], 0);

  capture.Clear();
  EXPECT_FALSE(CertStoreManager::RemoveCertificate(tp));
  EXPECT_TRUE(Logged(capture, "[WARNING] Certificate not found in store\n"));

  for (const std::string& bad : {std::string("ZZ") + tp.substr(2), tp.substr(1), std::string("")}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(CertStoreManager::RemoveCertificate(bad));
  }
}

TEST_F(CertStoreManagerTest, FailuresOfTheStoreAndOfTheMappings) {
  // An encoding the store rejects: the thumbprint is still given out, nothing is added.
  CertificateInfo junk;
  junk.subject_cn = "junk";
  junk.der = {0x30, 0x03, 0x02, 0x01, 0x05};
  DebugOutputCapture capture;
  std::string thumbprint;
  EXPECT_FALSE(CertStoreManager::AddCertificate(junk, Id("sid-junk"), "", "ciudadano", thumbprint));
  EXPECT_EQ(thumbprint.size(), 40u);
  EXPECT_TRUE(Logged(capture, "] [ERROR] Failed to add certificate to store: ")) << capture.All();
  const json seen_junk = ProbeCertStore({thumbprint});
  EXPECT_EQ(seen_junk[thumbprint]["copies"], 0);
  EXPECT_TRUE(seen_junk[thumbprint]["sign_identity_mapping"].is_null());

  // Mappings the credential store refuses (empty values) leave the installation standing.
  const std::string tp = TestCertificateSha1("store_e");
  EXPECT_TRUE(CertStoreManager::AddCertificate(Parsed("store_e"), "", "", "", thumbprint));
  const json seen = ProbeCertStore({tp});
  EXPECT_EQ(seen[tp]["copies"], 1);
  EXPECT_EQ(seen[tp]["description"], "VeltraSignIdentityId:");
  EXPECT_TRUE(seen[tp]["sign_identity_mapping"].is_null());
  EXPECT_TRUE(seen[tp]["user_type_mapping"].is_null());
}

TEST_F(CertStoreManagerTest, RemovingAllFromAStoreThatCannotBeOpenedFails) {
  std::string tp;
  ASSERT_TRUE(CertStoreManager::AddCertificate(Parsed("store_a"), Id("sid-a"), "", "ciudadano", tp));
  {
    const kelvaro::test::ScopedKeyAccess blocked = UnopenableMyStore();
    ASSERT_TRUE(blocked.ok());
    ASSERT_FALSE(UniqueCertStore(CertOpenSystemStoreW(0, L"MY"))) << "the store still opens";
    DebugOutputCapture capture;
    EXPECT_FALSE(CertStoreManager::RemoveAllCertificates());
    EXPECT_TRUE(Logged(capture, "] [ERROR] Failed to open certificate store: ")) << capture.All();
    // The list itself stays an empty answer.
    EXPECT_TRUE(CertStoreManager::ListInstalledCertificates().empty());
  }
  // Once the store opens again, the certificate is still there and goes.
  EXPECT_EQ(ProbeCertStore({tp})[tp]["copies"], 1);
  EXPECT_TRUE(CertStoreManager::RemoveAllCertificates());
  EXPECT_EQ(ProbeCertStore({tp})[tp]["copies"], 0);
}

// The store opens and lists its certificates but cannot be written, for real: the access list of
// the key Wine keeps its certificates under grants only reading. Wine then answers a deletion with
// success and refuses its commit (Windows refuses the deletion itself); the next open still lists
// the certificate.
kelvaro::test::ScopedKeyAccess ReadOnlyMyStore() {
  return {HKEY_CURRENT_USER, L"Software\\Microsoft\\SystemCertificates\\MY\\Certificates", L"D:P(A;;KR;;;WD)"};
}

// What a removal reports is what a fresh listing shows: a certificate the store still holds stayed,
// with the Windows error, whatever its deletion answered; only the chosen ones are touched.
TEST_F(CertStoreManagerTest, ARemovalCountsAsGoneOnlyWhatTheStoreNoLongerLists) {
  std::string tp_a;
  std::string tp_b;
  ASSERT_TRUE(CertStoreManager::AddCertificate(Parsed("store_a"), Id("sid-a"), "", "ciudadano", tp_a));
  ASSERT_TRUE(CertStoreManager::AddCertificate(Parsed("store_b"), Id("sid-b"), "", "profesional", tp_b));
  const auto only_a = [&](const InstalledCertificate& c) { return c.thumbprint == tp_a; };
  {
    const kelvaro::test::ScopedKeyAccess read_only = ReadOnlyMyStore();
    ASSERT_TRUE(read_only.ok());
    DebugOutputCapture capture;
    const CertStoreManager::RemovalReport report = CertStoreManager::RemoveCertificates(only_a);
    EXPECT_FALSE(report.Complete());
    EXPECT_FALSE(report.listing.failed);
    EXPECT_TRUE(report.gone.empty());
    ASSERT_EQ(report.stayed.size(), 1u);
    EXPECT_EQ(report.stayed[0].certificate.thumbprint, tp_a);
    EXPECT_EQ(report.stayed[0].error, 5u);
    EXPECT_EQ(CertStoreManager::DescribeStayed(report), tp_a + " (error 5)");
    EXPECT_TRUE(Logged(capture, "[ERROR] Certificate still in the store after its removal: " + tp_a + " (error 5)\n"))
        << capture.All();
    EXPECT_TRUE(Logged(capture, "[INFO] Removed 0 certificates\n")) << capture.All();
    EXPECT_FALSE(Logged(capture, "Certificate removed successfully")) << capture.All();

    // The other removals say the same.
    EXPECT_FALSE(CertStoreManager::RemoveCertificate(tp_a));
    EXPECT_FALSE(CertStoreManager::RemoveAllCertificates());
  }
  json seen = ProbeCertStore({tp_a, tp_b});
  EXPECT_EQ(seen[tp_a]["copies"], 1) << seen.dump();
  EXPECT_EQ(seen[tp_b]["copies"], 1) << seen.dump();

  // With the store writable again the same removal takes the chosen certificate alone.
  DebugOutputCapture capture;
  const CertStoreManager::RemovalReport report = CertStoreManager::RemoveCertificates(only_a);
  EXPECT_TRUE(report.Complete());
  ASSERT_EQ(report.gone.size(), 1u);
  EXPECT_EQ(report.gone[0].thumbprint, tp_a);
  EXPECT_TRUE(report.stayed.empty());
  EXPECT_TRUE(Logged(capture, "[INFO] Removed 1 certificates\n")) << capture.All();
  seen = ProbeCertStore({tp_a, tp_b});
  EXPECT_EQ(seen[tp_a]["copies"], 0) << seen.dump();
  EXPECT_EQ(seen["own"], json::array({tp_b})) << seen.dump();
  // A thumbprint in lower case names the same certificate.
  std::string lower = tp_b;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_TRUE(CertStoreManager::RemoveCertificate(lower));
  EXPECT_EQ(ProbeCertStore({tp_b})[tp_b]["copies"], 0);
}

// Two clearings at once, the second in another process started by the test: the two start
// together on an event, one waits for the other's, both succeed and nothing is left.
TEST_F(CertStoreManagerTest, TwoClearingsAtOnceBothSucceedAndLeaveNothing) {
  const std::wstring tag = std::to_wstring(GetCurrentProcessId());
  const std::wstring ready_name = L"Local\\KelvaroStoreRaceReady" + tag;
  const std::wstring go_name = L"Local\\KelvaroStoreRaceGo" + tag;
  const std::wstring result = test::TempFolder() + L"store-race-result.txt";
  const std::wstring command = L"\"" + test::SelfPath() +
                               L"\" --gtest_also_run_disabled_tests --gtest_filter=CertStoreManagerRace.DISABLED_SecondClearing";
  const std::wstring environment = L"KELVARO_RACE_READY=" + ready_name + L"\nKELVARO_RACE_GO=" + go_name +
                                   L"\nKELVARO_RACE_RESULT=" + result;
  std::vector<std::string> thumbprints;
  for (const char* name : kNames) {
    std::string tp;
    ASSERT_TRUE(CertStoreManager::AddCertificate(Parsed(name), Id(name), "", "ciudadano", tp));
    thumbprints.push_back(tp);
  }
  ASSERT_EQ(ProbeCertStore(thumbprints)["own"].size(), std::size(kNames));
  DeleteFileW(result.c_str());
  const UniqueKernelHandle ready(CreateEventW(nullptr, TRUE, FALSE, ready_name.c_str()));
  const UniqueKernelHandle go(CreateEventW(nullptr, TRUE, FALSE, go_name.c_str()));
  ASSERT_TRUE(ready && go);
  int child_exit = -1;
  std::thread child([&] { child_exit = test::RunProcess(command, environment, 120000); });
  const bool child_ready = WaitForSingleObject(ready.get(), 120000) == WAIT_OBJECT_0;
  DebugOutputCapture capture;
  SetEvent(go.get());
  const bool removed = child_ready && CertStoreManager::RemoveAllCertificates();
  child.join();
  ASSERT_TRUE(child_ready) << "the second process did not start";
  EXPECT_EQ(child_exit, 0);
  std::ifstream in(WideToUtf8(result));
  int child_removed = -1;
  ASSERT_TRUE(in >> child_removed) << "no result from the second process";

  EXPECT_TRUE(removed) << capture.All();
  EXPECT_EQ(child_removed, 1) << "the second clearing answered a failure";
  EXPECT_EQ(ProbeCertStore(thumbprints)["own"], json::array()) << "a certificate stayed behind";
}

// The second process's clearing: ready, then at the go, remove all; the result ("1" or "0")
// into the result file.
TEST(CertStoreManagerRace, DISABLED_SecondClearing) {
  const UniqueKernelHandle ready(OpenEventW(EVENT_MODIFY_STATE, FALSE, Utf8ToWide(test::EnvVar("KELVARO_RACE_READY")).c_str()));
  const UniqueKernelHandle go(OpenEventW(SYNCHRONIZE, FALSE, Utf8ToWide(test::EnvVar("KELVARO_RACE_GO")).c_str()));
  ASSERT_TRUE(ready && go);
  SetEvent(ready.get());
  ASSERT_EQ(WaitForSingleObject(go.get(), 60000), WAIT_OBJECT_0);
  const bool removed = CertStoreManager::RemoveAllCertificates();
  std::ofstream out(test::EnvVar("KELVARO_RACE_RESULT"));
  out << (removed ? 1 : 0) << "\n";
}

// A removal while another process has the store open for a change of its own waits for that
// change to end, and the other change undoes nothing of the removal. Under Wine a writer reads
// the whole store at its opening and writes all it read back at its commit: without the write
// lock the removed certificate comes back.
TEST_F(CertStoreManagerTest, ARemovalWaitsForAnotherProcesssChangeAndStays) {
  std::string tp_a;
  std::string tp_b;
  ASSERT_TRUE(CertStoreManager::AddCertificate(Parsed("store_a"), Id("sid-a"), "", "ciudadano", tp_a));
  ASSERT_TRUE(CertStoreManager::AddCertificate(Parsed("store_b"), Id("sid-b"), "", "ciudadano", tp_b));
  const std::wstring tag = std::to_wstring(GetCurrentProcessId());
  const std::wstring opened_name = L"Local\\KelvaroStoreHeldOpened" + tag;
  const std::wstring go_name = L"Local\\KelvaroStoreHeldGo" + tag;
  const UniqueKernelHandle opened(CreateEventW(nullptr, TRUE, FALSE, opened_name.c_str()));
  const UniqueKernelHandle go(CreateEventW(nullptr, TRUE, FALSE, go_name.c_str()));
  ASSERT_TRUE(opened && go);
  const std::wstring command = L"\"" + test::SelfPath() +
                               L"\" --gtest_also_run_disabled_tests --gtest_filter=CertStoreManagerRace.DISABLED_HeldChange";
  const std::wstring environment = L"KELVARO_HELD_OPENED=" + opened_name + L"\nKELVARO_HELD_GO=" + go_name +
                                   L"\nKELVARO_HELD_DELETE=" + Utf8ToWide(tp_b);
  int child_exit = -1;
  std::thread child([&] { child_exit = test::RunProcess(command, environment, 120000); });
  const bool child_opened = WaitForSingleObject(opened.get(), 120000) == WAIT_OBJECT_0;

  std::promise<bool> removal;
  std::future<bool> removed = removal.get_future();
  std::thread remover;
  if (child_opened) remover = std::thread([&] { removal.set_value(CertStoreManager::RemoveCertificate(tp_a)); });
  // The other process holds the store until it is told to go on: the removal may not end before.
  const bool ended_early = child_opened && removed.wait_for(std::chrono::seconds(1)) == std::future_status::ready;
  SetEvent(go.get());
  child.join();
  if (remover.joinable()) remover.join();
  ASSERT_TRUE(child_opened) << "the second process did not open the store";
  EXPECT_EQ(child_exit, 0);
  EXPECT_FALSE(ended_early) << "the removal went ahead while another process was changing the store";
  EXPECT_TRUE(removed.get());
  const json seen = ProbeCertStore({tp_a, tp_b});
  EXPECT_EQ(seen[tp_a]["copies"], 0) << "the other process's change brought the removed certificate back";
  EXPECT_EQ(seen[tp_b]["copies"], 0) << seen.dump();
}

// The second process's change: the store opened for a change, then at the go the given
// certificate deleted and the deletion committed.
TEST(CertStoreManagerRace, DISABLED_HeldChange) {
  const UniqueKernelHandle opened(OpenEventW(EVENT_MODIFY_STATE, FALSE, Utf8ToWide(test::EnvVar("KELVARO_HELD_OPENED")).c_str()));
  const UniqueKernelHandle go(OpenEventW(SYNCHRONIZE, FALSE, Utf8ToWide(test::EnvVar("KELVARO_HELD_GO")).c_str()));
  ASSERT_TRUE(opened && go);
  const Bytes hash = HexDecode(test::EnvVar("KELVARO_HELD_DELETE")).value_or(Bytes{});
  ASSERT_EQ(hash.size(), 20u);
  const WritableMyStore store;
  ASSERT_TRUE(store);
  SetEvent(opened.get());
  ASSERT_EQ(WaitForSingleObject(go.get(), 60000), WAIT_OBJECT_0);
  CRYPT_HASH_BLOB blob{static_cast<DWORD>(hash.size()), const_cast<BYTE*>(hash.data())};
  PCCERT_CONTEXT found = CertFindCertificateInStore(store.get(), kEncoding, 0, CERT_FIND_SHA1_HASH, &blob, nullptr);
  ASSERT_NE(found, nullptr);
  ASSERT_TRUE(CertDeleteCertificateFromStore(found));
  ASSERT_TRUE(CertControlStore(store.get(), 0, CERT_STORE_CTRL_COMMIT, nullptr));
}

TEST_F(CertStoreManagerTest, MigrationRewritesOnlyOwnKeySpecifications) {
  std::string tp_a;
  ASSERT_TRUE(CertStoreManager::AddCertificate(Parsed("store_a"), Id("sid-a"), "", "ciudadano", tp_a));
  // An own certificate of an older installation (key exchange) and someone else's.
  AddByHand("store_d", L"Veltra - 22222222J MORA GIL LUIS", AT_KEYEXCHANGE);
  AddByHand("store_e", L"Other program", AT_KEYEXCHANGE);
  const std::string tp_d = TestCertificateSha1("store_d");
  const std::string tp_e = TestCertificateSha1("store_e");

  DebugOutputCapture capture;
  EXPECT_EQ(CertStoreManager::MigrateKspProperties(), 1);
  EXPECT_TRUE(Logged(capture, "[INFO] MigrateKspProperties - migrating dwKeySpec 1 -> AT_SIGNATURE(2)\n"));
  EXPECT_TRUE(Logged(capture, "[INFO] MigrateKspProperties - migrated 1 certificate(s)\n"));
  const json seen = ProbeCertStore({tp_a, tp_d, tp_e});
  const json expected_d = {{"container", tp_d}, {"provider", "Veltra KSP"}, {"prov_type", 0},
                           {"flags", 0},        {"params", 0},              {"key_spec", 2}};
  EXPECT_EQ(seen[tp_d]["key_prov_info"], expected_d);
  EXPECT_EQ(seen[tp_d]["friendly_name"], "Veltra - 22222222J MORA GIL LUIS");
  EXPECT_EQ(seen[tp_e]["key_prov_info"]["key_spec"], 1);
  EXPECT_EQ(seen[tp_a]["key_prov_info"]["key_spec"], 2);

  capture.Clear();
  EXPECT_EQ(CertStoreManager::MigrateKspProperties(), 0);
  EXPECT_FALSE(Logged(capture, "migrated"));
}

// The second-process view that every store test trusts fails its test, with its own message,
// when it cannot see the store or a mapping (the store or the vault refusing for real): what it
// could not read never passes for a store without the certificates.
TEST_F(CertStoreManagerTest, AStoreProbeThatCannotReadFailsItsTest) {
  std::string tp;
  ASSERT_TRUE(CertStoreManager::AddCertificate(Parsed("store_a"), Id("sid-a"), "", "ciudadano", tp));
  const struct {
    const char* what;
    const wchar_t* key;
    std::string message;
  } cases[] = {
      {"the store refuses", L"Software\\Microsoft\\SystemCertificates\\MY",
       "The certificate store probe failed (exit code 1): the \"MY\" store did not open (error "},
      {"the vault refuses", L"Software\\Wine\\Credential Manager",
       "The certificate store probe failed (exit code 1): the credential sign_identity_by_thumbprint_" + tp +
           " could not be read"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ::testing::TestPartResultArray failures;
    json seen;
    {
      const kelvaro::test::ScopedKeyAccess refusing(HKEY_CURRENT_USER, c.key, L"D:P");
      ASSERT_TRUE(refusing.ok());
      const ::testing::ScopedFakeTestPartResultReporter reporter(
          ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
      seen = ProbeCertStore({tp});
    }
    ASSERT_EQ(failures.size(), 1);
    EXPECT_TRUE(failures.GetTestPartResult(0).nonfatally_failed());
    EXPECT_NE(std::string(failures.GetTestPartResult(0).message()).find(c.message), std::string::npos)
        << failures.GetTestPartResult(0).message();
    EXPECT_EQ(seen, json::object());
  }
  EXPECT_EQ(ProbeCertStore({tp})[tp]["copies"], 1) << "a probe that can read sees it again";
}

}  // namespace
}  // namespace kelvaro
