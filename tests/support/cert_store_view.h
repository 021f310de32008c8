#pragma once
// What a second process sees of the current user's "MY" store and of the thumbprint mappings
// (tests/support/cert_store_probe.cpp). Tests of everything that writes the store check their
// changes through this, since a writer's own view can hold what never reached the store.

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace kelvaro::test {

// For each thumbprint (40 upper-case hex digits) an object {"copies", "friendly_name",
// "description", "key_spec", "key_prov_info" {"container", "provider", "prov_type", "flags",
// "params", "key_spec"}, "sign_identity_mapping", "user_type_mapping"} (null where absent), and
// under "own" the thumbprints of all certificates whose friendly name starts with "Veltra - ".
// A probe that could not run or could not read all of it fails the calling test with a message of
// its own ("The certificate store probe failed ...") and gives an empty object.
nlohmann::json ProbeCertStore(const std::vector<std::string>& thumbprints);

}  // namespace kelvaro::test
