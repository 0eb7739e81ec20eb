/*
 * Tests pairing from the outgoing request to the code that comes back. A verifier yields a
 * challenge, the connect address carries that challenge with a name, and pairingCode takes the
 * code out of the return link. PairingClaims then joins a code to the request stored by start()
 * and runs the operation it is given, one claim at a time. Its tests share an io_context and a
 * virtual clock, so delays of seconds decide how the coroutines interleave, and a shared log shows
 * which operations ran.
 */
#include "jobs/pairing.h"

#include <boost/asio.hpp>
#include <gtest/gtest.h>

#include <map>

#include "kit/virtual_clock.h"
#include "support/url.h"

namespace tovi {
namespace {

using testing::VirtualClock;
using namespace std::chrono_literals;

// An empty string passes, since no character fails the search, so the tests check the length
// separately. The padding sign "=" is not in the set and gives false.
bool isBase64Url(const std::string& s) {
  return s.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_") == std::string::npos;
}

// Splits at "&" and "=" before percent-decoding, so an encoded %26 inside a value does not cut it.
// The multimap keeps repeated keys, so an item sent twice makes the comparison fail instead of
// vanishing.
std::multimap<std::string, std::string> queryItems(const std::string& query) {
  std::multimap<std::string, std::string> out;
  std::size_t start = 0;
  while (start <= query.size()) {
    auto end = query.find('&', start);
    std::string item = query.substr(start, end - start);
    auto eq = item.find('=');
    out.emplace(percentDecode(item.substr(0, eq)), eq == std::string::npos ? "" : percentDecode(item.substr(eq + 1)));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

TEST(PairingRequestTest, ChallengeMatchesTheRfc7636Example) {
  PairingRequest request{"dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"};
  EXPECT_EQ(request.challenge(), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(PairingRequestTest, VerifiersAreFresh43CharacterBase64Url) {
  auto a = PairingRequest::newVerifier();
  auto b = PairingRequest::newVerifier();
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  for (const auto& v : {*a, *b}) {
    EXPECT_EQ(v.size(), 43u);
    EXPECT_TRUE(isBase64Url(v)) << v;
    auto challenge = PairingRequest{v}.challenge();
    EXPECT_EQ(challenge.size(), 43u);
    EXPECT_TRUE(isBase64Url(challenge)) << challenge;
  }
  // 32 bytes of 0xfb give "+" and "/" in plain Base64: both are mapped.
  auto fixed = PairingRequest::newVerifier([](std::size_t n) { return std::optional<Bytes>(Bytes(n, 0xfb)); });
  // Three bytes of 0xfb split into the six-bit values 62, 63, 47 and 59, which is "-_v7". Ten such
  // groups use 30 bytes; the last two bytes give 62, 63 and 44 (four bits plus two zero bits), so
  // "-_s" ends the text at 43 characters without padding.
  EXPECT_EQ(fixed, "-_v7-_v7-_v7-_v7-_v7-_v7-_v7-_v7-_v7-_v7-_s");
}

TEST(PairingRequestTest, AFailingRandomSourceGivesNoVerifier) {
  EXPECT_EQ(PairingRequest::newVerifier([](std::size_t) { return std::optional<Bytes>(); }), std::nullopt);
  EXPECT_EQ(PairingRequest::newVerifier([](std::size_t) { return std::optional<Bytes>(Bytes(16, 1)); }), std::nullopt);
}

TEST(PairingRequestTest, ConnectAddressCarriesTheChallengeAndTheNameWhole) {
  const PairingRequest request{"dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"};
  struct Case {
    std::string base;
    std::string name;
    std::string path;
    std::string expectedName;
  };
  const std::string emoji = "\U0001F600";
  // The second base shows that a trailing slash is not doubled and an old query is dropped. The
  // name limit of 80 is not in code points: 79 letters plus the emoji make 80 of those, yet the
  // emoji, four bytes in UTF-8, is left out whole rather than cut.
  const std::vector<Case> cases = {
      {"https://tovi.example", "Ann's Mac", "/mac/connect", "Ann's Mac"},
      {"https://tovi.example/app/?old=1", "A+B & C #1 = x%20y", "/app/mac/connect", "A+B & C #1 = x%20y"},
      {"http://127.0.0.1:8080/base", std::string(79, 'a') + emoji, "/base/mac/connect", std::string(79, 'a')},
      {"https://tovi.example", std::string(100, 'n'), "/mac/connect", std::string(80, 'n')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base + " " + c.name);
    auto address = request.connectURL(c.base, c.name);
    ASSERT_TRUE(address);
    auto url = parseAbsoluteUrl(*address);
    ASSERT_TRUE(url);
    EXPECT_EQ(url->path, c.path);
    ASSERT_TRUE(url->query);
    // Many query decoders read a bare "+" as a space, so a plus in the name has to travel as %2B.
    EXPECT_EQ(url->query->find('+'), std::string::npos);
    auto items = queryItems(*url->query);
    EXPECT_EQ(items, (std::multimap<std::string, std::string>{{"challenge", request.challenge()},
                                                             {"name", c.expectedName}}));
    EXPECT_EQ(url->query->rfind("challenge=", 0), 0u);  // challenge first, then name
  }
  EXPECT_NE(request.connectURL("https://tovi.example", "A+B")->find("A%2BB"), std::string::npos);
  EXPECT_EQ(request.connectURL("not an address", "Mac"), std::nullopt);
}

TEST(PairingCodeTest, AcceptsOnlyWellFormedReturnLinks) {
  const std::string code = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJ0123-_Z";  // 43
  ASSERT_EQ(code.size(), 43u);
  struct Case {
    std::string url;
    std::optional<std::string> expected;
  };
  // The first code item decides: a valid one wins over a later "zzz", while "bad" is not skipped
  // for a good one behind it. Decoding comes before the check, so %5A counts as "Z" and completes
  // the 43 characters, and %3D becomes "=" and fails. Scheme and host must match in lower case; an
  // extra path is ignored.
  const std::vector<Case> cases = {
      {"tovi-mac://paired?code=" + code, code},
      {"tovi-mac://paired?state=x&code=" + code + "&code=zzz", code},
      {"tovi-mac://paired/extra?code=" + code, code},
      {"tovi-mac://paired?code=" + code.substr(0, 42) + "%5A", code.substr(0, 42) + "Z"},
      {"tovi-mac://paired?code=" + code.substr(0, 42), std::nullopt},
      {"tovi-mac://paired?code=" + code + "A", std::nullopt},
      {"tovi-mac://paired?code=" + code.substr(0, 42) + "=", std::nullopt},
      {"tovi-mac://paired?code=" + code.substr(0, 42) + "%3D", std::nullopt},
      {"tovi-mac://paired?code=bad&code=" + code, std::nullopt},
      {"tovi-mac://paired?code", std::nullopt},
      {"tovi-mac://paired?other=" + code, std::nullopt},
      {"tovi-mac://paired", std::nullopt},
      {"tovi-mac://PAIRED?code=" + code, std::nullopt},
      {"TOVI-MAC://paired?code=" + code, std::nullopt},
      {"tovi-mac:paired?code=" + code, std::nullopt},
      {"https://paired?code=" + code, std::nullopt},
      {"tovi-mac://evil.example?code=" + code, std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pairingCode(c.url), c.expected) << c.url;
  }
}

class PairingClaimsTest : public ::testing::Test {
 protected:
  using Log = std::shared_ptr<std::vector<std::string>>;

  // A claim operation that takes `delay` of (virtual) time, logs its start and end, and throws
  // when told to; its value is the code and the verifier it was given.
  static Task<std::string> slowClaim(VirtualClock* clock, Log log, Duration delay, bool fails, std::string code,
                                     PairingRequest request) {
    // Logged before the sleep, so two overlapping claims would show as two starts in a row.
    log->push_back("start " + code);
    auto sleeping = clock->sleep(delay);
    co_await std::move(sleeping);
    log->push_back("end " + code);
    if (fails) throw std::runtime_error("refused");
    co_return code + "/" + request.verifier;
  }

  // The returned lambda is not a coroutine itself: it hands its captures by value to the static
  // slowClaim, whose frame keeps its own copies. The clock goes in as a pointer, so the fixture
  // must outlive the operation.
  std::function<Task<std::string>(std::string, PairingRequest)> with(Duration delay, bool fails = false) {
    return [clock = &clock_, log = log_, delay, fails](std::string code, PairingRequest request) {
      return slowClaim(clock, log, delay, fails, std::move(code), std::move(request));
    };
  }

  static Task<void> claimInto(PairingClaims* claims, std::string code,
                              std::function<Task<std::string>(std::string, PairingRequest)> with, Log results) {
    auto op = claims->claim<std::string>(code, std::move(with));
    std::optional<std::string> result = co_await std::move(op);
    results->push_back(code + " -> " + result.value_or("nothing"));
  }

  asio::io_context io_;
  VirtualClock clock_;
  Log log_ = std::make_shared<std::vector<std::string>>();
  PairingClaims claims_;
};

TEST_F(PairingClaimsTest, AClaimBeforeAnyStartGivesNothingWithoutCalling) {
  EXPECT_EQ(clock_.runTask(io_, claims_.claim<std::string>("c1", with(1s))), std::nullopt);
  EXPECT_TRUE(log_->empty());
}

TEST_F(PairingClaimsTest, OneRequestServesOneSuccessfulClaim) {
  claims_.start(PairingRequest{"v1"});
  EXPECT_EQ(clock_.runTask(io_, claims_.claim<std::string>("c1", with(1s, true))), std::nullopt);
  EXPECT_EQ(claims_.request(), PairingRequest{"v1"});  // a failed claim keeps the request
  claims_.start(PairingRequest{"v2"});                 // a new start replaces it
  EXPECT_EQ(clock_.runTask(io_, claims_.claim<std::string>("c2", with(1s))), "c2/v2");
  EXPECT_EQ(claims_.request(), std::nullopt);
  EXPECT_EQ(clock_.runTask(io_, claims_.claim<std::string>("c3", with(1s))), std::nullopt);
  EXPECT_EQ(*log_, (std::vector<std::string>{"start c1", "end c1", "start c2", "end c2"}));
}

TEST_F(PairingClaimsTest, ClaimsRunOneAfterAnotherInArrivalOrder) {
  claims_.start(PairingRequest{"v1"});
  auto results = std::make_shared<std::vector<std::string>>();
  // The first is slow and fails, the second would be quick: it still waits for the first.
  spawnDetached(io_.get_executor(), claimInto(&claims_, "c1", with(10s, true), results));
  spawnDetached(io_.get_executor(), claimInto(&claims_, "c2", with(1s), results));
  spawnDetached(io_.get_executor(), claimInto(&claims_, "c3", with(1s), results));
  clock_.run(io_);
  EXPECT_EQ(*log_, (std::vector<std::string>{"start c1", "end c1", "start c2", "end c2"}));
  EXPECT_EQ(*results, (std::vector<std::string>{"c1 -> nothing", "c2 -> c2/v1", "c3 -> nothing"}));
  // 10 s for c1 plus 1 s for c2. Overlapping claims would end at 10 s, and calling the operation
  // for c3 as well would make 12 s.
  EXPECT_EQ(clock_.elapsed(), Duration(11s));
}

TEST_F(PairingClaimsTest, ASuccessEndsTheRequestEvenWhenAStartReplacedItMeanwhile) {
  claims_.start(PairingRequest{"v1"});
  auto results = std::make_shared<std::vector<std::string>>();
  spawnDetached(io_.get_executor(), claimInto(&claims_, "c1", with(5s), results));
  // The lambda object is a temporary that is gone before the coroutine resumes. It therefore
  // captures nothing and takes both pointers as parameters, which are copied into the coroutine
  // frame.
  spawnDetached(io_.get_executor(), [](VirtualClock* clock, PairingClaims* claims) -> Task<void> {
    auto sleeping = clock->sleep(1s);
    co_await std::move(sleeping);
    claims->start(PairingRequest{"v2"});
  }(&clock_, &claims_));
  clock_.run(io_);
  EXPECT_EQ(*results, (std::vector<std::string>{"c1 -> c1/v1"}));
  // The v1 claim succeeds at 5 s and clears whatever request is stored then, so the v2 put there
  // at 1 s is gone, though no claim used it.
  EXPECT_EQ(claims_.request(), std::nullopt);
}

}  // namespace
}  // namespace tovi
