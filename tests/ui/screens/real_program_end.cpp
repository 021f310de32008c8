/*
 * Routes the model's certificate, deactivation, unlinking and OAuth-clearing calls to the real
 * authenticator and native bridge handlers, both built on the one host, so tests drive the
 * program's own handlers through the scripted end.
 */
#include "screens/real_program_end.h"

#include <optional>

#include "engine/method_result.h"
#include "host/authenticator_handler.h"
#include "host/native_bridge_handler.h"

namespace kelvaro::ui::test {
namespace {

using engine::EncodableValue;
using engine::MethodResponse;

// These operations answer before they return, as the program answers them on its main thread.
ScriptedProgram::Responder Through(std::shared_ptr<channels::MethodDispatcher> dispatcher, std::string method) {
  // The responder holds its own reference to the dispatcher, so the dispatcher stays alive as long
  // as the model keeps the responder.
  return [dispatcher, method](const EncodableValue& argument) {
    std::optional<MethodResponse> answer;
    dispatcher->Dispatch(engine::MethodCall{method, argument},
                         std::make_unique<engine::MethodResult>([&answer](const MethodResponse& r) { answer = r; }));
    // A handler that replies only later leaves the answer empty here, so the caller gets a TEST
    // error naming the method.
    if (!answer) answer = MethodResponse::Error("TEST", method + " was not answered at once");
    return answer;
  };
}

}  // namespace

RealProgramEnd::RealProgramEnd()
    : authenticator_(std::make_shared<channels::MethodDispatcher>(MakeAuthenticatorHandler(host_))),
      bridge_(std::make_shared<channels::MethodDispatcher>(MakeNativeBridgeHandler(host_))) {}

void RealProgramEnd::Serve(ProgramModel& model) {
  for (const char* method :
       {"obtenerCertificadoCiudadano", "obtenerCertificadoProfesional", "desactivarCertificado", "desvincularCertificado"}) {
    // Each method keeps its name on the authenticator channel.
    model.end->Respond(method, Through(authenticator_, method));
  }
  model.end->Respond("clearOAuthSession", Through(bridge_, "clearOAuthSession"));
}

}  // namespace kelvaro::ui::test
