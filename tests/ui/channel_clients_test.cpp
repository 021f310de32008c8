// The clients of the program's two channels, against a scripted program end that speaks the
// engine's standard codec: what each call sends, and what each kind of answer becomes.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "runtime/channel_call.h"
#include "runtime/errors.h"
#include "runtime/test_loop.h"
#include "services/native_bridge_service.h"
#include "services/program_channels.h"
#include "services/veltra_qsn_web_authenticator.h"
#include "services/window_service.h"
#include "support/debug_output_capture.h"
#include "ui/scripted_program.h"

namespace kelvaro::ui {
namespace {

using engine::EncodableMap;
using engine::EncodableValue;
using engine::MethodResponse;

// Each Show turns a result into text so that every outcome in the tables compares as a string.
std::string Show(bool value) { return value ? "true" : "false"; }
std::string Show(const std::optional<EncodableMap>& map) { return map ? DescribeForPrint(*map) : "null"; }
std::string Show(const std::optional<Certificado>& c) {
  // Fields joined by "|", so an empty field shows as two adjacent bars: {"Ane", "1H", "", true}
  // gives "Ane|1H||true".
  return c ? c->nombre + "|" + c->dni + "|" + c->organizacion + "|" + Show(c->sesionActiva) : "null";
}

class ChannelClientsTest : public testing::Test {
 protected:
  void SetUp() override {
    // A fresh scripted program per test, so neither the scripted answers nor the received calls
    // carry over.
    program_ = std::make_shared<test::ScriptedProgram>();
    ProgramChannels::attach(program_);
  }
  // Detaching leaves no program end behind for the next test.
  void TearDown() override { ProgramChannels::attach(nullptr); }

  // Runs `run` and gives its result, or "thrown: " + the error's text.
  template <class F>
  std::string Outcome(F run) {
    // Only UiError becomes an outcome; any other exception leaves the test and fails it.
    try {
      return run();
    } catch (const UiError& e) {
      return "thrown: " + e.text();
    }
  }

