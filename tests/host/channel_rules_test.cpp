// The rules both channel handlers share: how arguments are read and checked, how a call is
// dispatched, and how a reply answered later behaves.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "core/encoding.h"
#include "host/channel_arguments.h"
#include "host/channel_errors.h"
#include "host/deferred_reply.h"
#include "host/method_dispatcher.h"
#include "support/test_env.h"

namespace kelvaro::channels {
namespace {

using engine::EncodableList;
using engine::EncodableMap;
using engine::EncodableValue;
using engine::MethodCall;
using engine::MethodResponse;
using engine::MethodResult;

// Each response is appended in arrival order; answers must outlive the returned result.
std::unique_ptr<MethodResult> Capture(std::vector<MethodResponse>& answers) {
  return std::make_unique<MethodResult>([&answers](const MethodResponse& r) { answers.push_back(r); });
}

using Read = std::function<void(ArgumentReader&)>;

// Operations as the handlers write them.
const Read kEnvironment = [](ArgumentReader& a) {
  auto env = a.RequiredString("environment", "Missing 'environment' argument", "environment must be a string");
  // The set check runs only when the read produced a string, so a missing or wrongly typed key
  // reports that failure instead.
  if (env) a.CheckOneOf(*env, {"desa", "prod"}, "environment must be 'desa' or 'prod'");
};
const Read kLines = [](ArgumentReader& a) { a.RequiredInt32("lines", "Missing lines", "lines must be an int"); };
const Read kBanner = [](ArgumentReader& a) {
  a.RequiredBool("showBanner", "Missing showBanner argument", "showBanner must be a bool");
};
const Read kValidatedProfile = [](ArgumentReader& a) {
  // CheckUserType is case-sensitive, as the "Ciudadano" case below shows.
  auto type = a.RequiredString("userType", "Missing userType argument", "userType must be a string");
  if (type) a.CheckUserType(*type);
};
const Read kAllPresentThenKinds = [](ArgumentReader& a) {
  // Every key's presence is checked before any key's kind, so a missing key wins over a wrongly
  // typed one.
  a.RequiredStrings({"userType", "redirectUri"}, "Missing userType or redirectUri", "Arguments must be strings");
};
const Read kKeysInTurn = [](ArgumentReader& a) {
  // Separate reads keep only the first failure: a wrong kind here hides a missing userType.
  a.RequiredString("identityId", "Missing identityId argument", "identityId must be a string");
  a.RequiredString("userType", "Missing userType argument", "userType must be a string");
};
// Even with no keys read, the argument must be a map.
const Read kNoKeys = [](ArgumentReader& a) { a.RequireMap(); };

// Failures are checked in this order: not a map, then missing key, then wrong kind, then bad
// value. Keys match exactly, including case, and int32 reads accept no int64, real or text.
TEST(ArgumentReaderTest, ChecksInOrderMapPresenceKindValue) {
  const struct {
    const char* name;
    EncodableValue argument;
    Read read;
    const char* code;  // nullptr: accepted
    const char* message;
  } cases[] = {
      {"absent argument", EncodableValue(), kEnvironment, kInvalidArgs, kArgumentsMustBeMap},
      {"list instead of a map", EncodableList{"prod"}, kEnvironment, kInvalidArgs, kArgumentsMustBeMap},
      {"text instead of a map", "prod", kEnvironment, kInvalidArgs, kArgumentsMustBeMap},
      {"map without arguments, none read", EncodableValue(), kNoKeys, kInvalidArgs, kArgumentsMustBeMap},
      {"empty map", EncodableMap{}, kEnvironment, kMissingArg, "Missing 'environment' argument"},
      {"key differs in case", EncodableMap{{"Environment", "prod"}}, kEnvironment, kMissingArg,
       "Missing 'environment' argument"},
      {"number where text is read", EncodableMap{{"environment", 1}}, kEnvironment, kInvalidType,
       "environment must be a string"},
      {"kind checked before value", EncodableMap{{"environment", true}}, kEnvironment, kInvalidType,
       "environment must be a string"},
      {"value outside the set", EncodableMap{{"environment", "Prod"}}, kEnvironment, kInvalidValue,
       "environment must be 'desa' or 'prod'"},
      {"accepted value", EncodableMap{{"environment", "desa"}}, kEnvironment, nullptr, nullptr},
      {"unknown keys ignored", EncodableMap{{"environment", "prod"}, {"extra", std::int64_t{9}}, {"x", EncodableList{}}},
       kEnvironment, nullptr, nullptr},
      {"int32 read", EncodableMap{{"lines", 2}}, kLines, nullptr, nullptr},
      {"int64 where int32 is read", EncodableMap{{"lines", std::int64_t{2}}}, kLines, kInvalidType,
       "lines must be an int"},
      {"real where int32 is read", EncodableMap{{"lines", 2.0}}, kLines, kInvalidType, "lines must be an int"},
      {"text where int32 is read", EncodableMap{{"lines", "2"}}, kLines, kInvalidType, "lines must be an int"},
      {"text where a boolean is read", EncodableMap{{"showBanner", "true"}}, kBanner, kInvalidType,
       "showBanner must be a bool"},
      {"boolean read", EncodableMap{{"showBanner", false}}, kBanner, nullptr, nullptr},
      {"profile in other case", EncodableMap{{"userType", "Ciudadano"}}, kValidatedProfile, kInvalidUserType,
       kInvalidUserTypeMessage},
      {"profile accepted", EncodableMap{{"userType", "profesional"}}, kValidatedProfile, nullptr, nullptr},
      {"all present first: missing wins over wrong kind", EncodableMap{{"userType", 1}}, kAllPresentThenKinds,
       kMissingArg, "Missing userType or redirectUri"},
      {"all present, one of wrong kind", EncodableMap{{"userType", "ciudadano"}, {"redirectUri", 3}},
       kAllPresentThenKinds, kInvalidType, "Arguments must be strings"},
      {"keys in turn: first key's kind before second's presence", EncodableMap{{"identityId", 1}}, kKeysInTurn,
       kInvalidType, "identityId must be a string"},
      {"keys in turn: second missing", EncodableMap{{"identityId", "id"}}, kKeysInTurn, kMissingArg,
       "Missing userType argument"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ArgumentReader reader(c.argument);
    c.read(reader);
    std::vector<MethodResponse> answers;
    {
      auto reply = Capture(answers);
      // Reject answers with the first recorded failure and returns true; otherwise the test
      // answers with success.
      if (!reader.Reject(*reply)) reply->Success(true);
    }
    // Exactly one answer shows that Reject answered once and success was not sent after it.
    ASSERT_EQ(answers.size(), 1u);
    if (c.code == nullptr) {
      EXPECT_TRUE(answers[0].IsSuccess()) << answers[0].code << ": " << answers[0].message;
      continue;
    }
    ASSERT_TRUE(answers[0].IsError());
    EXPECT_EQ(answers[0].code, c.code);
    EXPECT_EQ(answers[0].message, c.message);
    // Argument errors carry no details.
    EXPECT_TRUE(answers[0].details.IsNull());
  }
}

// Optional reads never mark the reader failed; a wrong kind falls back just like absence. For
// example, lines as int64 2 gives 50, while n as int 7 gives 7.
TEST(ArgumentReaderTest, OptionalKeysFallBackOnAbsenceAndWrongKind) {
  const EncodableValue absent;
  const ArgumentReader none(absent);
  EXPECT_EQ(none.OptionalString("locale", "es"), "es");
  const EncodableValue argument(EncodableMap{{"locale", ""}, {"lines", std::int64_t{2}}, {"count", 2.0},
                                             {"flag", "true"}, {"n", 7}});
  const ArgumentReader args(argument);
  EXPECT_EQ(args.OptionalString("locale", "es"), "");  // an empty text is still a text
  EXPECT_EQ(args.OptionalInt32("lines", 50), 50);
  EXPECT_EQ(args.OptionalInt32("count", 50), 50);
  EXPECT_EQ(args.OptionalInt32("n", 50), 7);
  EXPECT_TRUE(args.OptionalBool("flag", true));
  EXPECT_FALSE(args.failed());
  // An exact "ciudadano" is kept; "Ciudadano" differs in case and is stored as "profesional".
  EXPECT_EQ(StoredProfile("ciudadano"), "ciudadano");
  EXPECT_EQ(StoredProfile("Ciudadano"), "profesional");
}

// Names must match exactly, including case and trailing spaces. When a name is added twice, the
// first registration handles it. Every dispatched name is logged with the prefix, matched or not.
TEST(MethodDispatcherTest, ExactNamesInOrderElseNotImplemented) {
  std::vector<std::string> ran;
  MethodDispatcher dispatcher("Method called: ");
  dispatcher
      .Add("setLocale", [&](const MethodCall&, std::unique_ptr<MethodResult>& r) {
        ran.push_back("first");
        r->Success(true);
      })
      .Add("setLocale", [&](const MethodCall&, std::unique_ptr<MethodResult>& r) {
        ran.push_back("second");
        r->Success(false);
      });
  const struct {
    const char* method;
    bool implemented;
  } calls[] = {{"setLocale", true}, {"setlocale", false}, {"setLocale ", false}, {"", false}, {"other", false}};
  for (const auto& c : calls) {
    SCOPED_TRACE(c.method);
    std::vector<MethodResponse> answers;
    dispatcher.Dispatch(MethodCall{c.method, {}}, Capture(answers));
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].IsSuccess(), c.implemented);
    EXPECT_EQ(answers[0].IsNotImplemented(), !c.implemented);
  }
  EXPECT_EQ(ran, std::vector<std::string>{"first"});
  // The log is read from its file, and lines end in CRLF.
  const std::string log = test::ReadFileBytes(test::LogFilePath());
  EXPECT_NE(log.find("[INFO] Method called: setLocale\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("[INFO] Method called: setlocale\r\n"), std::string::npos);
}

// An exception from a handler never leaves Dispatch. An unanswered call gets an internal error
// naming the method, and the exception's text stays out of the log.
TEST(MethodDispatcherTest, ExceptionsNeverLeaveAnOperation) {
  std::optional<DeferredReply> kept;
  MethodDispatcher dispatcher("Plugin method called: ");
  dispatcher
      .Add("throws", [](const MethodCall&, std::unique_ptr<MethodResult>&) { throw std::runtime_error("bad json"); })
      .Add("answersThenThrows",
           [](const MethodCall&, std::unique_ptr<MethodResult>& r) {
             r->Success(true);
             throw std::runtime_error("late");
           })
      .Add("defersThenThrows", [](const MethodCall&, std::unique_ptr<MethodResult>& r) {
        DeferredReply deferred(std::move(r));  // the completion would have held it
        throw 42;
      });
  std::vector<MethodResponse> answers;
  EXPECT_NO_THROW(dispatcher.Dispatch(MethodCall{"throws", {}}, Capture(answers)));
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].code, kInternalError);
  EXPECT_EQ(answers[0].message, "Unexpected error in throws");

