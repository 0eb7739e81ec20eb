// An open_url step keeps its address percent-encoded; the site rules still see its host as the
// user would, mapped with UTS-46.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "jobs/mac_action.h"
#include "runner/blocked_sites.h"

namespace tovi {
namespace {

TEST(EncodedAddressTest, TheSiteRulesJudgeANonAsciiHostOfAnOpenUrlStep) {
  auto sites = BlockedSites::init(R"({"domains": ["xn--bcher-kva.example"], "words": "bank"})");
  ASSERT_TRUE(sites);
  std::vector<std::string> asked;
  const Resolve resolve = [&asked](const std::string& host) {
    asked.push_back(host);
    return std::vector<std::string>{};
  };
  struct Case {
    std::string given;
    std::optional<std::string> host;  // as the site rules read it from the step's address
    bool blocked;
    std::vector<std::string> asked;   // what the resolver was asked
  };
  const std::vector<Case> cases = {
      {"https://b\u00fccher.example/", "b\u00fccher.example", true, {}},
      {"https://B\u00dcCHER.example/a b", "b\u00fccher.example", true, {}},
      {"https://shop.b\u00fccher.example/", "shop.b\u00fccher.example", true, {}},
      {"https://stra\u00dfe.example/x|y", "stra\u00dfe.example", false, {"xn--strae-oqa.example"}},
      {"https://\u0431\u0430\u043d\u043a.example/", "\u0431\u0430\u043d\u043a.example", false,
       {"xn--80ab2al.example"}},
      {"https://ex\u200dample.com/", "ex\u200dample.com", true, {}},  // the mapping refuses it
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    asked.clear();
    auto action = readAction(nlohmann::json{{"type", "open_url"}, {"app", "com.apple.Safari"}, {"url", c.given}});
    ASSERT_TRUE(action);
    const auto* open = action->as<MacAction::OpenURL>();
    ASSERT_TRUE(open);
    EXPECT_EQ(BlockedSites::host(open->url), c.host);
    EXPECT_EQ(sites->blocks(open->url, resolve), c.blocked);
    EXPECT_EQ(asked, c.asked);
  }
}

}  // namespace
}  // namespace tovi
