#pragma once
// The holder certificates that the suite's set-up step makes for every test run
// (tests/fixtures/user_certs.py, in $KELVARO_TEST_DATA/certs). Names: "holder", "no_cn",
// "store_a" ... "store_e"; each test executable should keep to names no other one uses, since
// the certificate store and the thumbprint mappings are shared by the whole prefix.

#include <string>

#include "core/encoding.h"

namespace kelvaro::test {

// Windows path of a file of the test data folder ($KELVARO_TEST_DATA is a Unix path).
std::wstring TestDataPath(const std::string& relative);
// The DER encoding of a test certificate; empty when it is missing.
Bytes TestCertificateDer(const std::string& name);
// Its SHA-1 thumbprint as the fixture computed it (40 upper-case hex digits).
std::string TestCertificateSha1(const std::string& name);
// Windows path of its private key (PKCS#8 PEM), for services that sign as the holder.
std::wstring TestCertificateKeyPath(const std::string& name);

}  // namespace kelvaro::test
