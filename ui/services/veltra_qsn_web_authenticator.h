#pragma once
// The authenticator channel: the facade the screens call, the replaceable platform interface
// behind it, and the default implementation on "veltra_qsn_web_authenticator".
//
// A replacement (a test's, another platform's) derives from VeltraQsnWebAuthenticatorPlatform,
// passing the interface's token to its constructor, and is installed with setInstance, which
// refuses an instance made without that token.

#include <memory>
#include <optional>

#include "models/certificado.h"
#include "models/tipo_certificado.h"
#include "runtime/task.h"

namespace kelvaro::ui {

class VeltraQsnWebAuthenticatorPlatform {
 public:
  // What a derived class passes to the constructor.
  struct Token {};
  static const Token& token();

  virtual ~VeltraQsnWebAuthenticatorPlatform() = default;

  // The current instance (the method-channel implementation unless replaced).
  static VeltraQsnWebAuthenticatorPlatform& instance();
  // Throws UiError (kArgument) for an instance made without the interface's token, or null.
  static void setInstance(std::shared_ptr<VeltraQsnWebAuthenticatorPlatform> instance);

  virtual Task<std::optional<Certificado>> obtenerCertificadoCiudadano() = 0;
  virtual Task<std::optional<Certificado>> obtenerCertificadoProfesional() = 0;
  virtual Task<void> desactivarCertificado(TipoCertificado tipo) = 0;
  virtual Task<void> desvincularCertificado(TipoCertificado tipo) = 0;

 protected:
  explicit VeltraQsnWebAuthenticatorPlatform(const Token& token) : token_(&token) {}

 private:
  const Token* token_;
};

class MethodChannelVeltraQsnWebAuthenticator final : public VeltraQsnWebAuthenticatorPlatform {
 public:
  MethodChannelVeltraQsnWebAuthenticator() : VeltraQsnWebAuthenticatorPlatform(token()) {}

  // Null for no certificate; a program error or an unreadable answer prints and gives null.
  Task<std::optional<Certificado>> obtenerCertificadoCiudadano() override;
  // Null for no certificate; a program error prints and gives null; any other failure throws.
  Task<std::optional<Certificado>> obtenerCertificadoProfesional() override;
  // A program error is printed and thrown on; any other failure thrown as it is.
  Task<void> desactivarCertificado(TipoCertificado tipo) override;
  Task<void> desvincularCertificado(TipoCertificado tipo) override;
};

// What the screens create and call: every call goes to the platform's current instance.
class VeltraQsnWebAuthenticator {
 public:
  Task<std::optional<Certificado>> obtenerCertificadoCiudadano();
  Task<std::optional<Certificado>> obtenerCertificadoProfesional();
  Task<void> desactivarCertificado(TipoCertificado tipo);
  Task<void> desvincularCertificado(TipoCertificado tipo);
};

}  // namespace kelvaro::ui