  TestLoop loop_;
  std::shared_ptr<test::ScriptedProgram> program_;
  // Used by the certificate operations and by the platform test; which implementation answers
  // depends on the installed platform instance.
  VeltraQsnWebAuthenticator authenticator_;
};

// RESULT runs a task to completion and shows its value; DONE does the same for a task without a
// value and gives "done", so both kinds fit one table.
#define RESULT(expression) [&] { return Show(loop_.RunToCompletion(expression)); }
#define DONE(expression)             \
  [this] {                           \
    loop_.RunToCompletion(expression); \
    return std::string("done");      \
  }

TEST_F(ChannelClientsTest, EveryOperationWithEveryKindOfAnswer) {
  // Success answers with the operation's expected value, WrongKind with a value of another type,
  // ChannelError with code "E_TEST" and message "falló"; for NotImplemented nothing is scripted,
  // so the program answers not implemented.
  enum Answer { kSuccess, kWrongKind, kChannelError, kNotImplemented };
  struct Operation {
    std::string name;
    std::string channel;
    std::string method;
    EncodableValue argument;  // what must be sent
    // Answered for kSuccess; for example checkKspStatus gets the whole status map.
    EncodableValue success;
    // Answered for kWrongKind; it must differ in type from what the client expects, such as "yes"
    // where a boolean is read.
    EncodableValue wrong_kind;
    std::function<std::string()> run;
  };
  // The two channels the clients speak on; each operation records which one it must use.
  const std::string bridge = kNativeBridgeChannel;
  const std::string auth = kAuthenticatorChannel;
  const EncodableMap status{{"registered", true}, {"status", "ready"}, {"message", "ok"}, {"functional", true}};
  const EncodableMap linked{{"success", true}, {"installed", 1}};
  const EncodableMap certificate{{"nombre", "Ane"}, {"dni", "1H"}, {"organizacion", ""}, {"sesionActiva", true}};
  // The argument expected for desactivarCertificado with the PROFESIONAL type.
  const EncodableMap profesional{{"tipoCertificado", "PROFESIONAL"}};
  // One entry per client call: its name, channel and method, the exact argument it must send, both
  // answers to script, and the call itself wrapped by RESULT or DONE.
  const Operation operations[] = {
      {"setEnvironment", bridge, "setEnvironment", EncodableMap{{"environment", "prod"}}, true, "yes",
       RESULT(NativeBridgeService::setEnvironment("prod"))},
      {"setWindowTitle", bridge, "setWindowTitle", EncodableMap{{"title", "Kelvarua"}}, true, 1,
       RESULT(NativeBridgeService::setWindowTitle("Kelvarua"))},
      {"setNativeLocale", bridge, "setLocale", EncodableMap{{"locale", "eu"}}, true, "eu",
       RESULT(NativeBridgeService::setNativeLocale("eu"))},
      {"checkKspStatus", bridge, "checkKspStatus", {}, status, "ready", RESULT(NativeBridgeService::checkKspStatus())},
      {"vincularCiudadano", bridge, "vincularCertificadoCiudadano", EncodableMap{{"locale", "eu"}}, linked, true,
       RESULT(NativeBridgeService::vincularCertificadoCiudadano("eu"))},
      {"vincularProfesional", bridge, "vincularCertificadoProfesional", EncodableMap{{"locale", "es"}}, linked, true,
       RESULT(NativeBridgeService::vincularCertificadoProfesional("es"))},
      {"clearOAuthSession", bridge, "clearOAuthSession", {}, true, EncodableMap{},
       RESULT(NativeBridgeService::clearOAuthSession())},
      {"showSessionExpiredToast", bridge, "showSessionExpiredToast", {}, false, "no",
       RESULT(NativeBridgeService::showSessionExpiredToast())},
      {"setWindowHeight", bridge, "setWindowHeight", EncodableMap{{"showBanner", true}}, true, "x",
       DONE(WindowService::setWindowHeight(true))},
      {"setWindowSize", bridge, "setWindowSize", EncodableMap{{"width", 550.0}, {"height", 900.0}}, true, "x",
       DONE(WindowService::setWindowSize())},
      {"obtenerCiudadano", auth, "obtenerCertificadoCiudadano", {}, certificate, "text",
       RESULT(authenticator_.obtenerCertificadoCiudadano())},
      {"obtenerProfesional", auth, "obtenerCertificadoProfesional", {}, certificate, "text",
       RESULT(authenticator_.obtenerCertificadoProfesional())},
      {"desactivar", auth, "desactivarCertificado", profesional, true, "x",
       DONE(authenticator_.desactivarCertificado(TipoCertificado::PROFESIONAL))},
      {"desvincular", auth, "desvincularCertificado", EncodableMap{{"tipoCertificado", "CIUDADANO"}}, true, "x",
       DONE(authenticator_.desvincularCertificado(TipoCertificado::CIUDADANO))},
  };
  // Shared beginnings of the expected texts for not-implemented answers and for answers of the
  // wrong type.
  const std::string ni = "NotImplementedError: no implementation found for method ";
  const std::string format = "FormatError: the answer to ";
  // The table shows each client's own way with failures: the boolean calls print and return false,
  // checkKspStatus returns an error status map, the vincular calls throw, the window calls only
  // print, obtenerCiudadano returns null, and obtenerProfesional and the two certificate changes
  // throw for some answers.
  struct Case {
    std::string operation;
    Answer answer;
    std::string outcome;  // the result, or "thrown: " + the error's text
    std::string printed;  // the one line printed, or empty
  } cases[] = {
      {"setEnvironment", kSuccess, "true", ""},
      {"setEnvironment", kWrongKind, "false", "Unexpected error: " + format + "setEnvironment is not a boolean"},
      {"setEnvironment", kChannelError, "false", "Set environment failed: E_TEST - falló"},
      {"setEnvironment", kNotImplemented, "false", "Unexpected error: " + ni + "setEnvironment"},
      {"setWindowTitle", kSuccess, "true", ""},
      {"setWindowTitle", kWrongKind, "false",
       "Unexpected error setting window title: " + format + "setWindowTitle is not a boolean"},
      {"setWindowTitle", kChannelError, "false", "Error setting window title: falló"},
      {"setWindowTitle", kNotImplemented, "false", "Unexpected error setting window title: " + ni + "setWindowTitle"},
      {"setNativeLocale", kSuccess, "true", ""},
      {"setNativeLocale", kWrongKind, "false",
       "Unexpected error setting native locale: " + format + "setLocale is not a boolean"},
      {"setNativeLocale", kChannelError, "false", "Error setting native locale: falló"},
      {"setNativeLocale", kNotImplemented, "false", "Unexpected error setting native locale: " + ni + "setLocale"},
      {"checkKspStatus", kSuccess, "{functional: true, message: ok, registered: true, status: ready}", ""},
      {"checkKspStatus", kWrongKind, "null", ""},
      {"checkKspStatus", kChannelError,
       "{functional: false, message: Error al verificar el estado: falló, registered: false, status: error}",
       "KSP status check failed: E_TEST - falló"},
      {"checkKspStatus", kNotImplemented,
       "{functional: false, message: Error inesperado: " + ni + "checkKspStatus, registered: false, status: error}",
       "Unexpected error: " + ni + "checkKspStatus"},
      {"vincularCiudadano", kSuccess, "{installed: 1, success: true}", ""},
      {"vincularCiudadano", kWrongKind, "null", ""},
      {"vincularCiudadano", kChannelError, "thrown: Vinculación ciudadano failed: falló", ""},
      {"vincularCiudadano", kNotImplemented, "thrown: Unexpected error: " + ni + "vincularCertificadoCiudadano", ""},
      {"vincularProfesional", kSuccess, "{installed: 1, success: true}", ""},
      {"vincularProfesional", kChannelError, "thrown: Vinculación profesional failed: falló", ""},
      {"vincularProfesional", kNotImplemented, "thrown: Unexpected error: " + ni + "vincularCertificadoProfesional",
       ""},
      {"clearOAuthSession", kSuccess, "true", ""},
      {"clearOAuthSession", kWrongKind, "false",
       "Unexpected error clearing OAuth session: " + format + "clearOAuthSession is not a boolean"},
      {"clearOAuthSession", kChannelError, "false", "Error clearing OAuth session: falló"},
      {"clearOAuthSession", kNotImplemented, "false", "Unexpected error clearing OAuth session: " + ni + "clearOAuthSession"},
      {"showSessionExpiredToast", kSuccess, "false", ""},
      {"showSessionExpiredToast", kChannelError, "false", "Error showing session expired toast: falló"},
      {"showSessionExpiredToast", kNotImplemented, "false",
       "Unexpected error showing session expired toast: " + ni + "showSessionExpiredToast"},
      {"setWindowHeight", kSuccess, "done", ""},
      {"setWindowHeight", kWrongKind, "done", ""},
      {"setWindowHeight", kChannelError, "done", "Error al ajustar altura de ventana: ChannelError: E_TEST: falló"},
      {"setWindowHeight", kNotImplemented, "done", "Error al ajustar altura de ventana: " + ni + "setWindowHeight"},
      {"setWindowSize", kSuccess, "done", ""},
      {"setWindowSize", kChannelError, "done", "Error al ajustar tamaño de ventana: ChannelError: E_TEST: falló"},
      {"setWindowSize", kNotImplemented, "done", "Error al ajustar tamaño de ventana: " + ni + "setWindowSize"},
      {"obtenerCiudadano", kSuccess, "Ane|1H||true", ""},
      {"obtenerCiudadano", kWrongKind, "null",
       "Error inesperado obteniendo certificado ciudadano: FormatError: certificate answer is not a map"},
      {"obtenerCiudadano", kChannelError, "null", "Error obteniendo certificado ciudadano: falló"},
      {"obtenerCiudadano", kNotImplemented, "null",
       "Error inesperado obteniendo certificado ciudadano: " + ni + "obtenerCertificadoCiudadano"},
      {"obtenerProfesional", kSuccess, "Ane|1H||true", ""},
      {"obtenerProfesional", kWrongKind, "thrown: certificate answer is not a map", ""},
      {"obtenerProfesional", kChannelError, "null", "Error obteniendo certificado profesional: falló"},
      {"obtenerProfesional", kNotImplemented,
       "thrown: no implementation found for method obtenerCertificadoProfesional", ""},
      {"desactivar", kSuccess, "done", ""},
      {"desactivar", kChannelError, "thrown: E_TEST: falló", "Error al desactivar el certificado: falló"},
      {"desactivar", kNotImplemented, "thrown: no implementation found for method desactivarCertificado", ""},
      {"desvincular", kSuccess, "done", ""},
      {"desvincular", kChannelError, "thrown: E_TEST: falló", "Error al desvincular el certificado: falló"},
      {"desvincular", kNotImplemented, "thrown: no implementation found for method desvincularCertificado", ""},
  };
  for (const auto& c : cases) {
    // Dereferenced without a check, so every case must name an operation present in the table.
    const auto& op = *std::find_if(std::begin(operations), std::end(operations),
                                   [&c](const Operation& o) { return o.name == c.operation; });
    // The answer is shown by its enum number in the trace, 0 for kSuccess up to 3 for
    // kNotImplemented.
    SCOPED_TRACE(c.operation + " answer " + std::to_string(c.answer));
    // A new program per case, so an answer scripted for an earlier case cannot answer this one and
    // received() holds only this call.
    program_ = std::make_shared<test::ScriptedProgram>();
    ProgramChannels::attach(program_);
    switch (c.answer) {
      case kSuccess: program_->Answer(op.method, MethodResponse::Success(op.success)); break;
      case kWrongKind: program_->Answer(op.method, MethodResponse::Success(op.wrong_kind)); break;
      case kChannelError: program_->Answer(op.method, MethodResponse::Error("E_TEST", "falló")); break;
      // Nothing scripted: the program gives its not-implemented answer.
      case kNotImplemented: break;
    }
    // Created inside the loop so that it holds only this case's output.
    kelvaro::test::DebugOutputCapture output;
    EXPECT_EQ(Outcome(op.run), c.outcome);
    // At most one line is printed, ending with a newline; a case with an empty printed text must
    // print nothing at all.
    EXPECT_EQ(output.All(), c.printed.empty() ? "" : c.printed + "\n");
    // Whatever the answer, exactly one call goes out, on the right channel, with the right method
    // and the exact argument.
    ASSERT_EQ(program_->received().size(), 1u);
    EXPECT_EQ(program_->received()[0].channel, op.channel);
    EXPECT_EQ(program_->received()[0].method, op.method);
    EXPECT_EQ(program_->received()[0].argument, op.argument);
  }
}

TEST_F(ChannelClientsTest, SetEnvironmentRefusesOtherValuesBeforeSending) {
  // Only the exact lowercase "desa" and "prod" are accepted, so an upper-case, mixed-case, other
  // or empty value is refused.
  for (const char* value : {"PROD", "Desa", "test", ""}) {
    SCOPED_TRACE(value);
    EXPECT_EQ(Outcome(RESULT(NativeBridgeService::setEnvironment(value))),
              "thrown: Environment must be \"desa\" or \"prod\"");
  }
  // Each refusal happens before anything is sent.
  EXPECT_TRUE(program_->received().empty());
  // Scripted only now, so the accepted value is shown to reach the program and return its answer.
  program_->Answer("setEnvironment", MethodResponse::Success(true));
  EXPECT_EQ(Outcome(RESULT(NativeBridgeService::setEnvironment("desa"))), "true");
}

TEST_F(ChannelClientsTest, CertificateAnswers) {
  const EncodableMap full{{"nombre", "Íñigo"}, {"dni", ""}, {"organizacion", ""}};
  // Builds a copy of the full answer with one entry replaced or added.
  auto with = [full](const char* key, EncodableValue value) {
    EncodableMap map = full;
    map[key] = std::move(value);
    return EncodableValue(map);
  };
  EncodableMap no_nombre = full;
  // An answer lacking "nombre", for the case where the two calls differ.
  no_nombre.erase("nombre");
  // Each case answers both methods alike; the two clients agree except on a missing or non-text
  // field, where ciudadano gives null and profesional throws. sesionActiva is true only for
  // boolean true or the text "true", and false when absent.
  struct Case {
    const char* what;
    EncodableValue answer;
    std::string ciudadano;
    std::string profesional;
  } cases[] = {
      {"null", EncodableValue(), "null", "null"},
      {"false: nothing stored", false, "null", "null"},
      {"empty map", EncodableMap{}, "null", "null"},
      {"sesionActiva true", with("sesionActiva", true), "Íñigo|||true", "Íñigo|||true"},
      {"sesionActiva the text true", with("sesionActiva", "true"), "Íñigo|||true", "Íñigo|||true"},
      {"sesionActiva another text", with("sesionActiva", "yes"), "Íñigo|||false", "Íñigo|||false"},
      {"sesionActiva false", with("sesionActiva", false), "Íñigo|||false", "Íñigo|||false"},
      {"sesionActiva absent", full, "Íñigo|||false", "Íñigo|||false"},
      {"without nombre", no_nombre, "null", "thrown: certificate answer: \"nombre\" is missing or not text"},
      {"dni not text", with("dni", 5), "null", "thrown: certificate answer: \"dni\" is missing or not text"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Scripted again on each pass, so each case's answer replaces the one before.
    program_->Answer("obtenerCertificadoCiudadano", MethodResponse::Success(c.answer));
    program_->Answer("obtenerCertificadoProfesional", MethodResponse::Success(c.answer));
    EXPECT_EQ(Outcome(RESULT(authenticator_.obtenerCertificadoCiudadano())), c.ciudadano);
    EXPECT_EQ(Outcome(RESULT(authenticator_.obtenerCertificadoProfesional())), c.profesional);
  }
  const Certificado c{"Ane", "1H", "Org", true};
  // copyWith replaces dni and organizacion and keeps nombre and sesionActiva.
  EXPECT_EQ(c.copyWith("2J", "Otra"), (Certificado{"Ane", "2J", "Otra", true}));
}

TEST_F(ChannelClientsTest, PlatformInstanceIsReplaceableOnlyWithTheToken) {
  // A platform whose answers never touch the program, to show that the authenticator goes through
  // the installed instance.
  class Fake : public VeltraQsnWebAuthenticatorPlatform {
   public:
    explicit Fake(const Token& token) : VeltraQsnWebAuthenticatorPlatform(token) {}
    Task<std::optional<Certificado>> obtenerCertificadoCiudadano() override {
      return Completed(std::optional<Certificado>(Certificado{"Fake", "", "", false}));
    }
    Task<std::optional<Certificado>> obtenerCertificadoProfesional() override {
      return Completed(std::optional<Certificado>());
    }
    Task<void> desactivarCertificado(TipoCertificado) override { return Completed(); }
    Task<void> desvincularCertificado(TipoCertificado) override { return Completed(); }
  };
  // A token built here rather than obtained from token(), which setInstance must refuse.
  const VeltraQsnWebAuthenticatorPlatform::Token own;
  // Installing with the wrong token throws UiError.
  EXPECT_THROW(VeltraQsnWebAuthenticatorPlatform::setInstance(std::make_shared<Fake>(own)), UiError);
  VeltraQsnWebAuthenticatorPlatform::setInstance(std::make_shared<Fake>(VeltraQsnWebAuthenticatorPlatform::token()));
  EXPECT_EQ(Outcome(RESULT(authenticator_.obtenerCertificadoCiudadano())), "Fake|||false");
  // The fake answered, so no call reached the program.
  EXPECT_TRUE(program_->received().empty());
  // Puts back the channel-based implementation, since the installed instance outlives this test.
  VeltraQsnWebAuthenticatorPlatform::setInstance(std::make_shared<MethodChannelVeltraQsnWebAuthenticator>());
}

}  // namespace
}  // namespace kelvaro::ui
