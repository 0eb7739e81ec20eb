/*
 * Checks how AnyElement, DriverOutcome and AgentSnapshot behave as values. Element supplies the
 * equality and hash for the wrapped cases, and the tests compare wrappers that were built
 * separately, left absent or moved from.
 */
#include "driver/any_element.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <unordered_set>

#include "driver/desktop_driver.h"

namespace tovi {
namespace {

// Stands for one platform element: two reads of the same element give equal values.
struct Element {
  std::string path;
  bool operator==(const Element&) const = default;
};

}  // namespace
}  // namespace tovi

// The specialization stands outside tovi because std::hash can only be specialized from a
// namespace that encloses std, and it must come before the first use of the hash for Element.
template <>
struct std::hash<tovi::Element> {
  std::size_t operator()(const tovi::Element& e) const { return std::hash<std::string>{}(e.path); }
};

namespace tovi {
namespace {

TEST(AnyElementTest, SameElementIsEqualAndHashesEqually) {
  AnyElement first(Element{"notes/window/field"});
  AnyElement again(Element{"notes/window/field"});
  AnyElement other(Element{"notes/window/button"});
  EXPECT_EQ(first, again);
  EXPECT_EQ(first.hash(), again.hash());
  EXPECT_NE(first, other);
  EXPECT_NE(AnyElement(7), AnyElement(std::string("7")));  // other kinds of value never match

  // Finding again takes both an equal hash and equality, since it is a separate object from the
  // stored first.
  std::unordered_set<AnyElement> seen{first, other};
  EXPECT_EQ(seen.count(again), 1u);
  ASSERT_NE(first.get<Element>(), nullptr);
  EXPECT_EQ(first.get<Element>()->path, "notes/window/field");
  EXPECT_EQ(first.get<int>(), nullptr);
}

TEST(AnyElementTest, AbsentEqualsOnlyAbsent) {
  std::optional<AnyElement> none, alsoNone, some = AnyElement(Element{"a"});
  EXPECT_EQ(none, alsoNone);
  EXPECT_NE(none, some);
  EXPECT_NE(some, none);
}

TEST(AnyElementTest, MovedFromValueIsSafeToCompare) {
  AnyElement a(Element{"a"});
  AnyElement b(std::move(a));
  // A second source with another path shows that the old contents no longer count: a held "a" and
  // c held "c", yet they compare equal once moved from.
  AnyElement c(Element{"c"});
  AnyElement d(std::move(c));
  EXPECT_EQ(b, AnyElement(Element{"a"}));
  EXPECT_NE(a, b);  // NOLINT(bugprone-use-after-move): a moved-from value is still a value
  EXPECT_EQ(a, c);  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(a.hash(), 0u);
}

TEST(DriverOutcomeTest, CasesAndTextsDecideEquality) {
  using O = DriverOutcome;
  EXPECT_EQ(O(O::Ok{}), O(O::Ok{}));
  EXPECT_NE(O(O::Failed{"a"}), O(O::Failed{"b"}));
  EXPECT_EQ(O(O::Failed{"a"}), O(O::Failed{"a"}));
  // The text is "a" on both sides, so only the case differs.
  EXPECT_NE(O(O::Failed{"a"}), O(O::Differs{"a"}));
  EXPECT_NE(O(O::StaleRef{}), O(O::Unknown{}));
  using S = AgentSnapshot;
  EXPECT_NE(S(S::Failed{"a"}), S(S::Failed{"b"}));
  EXPECT_EQ(S(S::PermissionDenied{}), S(S::PermissionDenied{}));
}

}  // namespace
}  // namespace tovi
