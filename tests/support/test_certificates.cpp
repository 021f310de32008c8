/*
 * Finds test certificates through certs/manifest.json in the test data folder. Each name maps to
 * an entry whose fields name the DER file and the key file and give the thumbprint. The manifest
 * is read and parsed again on every lookup.
 */
#include "support/test_certificates.h"

#include <nlohmann/json.hpp>

#include "support/test_env.h"

namespace kelvaro::test {
namespace {

nlohmann::json Manifest() {
  const std::string text = ReadFileBytes(TestDataPath("certs/manifest.json"));
  // Parses without exceptions. A missing file, bad JSON or a non-object becomes an empty object,
  // so every lookup then gives empty.
  nlohmann::json manifest = nlohmann::json::parse(text, nullptr, false);
  return manifest.is_object() ? manifest : nlohmann::json::object();
}

std::string ManifestText(const std::string& name, const char* field) {
  const nlohmann::json manifest = Manifest();
  const auto entry = manifest.find(name);
  if (entry == manifest.end() || !entry->contains(field)) return {};
  return (*entry)[field].get<std::string>();
}

}  // namespace

std::wstring TestDataPath(const std::string& relative) {
  return WindowsPathOfUnix(EnvVar("KELVARO_TEST_DATA") + "/" + relative);
}

Bytes TestCertificateDer(const std::string& name) {
  const std::string file = ManifestText(name, "der");
  if (file.empty()) return {};
  const std::string content = ReadFileBytes(TestDataPath("certs/" + file));
  return Bytes(content.begin(), content.end());
}

std::string TestCertificateSha1(const std::string& name) { return ManifestText(name, "sha1"); }

std::wstring TestCertificateKeyPath(const std::string& name) {
  return TestDataPath("certs/" + ManifestText(name, "key"));
}

}  // namespace kelvaro::test
