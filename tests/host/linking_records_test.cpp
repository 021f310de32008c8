// Which identities each profile keeps, and the exact bytes in which a linking stores the user's
// data (the readers of the stored entries rely on them).
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/secure_storage.h"
#include "host/identity_filters.h"
#include "host/linking_records.h"

namespace kelvaro {
namespace {

// Builds an enabled identity with an empty self address, so each case below varies only its id and
// its labels.
SignIdentity Identity(std::string id, std::vector<std::string> labels) {
  return SignIdentity{.id = std::move(id), .self = "", .labels = std::move(labels), .status = "enabled"};
}

// Reduces identities to their ids in order, so a single EXPECT_EQ checks both which identities
// were kept and the order they kept.
std::vector<std::string> Ids(const std::vector<SignIdentity>& identities) {
  std::vector<std::string> ids;
  for (const auto& identity : identities) ids.push_back(identity.id);
  return ids;
}

TEST(IdentityFilterTest, CitizenKeepsIdentitiesWithADroviLabelOnce) {
  // "drovi" in any letter case anywhere inside a label keeps an identity, as in "xDrOvIx"; "drov"
  // and "DROV I" do not match; "twice" matches in two labels yet must appear once; no labels, or
  // only a CIF label, drops the identity; non-ASCII bytes before "DROVI" do not stop the match.
  const std::vector<SignIdentity> identities = {
      Identity("upper", {"DROVI Ciudadano"}), Identity("lower", {"firma", "drovi"}),
      Identity("short", {"drov", "DROV I"}),  Identity("twice", {"drovi", "xDrOvIx"}),
      Identity("none", {}),                   Identity("accented", {"\xC3\x91" "DROVI"}),
      Identity("cif", {"CIF: B12345678"}),
  };
  EXPECT_EQ(Ids(FilterCitizenIdentities(identities)), (std::vector<std::string>{"upper", "lower", "twice", "accented"}));
}

TEST(IdentityFilterTest, ProfessionalKeepsIdentitiesWhoseFirstCifLabelNamesTheTaxCode) {
  // Each case runs one identity through the filter against the given tax code. The cases show the
  // rule: the "CIF:" prefix matches in any case and anywhere in a label; the text after it is
  // trimmed of spaces and tabs and upper-cased; the tax code is upper-cased but not trimmed; the
  // comparison is exact, so "B12345" does not match "b1234"; an empty tax code keeps nothing.
  struct Case {
    const char* what;
    std::string cif;
    std::vector<std::string> labels;
    bool kept;
    std::optional<std::string> found;  // what the first "CIF:" label said; none without one
  } const cases[] = {
      {"spaces and a tab, both lower case", "b1234", {"cif:  B1234\t"}, true, "B1234"},
      {"tabs at both ends", "B1234", {"Rep", "CIF:\tB1234\t"}, true, "B1234"},
      {"a longer tax code", "b1234", {"CIF:B12345"}, false, "B12345"},
      {"the first CIF: label decides", "b1234", {"CIF: A9999", "CIF: B1234"}, false, "A9999"},
      {"NIF: is skipped", "b1234", {"NIF:B1234"}, false, std::nullopt},
      {"NIF: skipped, a later CIF: label decides", "b1234", {"NIF:B1234", "x CIF: b1234"}, true, "B1234"},
      {"no tax code, an empty one in the label", "", {"CIF: "}, false, ""},
      {"no tax code, a label with one", "", {"CIF: B1234"}, false, "B1234"},
      {"a tax code with a space is not trimmed", " b1234", {"CIF: B1234"}, false, "B1234"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ProfessionalSelection selection = FilterProfessionalIdentities({Identity("id", c.labels)}, c.cif);
    EXPECT_EQ(selection.kept.size(), c.kept ? 1u : 0u);
    // A check is recorded only for an identity that has a "CIF:" label; the ASSERT stops the case
    // before checks[0] would be read from an empty list.
    ASSERT_EQ(selection.checks.size(), c.found ? 1u : 0u);
    if (c.found) {
      EXPECT_EQ(selection.checks[0].found, *c.found);
      EXPECT_EQ(selection.checks[0].match, c.kept);
    }
  }
  // Identities keep their order, each once.
  const auto selection = FilterProfessionalIdentities(
      {Identity("a", {"CIF:B1"}), Identity("b", {"CIF:B2"}), Identity("c", {"cif:b1", "CIF:B1"})}, "b1");
  // The selection reports the tax code upper-cased, "b1" becoming "B1".
  EXPECT_EQ(selection.tax_code, "B1");
  // "b" names B2 and is dropped; "c" appears once although both of its labels name B1.
  EXPECT_EQ(Ids(selection.kept), (std::vector<std::string>{"a", "c"}));
}

TEST(LinkingRecordsTest, BothFormsAreCompactSortedAndEscapedOnlyWhereJsonNeedsIt) {
  // An empty record still writes all four keys, in alphabetical order, with no whitespace.
  EXPECT_EQ(SerializeUserInfo(UserInfo{}), R"({"cif":"","dni":"","name":"","organization":""})");
  EXPECT_EQ(SerializeIdentityList({}), "[]");

  UserInfo user;
  user.name = "Jos\xC3\xA9 Mu\xC3\xB1oz \"Pepe\"";
  user.dni = "12345678Z\x01";
  user.cif = "B1\\2";
  user.organization = "Ayto.\tN\xC3\xBA" "cleo/Sur\n";
  EXPECT_EQ(SerializeUserInfo(user),
            "{\"cif\":\"B1\\\\2\",\"dni\":\"12345678Z\\u0001\",\"name\":\"Jos\xC3\xA9 Mu\xC3\xB1oz \\\"Pepe\\\"\","
            "\"organization\":\"Ayto.\\tN\xC3\xBA" "cleo/Sur\\n\"}");

  const std::vector<SignIdentity> identities = {
      {.id = "id-1", .self = "https://h:8082/sign_identities/id-1", .labels = {"drovi", "CIF: B1\x1F"}, .status = "enabled"},
      {.id = "", .self = "", .labels = {}, .status = ""},
  };
  EXPECT_EQ(SerializeIdentityList(identities),
            R"([{"id":"id-1","labels":["drovi","CIF: B1\u001f"],"self_url":"https://h:8082/sign_identities/id-1",)"
            R"("status":"enabled"},{"id":"","labels":[],"self_url":"","status":""}])");

  // Text that is not UTF-8 fails instead of being stored damaged.
  user.name = "\xC3";
  EXPECT_ANY_THROW(SerializeUserInfo(user));
  // A single bad label is enough to make the whole list fail.
  EXPECT_ANY_THROW(SerializeIdentityList({Identity("id", {"\xFF"})}));
}

TEST(LinkingRecordsTest, FifteenIdentitiesAreStoredAndReadBackWhole) {
  std::vector<SignIdentity> identities;
  for (int i = 0; i < 15; ++i) {
    // Each id differs, so the fifteen entries are distinct and the text grows with every one.
    const std::string id = "identity-" + std::to_string(i) + "-0123456789abcdef";
    identities.push_back({.id = id,
                          .self = "https://citizen.dev.example:8082/trustedx-resources/esigp/v1/sign_identities/" + id,
                          .labels = {"drovi", "CIF: B12345678", "Firma remota de Ane Etxeberria Go\xC3\xB1i"},
                          .status = "enabled"});
  }
  const std::string stored = SerializeIdentityList(identities);
  // The assertion guarantees the round trip covers text longer than the limit named in the
  // message, not a size that a single entry fits.
  ASSERT_GT(stored.size(), 2560u) << "more than one credential holds";
  // A key of this test's own, so that no profile's entries are touched.
  const std::string key = "linking_records_test_identities";
  ASSERT_TRUE(SecureStorage::StoreToken(key, stored));
  // Reading back must give the exact bytes, so any split of the text must be joined in its
  // original order.
  EXPECT_EQ(SecureStorage::GetToken(key), stored);
  // Deleting last leaves no entry under the test's key after a passing run.
  EXPECT_TRUE(SecureStorage::DeleteToken(key));
}

}  // namespace
}  // namespace kelvaro
