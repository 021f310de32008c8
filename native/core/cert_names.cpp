#include "core/cert_names.h"

#include <vector>

#include "core/encoding.h"

namespace kelvaro {
namespace {

constexpr DWORD kEncoding = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;

// Both calls answer the size with the terminating zero: 0 or 1 means there is no text.
std::string FromSizedBuffer(std::vector<wchar_t>& buffer, DWORD written) {
  if (written <= 1 || written > buffer.size()) return {};
  return WideToUtf8(std::wstring_view(buffer.data(), written - 1));
}

}  // namespace

std::string CertSimpleDisplayName(PCCERT_CONTEXT context, bool issuer) {
  const DWORD flags = issuer ? CERT_NAME_ISSUER_FLAG : 0;
  const DWORD size = CertGetNameStringW(context, CERT_NAME_SIMPLE_DISPLAY_TYPE, flags, nullptr,
                                        nullptr, 0);
  if (size <= 1) return {};
  std::vector<wchar_t> buffer(size);
  const DWORD written = CertGetNameStringW(context, CERT_NAME_SIMPLE_DISPLAY_TYPE, flags, nullptr,
                                           buffer.data(), size);
  return FromSizedBuffer(buffer, written);
}

std::string CertX500Name(const CERT_NAME_BLOB& name) {
  CERT_NAME_BLOB blob = name;  // the API takes a non-const pointer but does not write
  const DWORD size = CertNameToStrW(kEncoding, &blob, CERT_X500_NAME_STR, nullptr, 0);
  if (size <= 1) return {};
  std::vector<wchar_t> buffer(size);
  const DWORD written = CertNameToStrW(kEncoding, &blob, CERT_X500_NAME_STR, buffer.data(), size);
  return FromSizedBuffer(buffer, written);
}

}  // namespace kelvaro