  answers.clear();
  EXPECT_NO_THROW(dispatcher.Dispatch(MethodCall{"answersThenThrows", {}}, Capture(answers)));
  ASSERT_EQ(answers.size(), 1u);
  // A handler that answered before throwing gets no second, error answer.
  EXPECT_TRUE(answers[0].IsSuccess());

  answers.clear();
  EXPECT_NO_THROW(dispatcher.Dispatch(MethodCall{"defersThenThrows", {}}, Capture(answers)));
  ASSERT_EQ(answers.size(), 1u);
  // The DeferredReply destroyed during unwinding answers with the reply-dropped code, and no
  // internal error follows it.
  EXPECT_EQ(answers[0].code, engine::kReplyDroppedCode);

  const std::string log = test::ReadFileBytes(test::LogFilePath());
  EXPECT_NE(log.find("[INFO] Plugin method called: throws\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("[ERROR] Method throws failed with an exception\r\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("bad json"), std::string::npos) << "an exception's text may quote a secret";
}

// Copies of a DeferredReply share one result. The first answer is sent and later ones are ignored.
// If the last copy goes without any answer, the reply-dropped code is sent once.
TEST(DeferredReplyTest, AnswersOnceLaterOrFailsWhenTheLastCopyGoes) {
  std::vector<MethodResponse> answers;
  std::function<void()> completion;
  {
    DeferredReply reply(Capture(answers));
    // The copy captured here keeps the reply open after the handler's scope ends.
    completion = [reply] {
      reply.Success(EncodableMap{{"success", true}});
      reply.Error("LATE", "ignored");
    };
  }
  EXPECT_TRUE(answers.empty()) << "the handler returned without answering";
  completion();
  // Destroying the last copy after it has answered sends nothing more, so there is still exactly
  // one answer.
  completion = nullptr;
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_TRUE(answers[0].IsSuccess());

  answers.clear();
  {
    DeferredReply reply(Capture(answers));
    auto never_run = [reply] { reply.Success(); };
    // Two copies are destroyed here, yet only one dropped answer is sent, when the last one goes.
    auto copy = never_run;
  }
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].code, engine::kReplyDroppedCode);
  EXPECT_TRUE(answers[0].details.IsNull());
}

}  // namespace
}  // namespace kelvaro::channels
