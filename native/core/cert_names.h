#pragma once
// The name texts that the parser and the store manager read from a certificate context.

#include <windows.h>
#include <wincrypt.h>

#include <string>

namespace kelvaro {

// CertGetNameStringW with CERT_NAME_SIMPLE_DISPLAY_TYPE: the subject's (or, with issuer set,
// the issuer's) display name as UTF-8; empty when Windows has none.
std::string CertSimpleDisplayName(PCCERT_CONTEXT context, bool issuer);

// CertNameToStrW with CERT_X500_NAME_STR and no further flags, as UTF-8; empty on failure.
std::string CertX500Name(const CERT_NAME_BLOB& name);

}  // namespace kelvaro
