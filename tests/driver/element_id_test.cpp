/*
 * Pins equality and hashing of AnyElement over elements of a simulated desktop: two reads of one
 * element must agree in both, while another element or another held type must differ.
 */
#include "driver/element_id.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unordered_set>

#include "kit/sim_world.h"

namespace tovi {
namespace {

TEST(ElementIdTest, TwoReadsOfOneElementAreOneIdentity) {
  auto sim = testing::simDesktop(nlohmann::json::parse(R"({"apps": [{"bundleId": "com.example.a", "pids": [5],
      "windows": [{"number": 1, "tree": {"role": "window", "children": [
        {"role": "textfield", "ref_id": "@f", "states": ["focused"]}, {"role": "button", "ref_id": "@b"}]}}]}]})"));
  // Asks for the focus anew at each call, so the two identities below come from separate reads and
  // not from one copied reference.
  auto focusOf = [&] { return std::get<AxRef>(*sim->attribute(sim->application(5), "AXFocusedUIElement").value); };
  AnyElement first = anyElement(focusOf());
  AnyElement second = anyElement(focusOf());
  AnyElement button = anyElement(*sim->element("@b"));
  EXPECT_TRUE(first == second);
  EXPECT_EQ(std::hash<AnyElement>{}(first), std::hash<AnyElement>{}(second));
  EXPECT_FALSE(first == button);

  std::unordered_set<AnyElement> seen{first, button};
  // `second` was not inserted; it is found because its hash and its equality both match those of
  // `first`.
  EXPECT_EQ(seen.count(second), 1u);
  EXPECT_EQ(seen.size(), 2u);

  // An identity that holds something else is never ours.
  EXPECT_FALSE(first == AnyElement(std::string("@f")));
  // An absent focus equals only another absent one.
  std::optional<AnyElement> none;
  EXPECT_TRUE(none == std::optional<AnyElement>());
  EXPECT_FALSE(none == std::optional<AnyElement>(first));
}

}  // namespace
}  // namespace tovi
