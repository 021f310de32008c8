/*
 * Builds the HTML page shown in place of a page that failed to load, from an ErrorPageContent.
 * Reason turns the detail, or failing that the status, into a phrase; Advice picks what to suggest
 * from the retry kind and the status; HostShown cuts the address down to host and port.
 * ErrorPageHtml joins these, escaping only the host, and adds the retry button unless the retry
 * kind is kNone.
 */
#include "browser/error_page.h"

#include "browser/referrer_policy.h"
#include "core/encoding.h"

namespace kelvaro::browser {
namespace {

// The detail is checked before the status, so a cut-short answer reports the cut whatever status
// came with it; kNone falls through to the status switch, and kUnknown ends at the generic phrase
// below.
const char* Reason(WebErrorStatus status, ErrorDetail detail) {
  switch (detail) {
    case ErrorDetail::kCutShort: return "la respuesta del servidor ha llegado incompleta";
    case ErrorDetail::kOverBound: return "la página es demasiado grande para mostrarla";
    case ErrorDetail::kInvalidAddress: return "la dirección a la que envía el formulario no es válida";
    case ErrorDetail::kNone: break;
  }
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
  return "se ha producido un error inesperado";
}

// What the person can do about it.
const char* Advice(const ErrorPageContent& content) {
  // The retry kind decides first; only for kAddress does the status choose the advice.
  if (content.retry == ErrorRetry::kNone) return "Esta dirección no se puede abrir en esta ventana.";
  if (content.retry == ErrorRetry::kFormPage) {
    return "Al volver a intentarlo se carga de nuevo la página del formulario; el formulario no se envía otra vez "
           "hasta que lo envíes tú.";
  }
  // Failures of reaching the network or the server ask the person to check the connection; for
  // example kTimeout does, while kCertificateExpired only asks to try again in a moment.
  switch (content.status) {
    case WebErrorStatus::kServerUnreachable:
    case WebErrorStatus::kTimeout:
    case WebErrorStatus::kConnectionAborted:
    case WebErrorStatus::kConnectionReset:
    case WebErrorStatus::kDisconnected:
    case WebErrorStatus::kCannotConnect:
    case WebErrorStatus::kHostNameNotResolved:
      return "Comprueba la conexión a Internet y vuelve a intentarlo.";
    default:
      return "Vuelve a intentarlo dentro de un momento.";
  }
}

// host[:port] as the address's origin has them (the port only when it is not the scheme's
// default); the scheme alone for an address without a host.
std::string HostShown(const Url& address) {
  // An address that is not IsHttp shows just its scheme and a colon, since it has no host to name.
  if (!address.IsHttp()) return address.scheme + ":";
  const std::string origin = SerializeOrigin(address);
  const size_t authority = origin.find("://");
  return authority == std::string::npos ? origin : origin.substr(authority + 3);
}

}  // namespace

std::string ErrorPageHtml(const ErrorPageContent& content) {
  std::string html =
      "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>No se puede acceder a esta página</title>"
      "</head><body><h1>No se puede acceder a esta página</h1>";
  // Without an address, the page has no paragraph naming a host.
  if (content.address) {
    html += "<p>No se ha podido cargar la dirección</p><p>" + HtmlEscape(HostShown(*content.address)) + "</p>";
  }
  // Reason and Advice return fixed literals, so only the host needs escaping.
  html += std::string("<p>Motivo: ") + Reason(content.status, content.detail) + ".</p><p>" + Advice(content) + "</p>";
  if (content.retry != ErrorRetry::kNone) {
    // The button has autofocus, so Enter retries at once; the form has no fields, so nothing the
    // person typed is sent with it.
    html += std::string("<form method=\"get\"><button type=\"submit\" autofocus>") + kRetryButton + "</button></form>";
  }
  return html + "</body></html>";
}

}  // namespace kelvaro::browser
