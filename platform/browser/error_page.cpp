#include "browser/error_page.h"

#include "core/encoding.h"

namespace kelvaro::browser {
namespace {

const char* Reason(WebErrorStatus status) {
  switch (status) {
    case WebErrorStatus::kCertificateNameMismatch: return "el certificado del servidor no corresponde a su nombre";
    case WebErrorStatus::kCertificateExpired: return "el certificado del servidor ha caducado";
    case WebErrorStatus::kClientCertificateInvalid: return "el certificado de cliente no es válido";
    case WebErrorStatus::kCertificateRevoked: return "el certificado del servidor ha sido revocado";
    case WebErrorStatus::kCertificateInvalid: return "el certificado del servidor no es de confianza";
    case WebErrorStatus::kServerUnreachable: return "no se puede llegar al servidor";
    case WebErrorStatus::kTimeout: return "el servidor ha tardado demasiado en responder";
    // Also a server that closes the connection without answering at all.
    case WebErrorStatus::kInvalidServerResponse: return "el servidor no ha enviado una respuesta válida";
    case WebErrorStatus::kConnectionAborted: return "se ha interrumpido la conexión";
    case WebErrorStatus::kConnectionReset: return "se ha restablecido la conexión";
    case WebErrorStatus::kDisconnected: return "se ha perdido la conexión a Internet";
    case WebErrorStatus::kCannotConnect: return "no se puede conectar con el servidor";
    case WebErrorStatus::kHostNameNotResolved: return "no se encuentra el nombre del servidor";
    case WebErrorStatus::kOperationCanceled: return "se ha cancelado la navegación";
    case WebErrorStatus::kRedirectFailed: return "la página redirige demasiadas veces o a una dirección no válida";
    case WebErrorStatus::kUnexpectedError: return "no se puede abrir esta dirección";
    case WebErrorStatus::kAuthenticationRequired: return "el servidor pide identificarse";
    case WebErrorStatus::kProxyAuthenticationRequired: return "el servidor proxy pide identificarse";
    case WebErrorStatus::kUnknown: break;
  }
  return "error desconocido";
}

}  // namespace

std::string ErrorPageHtml(const Url& address, WebErrorStatus status) {
  std::string host = address.host;
  if (address.explicit_port) host += ":" + std::to_string(address.port);
  if (host.empty()) host = address.scheme + ":";  // an address without a host names its scheme
  return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>No se puede acceder a esta página</title>"
         "</head><body><h1>No se puede acceder a esta página</h1><p>No se ha podido cargar la dirección</p><p>" +
         HtmlEscape(host) + "</p><p>Motivo: " + Reason(status) + " (error " +
         std::to_string(static_cast<int>(status)) + ").</p></body></html>";
}

}  // namespace kelvaro::browser
