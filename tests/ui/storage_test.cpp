// The record store's start-up, the preferences and the storage health, on the test clock and
// real files.
#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <string>

#include "core/unique_handle.h"
#include "models/api_user.h"
#include "runtime/errors.h"
#include "runtime/test_loop.h"
#include "services/app_prefs_manager.h"
#include "services/record_store_bootstrap.h"
#include "services/storage_health_service.h"
#include "support/debug_output_capture.h"
#include "ui/ui_test_support.h"

namespace kelvaro::ui {
namespace {

using namespace std::chrono_literals;

// One user of each kind; saveUser's flag picks the slot, false for the citizen and true for the
// professional, as the later tests read them back.
const ApiUser kCiudadano{"Ane", "Etxeberria Zubía", "11111111H", "ciudadano", ""};
const ApiUser kProfesional{"Íñigo", "López", "22222222J", "profesional", "Diputación"};

// Counts matches that may overlap, since each search restarts one character after the last hit:
// "aa" in "aaa" gives 2.
std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Reads the whole file as raw bytes; a file that cannot be opened gives an empty string.
std::string ReadText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class StorageTest : public testing::Test {
 protected:
  // Each test starts with services reset in a fresh folder, with LOCALAPPDATA pointed under it so
  // the store resolves to StoreFolder(); only the documents folder exists beforehand.
  void SetUp() override {
    test::ResetServices();
    folder_ = test::FreshFolder();
    folders_ = {folder_ / L"Documents", folder_ / L"Roaming"};
    std::filesystem::create_directories(folders_.documents);
    // An optional so the variable can be set here, once the fresh folder is known.
    local_.emplace(L"LOCALAPPDATA", (folder_ / L"Local").c_str());
  }
  void TearDown() override {
    // Pending tasks are settled before the services are reset under them.
    loop_.Settle();
    test::ResetServices();
  }
  // Where the bootstrap puts the store under this fixture's LOCALAPPDATA, following the first case
  // of StoreFolderFollowsLocalAppData.
  std::filesystem::path StoreFolder() const { return folder_ / L"Local" / L"Veltra" / L"Kelvaro"; }

  TestLoop loop_;
  std::filesystem::path folder_;
  RecordStoreFolders folders_;
  std::optional<test::ScopedEnvironment> local_;
};

TEST_F(StorageTest, StoreFolderFollowsLocalAppData) {
  struct Case {
    const wchar_t* local;
    std::filesystem::path expected;
  } cases[] = {
      {L"C:\\Users\\ane\\AppData\\Local", L"C:\\Users\\ane\\AppData\\Local\\Veltra\\Kelvaro"},
      {L"", folders_.application_support / L"records"},
      {nullptr, folders_.application_support / L"records"},
  };
  // Only a non-empty LOCALAPPDATA is used, with Veltra\Kelvaro appended; empty and unset both fall
  // back to the application-support folder's records folder.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.local == nullptr ? "unset" : "set");
    test::ScopedEnvironment local(L"LOCALAPPDATA", c.local);
    EXPECT_EQ(RecordStoreBootstrap::_resolveWindowsDir(folders_), c.expected);
  }
  // Unset, the bootstrap creates the application-support folder's records folder.
  test::ScopedEnvironment unset(L"LOCALAPPDATA", nullptr);
  // With the variable unset the bootstrap also opens the user box in that fallback folder and does
  // not end degraded.
  loop_.RunToCompletion(RecordStoreBootstrap::initialize(folders_));
  EXPECT_TRUE(RecordStoreBootstrap::store()->isBoxOpen(kUserBox));
  EXPECT_EQ(RecordStoreBootstrap::store()->folder(), folders_.application_support / L"records");
  EXPECT_FALSE(StorageHealthService::isDegraded());
}

TEST_F(StorageTest, EarlierStoreIsCopiedOnlyWhenTheFolderHasNone) {
  // The earlier store lives in the documents folder; its bytes are kept to prove the copy leaves
  // it untouched.
  const auto legacy = RecordStore::BoxFile(folders_.documents, kUserBox);
  {
    RecordStore earlier(folders_.documents);
    earlier.registerAdapter<ApiUserAdapter>();
    loop_.RunToCompletion(earlier.openBox(kUserBox));
    loop_.RunToCompletion(earlier.box(kUserBox)->put<ApiUserAdapter>("ciudadano_user", kCiudadano));
    loop_.RunToCompletion(earlier.box(kUserBox)->close());
  }
  const std::string legacy_bytes = ReadText(legacy);

  // First start: no store exists under LOCALAPPDATA, so the documents store's record is copied and
  // migrated() reports it.
  loop_.RunToCompletion(RecordStoreBootstrap::initialize(folders_));
  EXPECT_TRUE(StorageHealthService::migrated());
  EXPECT_EQ(AppPrefsManager::getCiudadanoUser(), kCiudadano);
  EXPECT_EQ(ReadText(legacy), legacy_bytes) << "the source file must stay";

  // A second start finds its own store: nothing is copied over it.
  loop_.RunToCompletion(AppPrefsManager::clearCiudadanoUser());
  loop_.RunToCompletion(RecordStoreBootstrap::store()->box(kUserBox)->close());
  test::ResetServices();
  loop_.RunToCompletion(RecordStoreBootstrap::initialize(folders_));
  EXPECT_FALSE(StorageHealthService::migrated());
  EXPECT_FALSE(AppPrefsManager::getCiudadanoUser());
}

TEST_F(StorageTest, OpensOnTheThirdAttemptAfterWaitsOf300And600Ms) {
  kelvaro::test::DebugOutputCapture output;
  std::filesystem::create_directories(StoreFolder());
  // Share mode 0 makes this handle refuse every other open, so each attempt fails with OS error
  // 32, a sharing violation, until held is reset.
  UniqueFile held(CreateFileW((StoreFolder() / L"userbox.lock").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(held);
  Task<void> bootstrap = RecordStoreBootstrap::initialize(folders_);
  // Runs the first attempt without moving the clock.
  loop_.Settle();
  EXPECT_EQ(Count(output.All(), "attempt 1/3 failed: FileSystemError (osError=32: "), 1u) << output.All();
  // One microsecond short of the first wait; the next step reaches it exactly, pinning that wait
  // to 300 ms.
  loop_.AdvanceBy(300ms - 1us);
  loop_.Settle();
  EXPECT_EQ(Count(output.All(), "attempt 2/3"), 0u) << "waited less than 300 ms";
  loop_.AdvanceBy(1us);
  loop_.Settle();
  EXPECT_EQ(Count(output.All(), "attempt 2/3 failed"), 1u);
  // Released during the second wait, so the third attempt, 600 ms later, succeeds.
  held.reset();
  loop_.AdvanceBy(600ms - 1us);
  loop_.Settle();
  EXPECT_FALSE(bootstrap.done()) << "waited less than 600 ms";
  loop_.AdvanceBy(1us);
  loop_.Settle();
  ASSERT_TRUE(bootstrap.done());
  // 300 + 600 = 900 ms in all, with no wait after the successful attempt.
  EXPECT_EQ(loop_.Elapsed(), 900ms);
  EXPECT_NE(output.All().find("[storage] userBox opened on attempt 3"), std::string::npos);
  EXPECT_FALSE(StorageHealthService::isDegraded());
  // The opened store takes writes: saveUser returns the user it saved.
  EXPECT_EQ(loop_.RunToCompletion(AppPrefsManager::saveUser(kProfesional, true)), kProfesional);
}

TEST_F(StorageTest, StoreHeldByAnotherProcessEndsDegradedWithRecordsInMemory) {
  // The other instance's store, with a record of its own.
  std::filesystem::create_directories(StoreFolder());
  {
    RecordStore theirs(StoreFolder());
    theirs.registerAdapter<ApiUserAdapter>();
    loop_.RunToCompletion(theirs.openBox(kUserBox));
    loop_.RunToCompletion(theirs.box(kUserBox)->put<ApiUserAdapter>("profesional_user", kProfesional));
    loop_.RunToCompletion(theirs.box(kUserBox)->close());
  }
  const std::string their_file = ReadText(RecordStore::BoxFile(StoreFolder(), kUserBox));
  // Here a separate process holds the lock, unlike the handle in the previous test, which belongs
  // to this process.
  test::OtherProcessHoldingFile other(StoreFolder() / L"userbox.lock");
  ASSERT_TRUE(other.holding());
  kelvaro::test::DebugOutputCapture output;

  loop_.RunToCompletion(RecordStoreBootstrap::initialize(folders_));
  ASSERT_TRUE(StorageHealthService::isDegraded());
  // All three attempts fail, and the recorded failure starts with the sharing-violation error that
  // the log line repeats.
  EXPECT_EQ(Count(output.All(), "/3 failed"), 3u) << output.All();
  const std::string failure = StorageHealthService::failure().value_or("");
  EXPECT_EQ(failure.rfind("FileSystemError (osError=32: ", 0), 0u) << failure;
  EXPECT_NE(output.All().find("[storage] Persistencia degradada: " + failure), std::string::npos);
  EXPECT_EQ(ReadText(RecordStore::BoxFile(StoreFolder(), kUserBox)), their_file)
      << "the other instance's store was deleted";

  // Degraded, saves still answer and read back for the run, while the other instance's
  // professional record on disk is never loaded.
  EXPECT_EQ(loop_.RunToCompletion(AppPrefsManager::saveUser(kCiudadano, false)), kCiudadano);
  EXPECT_EQ(AppPrefsManager::getCiudadanoUser(), kCiudadano);
  EXPECT_FALSE(AppPrefsManager::getProfesionalUser()) << "read the store although degraded";

  // Reporting gets a degraded status tag and a storage context with the failure text; with no
  // migration there is no storage.migrated tag and the context says false.
  test::RecordingScope scope;
  StorageHealthService::publishToReporting(scope);
  EXPECT_EQ(scope.tags["storage.status"], "degraded");
  EXPECT_EQ(scope.tags.count("storage.migrated"), 0u);
  const auto& context = scope.contexts["storage"];
  EXPECT_EQ(*context.at("status").As<std::string>(), "degraded");
  EXPECT_TRUE(*context.at("degraded").As<bool>());
  EXPECT_FALSE(*context.at("migrated").As<bool>());
  EXPECT_EQ(*context.at("failure").As<std::string>(), failure);
}

TEST_F(StorageTest, UndecodableStoreIsRecreatedAfterThreeAttempts) {
  std::filesystem::create_directories(StoreFolder());
  // Text that is not a store fails to decode on every attempt.
  std::ofstream(RecordStore::BoxFile(StoreFolder(), kUserBox), std::ios::binary) << "not a store";
  kelvaro::test::DebugOutputCapture output;
  loop_.RunToCompletion(RecordStoreBootstrap::initialize(folders_));
  // The same 300 and 600 ms waits run before the bootstrap gives up on the file; a decode failure
  // ends with a new box, not a degraded store.
  EXPECT_EQ(loop_.Elapsed(), 900ms);
  EXPECT_NE(output.All().find("attempt 3/3 failed: FormatError"), std::string::npos) << output.All();
  EXPECT_NE(output.All().find("[storage] userBox recreated after discarding the old one"), std::string::npos);
  EXPECT_FALSE(StorageHealthService::isDegraded());
  EXPECT_TRUE(RecordStoreBootstrap::store()->isBoxOpen(kUserBox));
}

TEST_F(StorageTest, FreshProfileHasTheDefaultsAndClearAllKeepsLanguageAndBanner) {
  const auto prefs_file = folder_ / L"prefs" / L"preferences.json";
  std::filesystem::create_directories(prefs_file.parent_path());
  // Defaults also before init.
  EXPECT_EQ(AppPrefsManager::getIdioma(), "es");
  loop_.RunToCompletion(AppPrefsManager::init(prefs_file));
  loop_.RunToCompletion(RecordStoreBootstrap::initialize(folders_));
  EXPECT_EQ(AppPrefsManager::getIdioma(), "es");
  EXPECT_FALSE(AppPrefsManager::isBienvenidaMostrada());
  EXPECT_TRUE(AppPrefsManager::isPerfilCiudadanoActivo());
  EXPECT_TRUE(AppPrefsManager::isPerfilProfesionalActivo());

  std::vector<std::string> tray;
  AppPrefsManager::setTrayStatusUpdater([&tray](std::string status) {
    tray.push_back(status);
    return Completed();
  });
  // Every preference is changed here, so what comes back after clearAll and a fresh init shows
  // what clearAll keeps.
  loop_.RunToCompletion(AppPrefsManager::setIdioma("eu"));
  loop_.RunToCompletion(AppPrefsManager::setBienvenidaMostrada(true));
  loop_.RunToCompletion(AppPrefsManager::setPerfilCiudadanoActivo(false));
  loop_.RunToCompletion(AppPrefsManager::setPerfilProfesionalActivio(false));
  loop_.RunToCompletion(AppPrefsManager::saveUser(kCiudadano, false));
  loop_.RunToCompletion(AppPrefsManager::saveUser(kProfesional, true));
  loop_.RunToCompletion(AppPrefsManager::clearProfesionalUser());
  // Across all these changes the tray got exactly one status, connected.
  EXPECT_EQ(tray, std::vector<std::string>{"connected"});

  // clearAll reports disconnected and drops the citizen user.
  loop_.RunToCompletion(AppPrefsManager::clearAll());
  loop_.Settle();
  EXPECT_EQ(tray.back(), "disconnected");
  EXPECT_FALSE(AppPrefsManager::getCiudadanoUser());
  // What the next run reads from the file.
  test::ResetServices();
  // A fresh init reads the file clearAll left: language and welcome flag kept, both profile flags
  // back to true.
  loop_.RunToCompletion(AppPrefsManager::init(prefs_file));
  EXPECT_EQ(AppPrefsManager::getIdioma(), "eu");
  EXPECT_TRUE(AppPrefsManager::isBienvenidaMostrada());
  EXPECT_TRUE(AppPrefsManager::isPerfilCiudadanoActivo());
  EXPECT_TRUE(AppPrefsManager::isPerfilProfesionalActivo());
}

TEST_F(StorageTest, UnreadablePreferencesAreNeverOverwritten) {
  const auto prefs_file = folder_ / L"preferences.json";
  // Damaged: set aside, the defaults answered, a fresh file written.
  std::ofstream(prefs_file, std::ios::binary) << "{\"selected_language\": \"eu\", ";
  loop_.RunToCompletion(AppPrefsManager::init(prefs_file));
  EXPECT_EQ(AppPrefsManager::getIdioma(), "es");
  EXPECT_EQ(ReadText(folder_ / L"preferences.json.damaged"), "{\"selected_language\": \"eu\", ");
  loop_.RunToCompletion(AppPrefsManager::setIdioma("eu"));
  // The first save after that writes a fresh file.
  EXPECT_NE(ReadText(prefs_file).find("\"selected_language\":\"eu\""), std::string::npos);

  // Held by another process: left alone for the run, the defaults and the run's changes in memory.
  test::ResetServices();
  // Valid content this time, so the only failure left is the other process's lock.
  std::ofstream(prefs_file, std::ios::binary | std::ios::trunc) << "{\"bienvenida_mostrada\":true}";
  {
    test::OtherProcessHoldingFile other(prefs_file);
    ASSERT_TRUE(other.holding());
    Task<void> init = AppPrefsManager::init(prefs_file);
    loop_.Settle();
    // init fails with the sharing violation, yet the manager answers the defaults and keeps
    // setIdioma's change in memory.
    ASSERT_TRUE(init.failed());
    EXPECT_EQ(AsUiError(init.error()).os_error().value_or(0), static_cast<std::uint32_t>(ERROR_SHARING_VIOLATION));
    EXPECT_FALSE(AppPrefsManager::isBienvenidaMostrada());
    loop_.RunToCompletion(AppPrefsManager::setIdioma("eu"));
    EXPECT_EQ(AppPrefsManager::getIdioma(), "eu");
  }
  // Once the lock is released the file still holds its old bytes and no temporary file is left
  // beside it.
  EXPECT_EQ(ReadText(prefs_file), "{\"bienvenida_mostrada\":true}");
  EXPECT_FALSE(std::filesystem::exists(folder_ / L"preferences.json.tmp"));
}

TEST(StorageHealth, SessionKindFromSessionName) {
  struct Case {
    const wchar_t* name;
    const char* kind;
    bool remote;
  } cases[] = {
      {L"ICA-tcp#12", "citrix", true}, {L"RDP-Tcp#3", "rdp", true}, {L"rdp-tcp#0", "rdp", true},
      {L"Console", "local", false},    {L"", "unknown", false},     {nullptr, "unknown", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    // SESSIONNAME decides the kind: ICA means citrix, RDP in either case rdp, Console local, empty
    // or unset unknown; only citrix and rdp count as remote, in the session.remote tag too.
    test::ScopedEnvironment session(L"SESSIONNAME", c.name);
    EXPECT_EQ(StorageHealthService::sessionKind(), c.kind);
    EXPECT_EQ(StorageHealthService::isRemoteSession(), c.remote);
    test::RecordingScope scope;
    StorageHealthService::publishToReporting(scope);
    EXPECT_EQ(scope.tags["session.remote"], c.remote ? "true" : "false");
  }
}

}  // namespace
}  // namespace kelvaro::ui
