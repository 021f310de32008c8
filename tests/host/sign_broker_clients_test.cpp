// Clients that misbehave, several clients at once, who may call, and the broker's lifecycle.
#include <gtest/gtest.h>
#include <aclapi.h>
#include <sddl.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "broker_test_fixture.h"
#include "host/broker_caller.h"
#include "support/test_env.h"

namespace kelvaro::test {
namespace {

Bytes ValidRequest(std::uint64_t id = 7) { return SignRequestBytes(id, kTestThumbprint, Sha256SizedHash(), 0); }

void ExpectSigned(const BrokerAnswer& answer, std::uint64_t id) {
  ASSERT_TRUE(answer.received);
  EXPECT_EQ(answer.header.request_id, id);
  EXPECT_EQ(answer.header.status, 0);
  EXPECT_EQ(answer.signature, FakeSignature(256));
}

// A client that connects and then misbehaves; it keeps its end open until the test ends
// unless it says otherwise.
struct Misbehaviour {
  const char* name;
  std::function<void(HANDLE pipe)> act;
  bool closes;
  const char* log_line;
};

const Misbehaviour kMisbehaviours[] = {
    {"silent", [](HANDLE) {}, false, "]: ReadFile header failed err=1460"},
    {"slow (a byte every 100 ms)",
     [](HANDLE pipe) {
       const Bytes request = ValidRequest();
       std::thread([pipe, request] {
         for (std::size_t i = 0; i < 12; ++i) {
           if (!WriteToPipe(pipe, &request[i], 1, 1000)) return;
           Sleep(100);
         }
       }).detach();
     },
     false, "]: ReadFile header failed err=1460"},
    {"never reads the answer",
     [](HANDLE pipe) {
       const Bytes request = ValidRequest();
       WriteToPipe(pipe, request.data(), request.size());
     },
     false, "]: client did not take the answer, dropped err=1460"},
    {"disconnects in the middle of the header",
     [](HANDLE pipe) {
       const Bytes request = ValidRequest();
       WriteToPipe(pipe, request.data(), 30);
     },
     true, "]: ReadFile header failed err=109"},
};

TEST_F(BrokerTest, DropsAMisbehavingClientAfterTheBoundAndServesTheNext) {
  SignBrokerService service(FakeBridgeConfig(300));
  ASSERT_TRUE(service.Start());
  for (const Misbehaviour& client : kMisbehaviours) {
    SCOPED_TRACE(client.name);
    const LogCursor row_log;
    UniqueFile bad = ConnectToBroker();
    ASSERT_TRUE(bad);
    client.act(bad.get());
    if (client.closes) bad.reset();
    // The next client waits for the instance and is served.
    ExpectSigned(Exchange(ValidRequest(8)), 8);
    EXPECT_NE(row_log.Text().find(client.log_line), std::string::npos)
        << row_log.Text();
    Sleep(150);  // lets the slow writer see its pipe gone
  }
  service.Stop();
}

TEST_F(BrokerTest, StopReturnsPromptlyWhateverTheClientDoes) {
  // Bounds far longer than Stop may take: only the stop event can end these waits early.
  for (const Misbehaviour& client : kMisbehaviours) {
    SCOPED_TRACE(client.name);
    SignBrokerService service(FakeBridgeConfig(30000));
    ASSERT_TRUE(service.Start());
    UniqueFile bad = ConnectToBroker();
    ASSERT_TRUE(bad);
    client.act(bad.get());
    if (client.closes) bad.reset();
    Sleep(200);
    const ULONGLONG before = GetTickCount64();
    service.Stop();
    EXPECT_LT(GetTickCount64() - before, 5000u);
    // The pipe is gone once Stop returns.
    EXPECT_FALSE(ConnectToBroker(100));
  }
}

TEST_F(BrokerTest, StopFinishesTheRequestBeingSignedAndTheClientGetsItsAnswer) {
  SetWindowsEnv(L"FAKE_BRIDGE_DELAY_MS", L"600");
  SignBrokerService service(FakeBridgeConfig(30000));
  ASSERT_TRUE(service.Start());
  UniqueFile pipe = ConnectToBroker();
  ASSERT_TRUE(pipe);
  const Bytes request = ValidRequest(41);
  ASSERT_TRUE(WriteToPipe(pipe.get(), request.data(), request.size()));
  ASSERT_TRUE(test::WaitUntil([] { return WindowsEnvNumber(L"FAKE_BRIDGE_CALLS") == 1; }));  // signing now
  const ULONGLONG before = GetTickCount64();
  service.Stop();
  EXPECT_LT(GetTickCount64() - before, 5000u);
  ExpectSigned(ReadAnswer(pipe.get(), 2000), 41);
  EXPECT_EQ(WindowsEnvNumber(L"FAKE_BRIDGE_FREED"), 1);
}

TEST_F(BrokerTest, ServesConcurrentClientsOneAtATime) {
  SignBrokerService service(FakeBridgeConfig(2000));
  ASSERT_TRUE(service.Start());
  constexpr int kClients = 4;
  std::vector<BrokerAnswer> answers(kClients);
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.emplace_back([&answers, i] { answers[i] = Exchange(ValidRequest(100 + i)); });
  }
  for (auto& client : clients) client.join();
  for (int i = 0; i < kClients; ++i) ExpectSigned(answers[i], 100 + i);
  service.Stop();
  // Numbered per connection, from 1.
  for (int n = 1; n <= kClients; ++n) {
    EXPECT_NE(NewLog().find("SignBrokerService[" + std::to_string(n) + "]: cliente conectado"),
              std::string::npos);
  }
}

TEST_F(BrokerTest, StartStopAndStartAgain) {
  SignBrokerService service(FakeBridgeConfig());
  service.Stop();  // never started: nothing happens
  EXPECT_EQ(Count(NewLog(), "SignBrokerService::Stop done"), 0);

  ASSERT_TRUE(service.Start());
  EXPECT_TRUE(service.Start());
  EXPECT_EQ(Count(NewLog(), "SignBrokerService::Start already running, ignored"), 1);
  ExpectSigned(Exchange(ValidRequest(1)), 1);

  service.Stop();
  service.Stop();
  EXPECT_EQ(Count(NewLog(), "SignBrokerService::Stop done"), 1);
  EXPECT_EQ(Count(NewLog(), "SignBrokerService thread exit"), 1);
  EXPECT_FALSE(ConnectToBroker(100));

  ASSERT_TRUE(service.Start());
  ExpectSigned(Exchange(ValidRequest(2)), 2);
  service.Stop();
  const std::string log = NewLog();
  EXPECT_EQ(Count(log, "SignBrokerService::Start OK, listening on \\\\.\\pipe\\Veltra_KL_Bridge"), 2);
  EXPECT_EQ(Count(log, "SignBrokerService thread started"), 2);
  EXPECT_EQ(Count(log, "SignBrokerService::Stop done"), 2);
  // The bridge was unloaded at the first stop and loaded again for the second run.
  EXPECT_EQ(WindowsEnvNumber(L"FAKE_BRIDGE_LOADS"), 2);
  EXPECT_EQ(WindowsEnvNumber(L"FAKE_BRIDGE_UNLOADS"), 2);
}

TEST_F(BrokerTest, DestructionStopsARunningBroker) {
  {
    SignBrokerService service(FakeBridgeConfig());
    ASSERT_TRUE(service.Start());
    ExpectSigned(Exchange(ValidRequest(3)), 3);
  }
  EXPECT_EQ(Count(NewLog(), "SignBrokerService::Stop done"), 1);
  EXPECT_EQ(WindowsEnvNumber(L"FAKE_BRIDGE_UNLOADS"), 1);
  EXPECT_FALSE(ConnectToBroker(100));
}

// Another process must never get an instance of the name: not while the broker waits, not
// between two clients. (That a first instance made by someone else stops the broker from
// starting cannot be shown here: Wine does not enforce FILE_FLAG_FIRST_PIPE_INSTANCE.)
TEST_F(BrokerTest, HoldsThePipeNameForAsLongAsItRuns) {
  const auto another_instance = [] {
    UniqueFile pipe(CreateNamedPipeW(reinterpret_cast<const wchar_t*>(broker::kPipeName),
                                     PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT,
                                     PIPE_UNLIMITED_INSTANCES, 4096, 4096, 0, nullptr));
    return static_cast<bool>(pipe);
  };
  SignBrokerService service(FakeBridgeConfig());
  ASSERT_TRUE(service.Start());
  UniqueFile first = ConnectToBroker();  // the listener has made its instance
  ASSERT_TRUE(first);
  EXPECT_FALSE(another_instance());
  const Bytes request = ValidRequest(9);
  ASSERT_TRUE(WriteToPipe(first.get(), request.data(), request.size()));
  ExpectSigned(ReadAnswer(first.get()), 9);
  first.reset();
  for (int i = 0; i < 5; ++i) {
    EXPECT_FALSE(another_instance());
    Sleep(10);
  }
  ExpectSigned(Exchange(ValidRequest(10)), 10);
  service.Stop();
  EXPECT_TRUE(another_instance());
}

// The broker never joins a pipe someone else made: it logs, retries every second and takes
// the name once it is free. (Windows refuses it through the first-instance flag whatever the
// other pipe allows; under Wine the squatter's own limit of one instance does it.)
TEST_F(BrokerTest, RetriesWhileSomeoneElseHoldsThePipeName) {
  UniqueFile squatter(CreateNamedPipeW(reinterpret_cast<const wchar_t*>(broker::kPipeName),
                                       PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096,
                                       4096, 0, nullptr));
  ASSERT_TRUE(squatter);
  SignBrokerService service(FakeBridgeConfig());
  ASSERT_TRUE(service.Start());
  EXPECT_TRUE(test::WaitUntil([&] { return Count(NewLog(), "SignBrokerService: CreateNamedPipe failed err=") >= 2; }))
      << NewLog();
  squatter.reset();
  ExpectSigned(Exchange(ValidRequest(11)), 11);
  service.Stop();
}

// Wine keeps the pipe's owner and access list but no mandatory label on pipe objects, and
// enforces none of them, so only owner and access list can be read back here. The owner is the
// broker's user (the sign bridge's client refuses a pipe its user does not own), not the
// token's default owner, which under Wine as for an elevated administrator is a group.
TEST_F(BrokerTest, IsOwnedByItsUserAndCarriesItsAccessList) {
  SignBrokerService service(FakeBridgeConfig());
  ASSERT_TRUE(service.Start());
  UniqueFile pipe = ConnectToBroker();
  ASSERT_TRUE(pipe);
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  PSID owner = nullptr;
  ASSERT_EQ(GetSecurityInfo(pipe.get(), SE_KERNEL_OBJECT,
                            OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                            nullptr, nullptr, nullptr, &descriptor),
            static_cast<DWORD>(ERROR_SUCCESS));
  UniqueLocalMemory descriptor_owner(descriptor);
  std::vector<BYTE> user = ProcessUserSid();
  ASSERT_NE(owner, nullptr);
  EXPECT_TRUE(EqualSid(owner, user.data()));
  LPWSTR sddl = nullptr;
  ASSERT_TRUE(ConvertSecurityDescriptorToStringSecurityDescriptorW(
      descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &sddl, nullptr));
  UniqueLocalMemory sddl_owner(sddl);
  const std::string text = WideToUtf8(sddl);
  pipe.reset();
  service.Stop();
  for (const char* part : {"(A;;GA;;;SY)", "(A;;GA;;;BA)", "(A;;GA;;;OW)", ";;;AC)"}) {
    EXPECT_NE(text.find(part), std::string::npos) << part << " in " << text;
  }
}

}  // namespace
}  // namespace kelvaro::test
