// A match object reused across patterns reports only the groups of the latest search.
#include <gtest/gtest.h>

#include "mask/regex_engine.h"

// One match object serves a pattern with three groups and then one with none, so the later checks
// fail if the second search leaves anything of the first behind.
TEST(RegexMatchGroups, GroupsAboveThePatternsOwnAreUnset) {
    const qm::MatchLimits limits;
    qm::RegexMatch match;
    const qm::Regex with_groups("(\\d+)-(\\d+)-(\\d+)");
    const qm::Regex without_groups("[0-9]{2}");

    ASSERT_EQ(with_groups.search("03-1234-5678", 0, match, limits), qm::SearchStatus::found);
    EXPECT_TRUE(match.matched(3));
    ASSERT_EQ(without_groups.search("電話 42", 0, match, limits), qm::SearchStatus::found);
    EXPECT_TRUE(match.matched(0));
    EXPECT_FALSE(match.matched(1));
    EXPECT_FALSE(match.matched(3));
    // An unset group can still be asked for its span, which is empty.
    EXPECT_EQ(match.span(1).size(), 0u);
}

// The pattern has no parentheses, so even a found match sets only group 0.
TEST(RegexMatchGroups, FreshMatchWithoutGroupsHasNoGroupOne) {
    const qm::MatchLimits limits;
    qm::RegexMatch match;
    const qm::Regex phone("0\\d{1,4}-\\d{1,4}-\\d{4}");

    ASSERT_EQ(phone.search("電話番号：03-1234-5678", 0, match, limits), qm::SearchStatus::found);
    EXPECT_FALSE(match.matched(1));
}
