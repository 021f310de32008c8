/*
 * Routes the screens' certificate operations through a replaceable platform instance, whose
 * default turns each one into a call on the program's authenticator channel. The facade looks the
 * instance up on every call, and setInstance swaps it after checking the token. The default
 * implementation turns failures into prints, nulls or rethrows, depending on the operation.
 */
#include "services/veltra_qsn_web_authenticator.h"

#include "runtime/channel_call.h"
#include "runtime/diagnostic_print.h"
#include "runtime/errors.h"
#include "services/program_channels.h"

namespace kelvaro::ui {
namespace {

// This is filled lazily by instance() or by setInstance, and shared by every facade call.
std::shared_ptr<VeltraQsnWebAuthenticatorPlatform> g_instance;

Task<engine::EncodableValue> Invoke(std::string method, engine::EncodableValue argument = {}) {
  return InvokeMethod(ProgramChannels::authenticator(), method, std::move(argument));
}

// A program error is printed and thrown on; any other failure is thrown as it is.
Task<void> CallForTipo(std::string method, TipoCertificado tipo, std::string channel_error_line) {
  // Built apart from the await: the compiler cannot keep a braced list alive across one.
  engine::EncodableValue argument = engine::EncodableMap{{"tipoCertificado", name(tipo)}};
  // The failure is kept and handled after the try. A program error (kind kChannel) has the line
  // prefix plus the channel's message printed before the same exception is rethrown; other kinds
  // are rethrown without printing.
  std::exception_ptr failure;
  try {
    co_await Invoke(method, std::move(argument));
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) co_return;
  if (const UiError e = AsUiError(failure); e.kind() == ErrorKind::kChannel) Print(channel_error_line + e.channel_message());
  std::rethrow_exception(failure);
}

}  // namespace

const VeltraQsnWebAuthenticatorPlatform::Token& VeltraQsnWebAuthenticatorPlatform::token() {
  // The address of this object is the token: derived classes pass a reference to it to the
  // constructor.
  static const Token kToken;
  return kToken;
}

VeltraQsnWebAuthenticatorPlatform& VeltraQsnWebAuthenticatorPlatform::instance() {
  if (!g_instance) g_instance = std::make_shared<MethodChannelVeltraQsnWebAuthenticator>();
  return *g_instance;
}

void VeltraQsnWebAuthenticatorPlatform::setInstance(std::shared_ptr<VeltraQsnWebAuthenticatorPlatform> instance) {
  // The check compares addresses, so an instance built with any other Token object, even one of
  // the same type, is refused; a null instance is refused before it is read.
  if (!instance || instance->token_ != &token()) {
    throw UiError::Argument("the authenticator instance was not made with the platform interface's token");
  }
  g_instance = std::move(instance);
}

Task<std::optional<Certificado>> MethodChannelVeltraQsnWebAuthenticator::obtenerCertificadoCiudadano() {
  std::exception_ptr failure;
  try {
    // FromAnswer runs inside the try, so an answer it cannot read also ends up in the catch below.
    co_return Certificado::FromAnswer(co_await Invoke("obtenerCertificadoCiudadano"));
  } catch (...) {
    failure = std::current_exception();
  }
  // Every failure ends in a print and null: channel errors print their message, and other errors
  // print the whole error text.
  const UiError e = AsUiError(failure);
  if (e.kind() == ErrorKind::kChannel) {
    Print("Error obteniendo certificado ciudadano: " + e.channel_message());
  } else {
    Print("Error inesperado obteniendo certificado ciudadano: " + e.ToString());
  }
  co_return std::nullopt;
}

Task<std::optional<Certificado>> MethodChannelVeltraQsnWebAuthenticator::obtenerCertificadoProfesional() {
  std::exception_ptr failure;
  try {
    co_return Certificado::FromAnswer(co_await Invoke("obtenerCertificadoProfesional"));
  } catch (...) {
    failure = std::current_exception();
  }
  // Only the program's error is answered here; a certificate answer that cannot be read is the
  // caller's to see.
  if (const UiError e = AsUiError(failure); e.kind() == ErrorKind::kChannel) {
    Print("Error obteniendo certificado profesional: " + e.channel_message());
    co_return std::nullopt;
  }
  std::rethrow_exception(failure);
}

Task<void> MethodChannelVeltraQsnWebAuthenticator::desactivarCertificado(TipoCertificado tipo) {
  return CallForTipo("desactivarCertificado", tipo, "Error al desactivar el certificado: ");
}

Task<void> MethodChannelVeltraQsnWebAuthenticator::desvincularCertificado(TipoCertificado tipo) {
  return CallForTipo("desvincularCertificado", tipo, "Error al desvincular el certificado: ");
}

Task<std::optional<Certificado>> VeltraQsnWebAuthenticator::obtenerCertificadoCiudadano() {
  // The instance is looked up at each call, so one installed with setInstance serves the next
  // call.
  return VeltraQsnWebAuthenticatorPlatform::instance().obtenerCertificadoCiudadano();
}
Task<std::optional<Certificado>> VeltraQsnWebAuthenticator::obtenerCertificadoProfesional() {
  return VeltraQsnWebAuthenticatorPlatform::instance().obtenerCertificadoProfesional();
}
Task<void> VeltraQsnWebAuthenticator::desactivarCertificado(TipoCertificado tipo) {
  return VeltraQsnWebAuthenticatorPlatform::instance().desactivarCertificado(tipo);
}
Task<void> VeltraQsnWebAuthenticator::desvincularCertificado(TipoCertificado tipo) {
  return VeltraQsnWebAuthenticatorPlatform::instance().desvincularCertificado(tipo);
}

}  // namespace kelvaro::ui
