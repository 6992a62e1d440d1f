// RepeatAnswers: which answers a run keeps for a nickname met again, and the
// bound on what it keeps.
#include "lookup/repeat_answers.h"

#include <gtest/gtest.h>

namespace morvellin {
namespace {

LookupOutcome Of(LookupStatus status, Text id = "", std::string reason = "") {
  LookupOutcome outcome;
  outcome.status = status;
  outcome.id = std::move(id);
  outcome.reason = std::move(reason);
  return outcome;
}

TEST(RepeatAnswersTest, KeepsFoundAndNotFoundOnly) {
  RepeatAnswers answers;
  answers.Remember("\xbc\xd7", Of(LookupStatus::kFound, "101"));
  answers.Remember("nobody", Of(LookupStatus::kNotFound));
  for (LookupStatus status : {LookupStatus::kFailed, LookupStatus::kSkipped,
                              LookupStatus::kLogin, LookupStatus::kVerification}) {
    answers.Remember(std::string(StatusName(status)), Of(status, "", "why"));
  }
  // A later answer for a kept nickname does not replace the first.
  answers.Remember("nobody", Of(LookupStatus::kFound, "7"));

  const std::optional<LookupOutcome> found = answers.Find("\xbc\xd7");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->status, LookupStatus::kFound);
  EXPECT_EQ(found->id, "101");
  const std::optional<LookupOutcome> not_found = answers.Find("nobody");
  ASSERT_TRUE(not_found);
  EXPECT_EQ(not_found->status, LookupStatus::kNotFound);
  EXPECT_EQ(not_found->id, "");
  for (const char* name : {"failed", "skipped", "login", "verification", "\xbc", ""}) {
    EXPECT_FALSE(answers.Find(name)) << name;
  }
}

// Skip, reuse or look up: a nickname GBK cannot hold is skipped even when an
// answer is kept for what it became, a kept one is reused, the rest looked up.
TEST(RepeatAnswersTest, SkipsReusesOrLeavesTheLookup) {
  RepeatAnswers answers;
  answers.Remember("?", Of(LookupStatus::kFound, "5"));
  const struct {
    std::string nickname;
    bool fits_gbk;
    std::optional<LookupStatus> answer;  // nullopt: look it up
  } cases[] = {
      {"?", false, LookupStatus::kSkipped},
      {"?", true, LookupStatus::kFound},
      {"new", true, std::nullopt},
  };
  for (const auto& c : cases) {
    const std::optional<LookupOutcome> answer = answers.AnswerWithoutLookup(c.nickname, c.fits_gbk);
    ASSERT_EQ(answer.has_value(), c.answer.has_value()) << c.nickname << c.fits_gbk;
    if (!answer) continue;
    EXPECT_EQ(answer->status, *c.answer) << c.nickname << c.fits_gbk;
    if (answer->status == LookupStatus::kSkipped) {
      EXPECT_EQ(answer->reason, kOutsideGbkReason);
    }
  }
}

// Past its budget it keeps nothing more; what it kept stays.
TEST(RepeatAnswersTest, StopsKeepingAtItsBudget) {
  RepeatAnswers answers(4096);
  for (int i = 0; i < 1000; ++i) {
    answers.Remember("buyer" + std::to_string(i), Of(LookupStatus::kFound, std::to_string(i)));
  }
  EXPECT_LE(answers.bytes(), 4096u);
  EXPECT_TRUE(answers.Find("buyer0"));
  EXPECT_FALSE(answers.Find("buyer999"));
  const size_t kept = answers.bytes();
  answers.Remember("one more", Of(LookupStatus::kNotFound));
  EXPECT_EQ(answers.bytes(), kept);
}

}  // namespace
}  // namespace morvellin
