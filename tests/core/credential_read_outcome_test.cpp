// What a read of the vault found, from the read call's result and last error. The vault under
// Wine never fails a read without naming an error, so that answer is shown here alone.
#include "core/credential_read_outcome.h"

#include <gtest/gtest.h>

namespace kelvaro {
namespace {

TEST(CredentialReadOutcomeTest, OnlyElementNotFoundIsAnAbsentEntry) {
  const struct {
    bool succeeded;
    std::uint32_t last_error;
    CredentialReadOutcome outcome;
  } cases[] = {
      {true, 0, CredentialReadOutcome::kRead},
      {true, 1168, CredentialReadOutcome::kRead},  // a stale last error after a read that worked
      {false, 1168, CredentialReadOutcome::kNotFound},
      {false, 0, CredentialReadOutcome::kFailed},  // failed without naming an error
      {false, 1312, CredentialReadOutcome::kFailed},
      {false, 1015, CredentialReadOutcome::kFailed},
      {false, 5, CredentialReadOutcome::kFailed},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ClassifyCredentialRead(c.succeeded, c.last_error), c.outcome) << c.succeeded << " " << c.last_error;
  }
}

}  // namespace
}  // namespace kelvaro
