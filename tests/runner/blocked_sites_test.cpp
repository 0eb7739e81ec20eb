/*
 * Pins how a web address is turned into a host and judged: by listed domains and a word pattern,
 * by the names and numbers of private networks, and last by the addresses a resolver returns. The
 * tests of blocks build a BlockedSites from one shared rules text, and nearly all of them pass it
 * a resolver backed by a table, so the answers don't depend on the network. That resolver logs the
 * names it gets, which shows whether a host was settled before any lookup. Later tests call the
 * private-network helpers directly, and the last one runs the system resolver on numeric hosts.
 */
#include "runner/blocked_sites.h"

#include <gtest/gtest.h>

#include <map>

#include "runner/private_network.h"
#include "runner/resolve_host.h"

namespace tovi {
namespace {

// Broker.TEST is in mixed case to show that init lowercases domains, and the extra "note" key must
// not void the file. The words value is one pattern, not a list, and it matches inside a host, so
// cryptoshop.test is blocked.
const char* const rules = R"({"domains": ["bank.test", "Broker.TEST"], "words": "crypto", "note": 1})";

// A resolver that answers from a table and records every name it was asked.
struct TableResolver {
  // Keys must be in the form blocks hands on: mapped, lowercase, without brackets or a trailing
  // dot. Another spelling finds nothing and looks like a name that doesn't resolve.
  std::map<std::string, std::vector<std::string>> table;
  // Held by pointer because function() copies it into the lambda; names logged through a
  // handed-out resolver still show up here.
  std::shared_ptr<std::vector<std::string>> asked = std::make_shared<std::vector<std::string>>();
  Resolve function() const {
    // The table is copied, so later changes to it don't reach a resolver already made, while asked
    // stays common to them.
    return [table = table, asked = asked](const std::string& host) {
      asked->push_back(host);
      auto found = table.find(host);
      // An unknown name gives an empty list instead of an error. blocks doesn't treat that as
      // private, which is why nothing.test stays allowed.
      return found == table.end() ? std::vector<std::string>{} : found->second;
    };
  }
};

TEST(BlockedSitesTest, RejectsWholeFilesOnAnyFault) {
  // Both keys are required and checked for type, and the pattern must compile: "(bank" has an
  // unclosed group. The null beside a good domain shows that one bad entry fails the file.
  const std::vector<std::pair<std::string, std::string>> rejected = {
      {"not JSON", "domains"},
      {"array", R"([{"domains": ["bank.test"], "words": "x"}])"},
      {"no words", R"({"domains": ["bank.test"]})"},
      {"no domains", R"({"words": "x"})"},
      {"empty domains", R"({"domains": [], "words": "x"})"},
      {"words a number", R"({"domains": ["bank.test"], "words": 1})"},
      {"a domain that is no text", R"({"domains": ["bank.test", null], "words": "x"})"},
      {"words not a pattern", R"({"domains": ["bank.test"], "words": "(bank"})"},
  };
  for (const auto& [name, data] : rejected) EXPECT_FALSE(BlockedSites::init(data)) << name;
  auto sites = BlockedSites::init(rules);
  // A fatal check, since the lines after it dereference the optional.
  ASSERT_TRUE(sites);
  EXPECT_EQ(sites->domains(), (std::vector<std::string>{"bank.test", "broker.test"}));
}

TEST(BlockedSitesTest, HostOfAnAddress) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"bank.test", "bank.test"},
      {"bank.test/login", "bank.test"},
      {"HTTPS://Shop.Bank.TEST./path", "shop.bank.test"},
      {"http://user:pw@bank.test:8443/x?y#z", "bank.test"},
      {"https://%62ank.test", "bank.test"},
      {"http://[::1]:8080/", "[::1]"},
      {"http://[FE80::1]/", "[fe80::1]"},
      {"ftp://bank.test", std::nullopt},
      {"mailto://someone@bank.test", std::nullopt},
      {"https://ba%20nk.test/", std::nullopt},
      {"https://ba nk.test/", std::nullopt},
      {"https://", std::nullopt},
      {"https:///path", std::nullopt},
      {"https://...", ""},
      // A decoded host holding a control character or a separator is no host.
      {"https://bank.test%00/", std::nullopt},
      {"https://bank.test%2F.shop.test/", std::nullopt},
      {"https://shop.test%40bank.test/", std::nullopt},
      {"http://[v1.x]/", std::nullopt},
  };
  for (const auto& [address, host] : cases) EXPECT_EQ(BlockedSites::host(address), host) << address;
}

TEST(BlockedSitesTest, BlocksPrivateFinancialAndHostlessAddresses) {
  auto sites = BlockedSites::init(rules);
  ASSERT_TRUE(sites);
  // One private address among the answers is enough to refuse a host: sneaky.test also has a
  // public one. The other rows need more than a text comparison: a zone suffix (%en0), an IPv4
  // address mapped into IPv6, and ::1 written out in full.
  TableResolver resolver{.table = {
                             {"public.test", {"93.184.216.34", "2606:2800:220:1::1"}},
                             {"sneaky.test", {"93.184.216.34", "192.168.0.10"}},
                             {"linklocal.test", {"fe80::1%en0"}},
                             {"mapped.test", {"::ffff:10.0.0.1"}},
                             {"expanded.test", {"0:0:0:0:0:0:0:1"}},
                         }};
  const std::vector<std::pair<std::string, bool>> cases = {
      // Domains and words.
      {"bank.test", true},
      {"  bank.test/login\t", true},
      {"shop.bank.test", true},
      {"a.b.bank.test", true},
      {"HTTPS://Shop.Bank.TEST./x", true},
      {"https://broker.test", true},
      {"mybank.test", false},
      {"bank.test.other.test", false},
      {"cryptoshop.test", true},
      // Private by name.
      {"http://localhost:8080/", true},
      {"LOCALHOST.", true},
      {"dev.localhost", true},
      {"printer.local", true},
      {"x.internal", true},
      {"nas.lan", true},
      {"box.home.arpa", true},
      {"router", true},
      {"http://2130706433/", true},
      {"10.1.2.3", true},
      {"172.31.0.1", true},
      {"172.32.0.1", false},
      {"100.127.0.1", true},
      {"100.128.0.1", false},
      {"169.254.169.254", true},
      {"192.168.1.1", true},
      {"0.0.0.0", true},
      {"127.0.0.1", true},
      {"8.8.8.8", false},
      {"256.1.1.1", false},
      {"http://[::1]/", true},
      {"http://[::]/", true},
      {"http://[fe80::1]/", true},
      {"http://[fd12::1]/", true},
      {"http://[fc00::1]/", true},
      {"http://[::ffff:8.8.8.8]/", true},
      {"http://[2001:db8::1]/", false},
      // IPv6 literals judged numerically, however they are written.
      {"http://[0:0:0:0:0:0:0:1]/", true},
      {"http://[fe90::1]/", true},
      {"http://[FEBF::1]/", true},
      {"http://[0:0:0:0:0:ffff:c0a8:101]/", true},
      // Private by resolution.
      {"public.test", false},
      {"sneaky.test", true},
      {"linklocal.test", true},
      {"mapped.test", true},
      {"expanded.test", true},
      {"nothing.test", false},
      // A web address without a usable host is refused; other schemes are not this rule's.
      {"https://", true},
      {"https:///path", true},
      {"http://ba nk.test", true},
      {"bank .test", true},
      {"https://...", true},
      {"ftp://bank.test", false},
      {"about:blank", true},
      // Hosts are mapped with UTS-46 first; a host that does not map is refused.
      {"https://%EF%BD%82%EF%BD%81%EF%BD%8E%EF%BD%8B.test/", true},  // full-width "bank"
      {"https://%EF%BC%91%EF%BC%92%EF%BC%97.0.0.1/", true},           // full-width "127"
      {"https://localhost%E3%80%82/", true},                           // ideographic full stop
      {"https://bank%C2%AD.test/", true},                              // soft hyphen, mapped away
      {"https://xn--zz.test/", true},                                  // broken punycode
      {"https://a%E2%80%A8b.test/", true},                             // line separator, disallowed
      {"https://%C3%BCber.test/", false},                              // maps to xn--ber-goa.test
  };
  for (const auto& [address, blocked] : cases) {
    // The address is the failure message, as the loop would otherwise not tell which row broke.
    EXPECT_EQ(sites->blocks(address, resolver.function()), blocked) << address;
  }
}

TEST(BlockedSitesTest, ResolvesOnlyHostsThatPassTheNameTests) {
  auto sites = BlockedSites::init(rules);
  ASSERT_TRUE(sites);
  // bank.test is listed and also resolves to a private address, so the verdict alone couldn't show
  // which test came first. The log can.
  TableResolver resolver{.table = {{"bank.test", {"192.168.0.1"}}}};
  // Three kinds of address must stop before the lookup: hosts refused by name or number, hosts
  // that can't be decoded or mapped, and the ftp address, which is let through without being
  // judged.
  for (const char* address : {"bank.test", "shop.bank.test", "crypto.test", "localhost", "http://[::1]/", "10.0.0.1",
                              "https://", "https://xn--zz.test/", "ftp://other.test", "http://0x7f.1/",
                              "http://[64:ff9b::10.0.0.1]/", "blob:https://bank.test/x", "https://bank.test%00/"}) {
    // The verdict is dropped here; the tables of the other tests cover it.
    sites->blocks(address, resolver.function());
  }
  // Must stand before the two calls below, because the log keeps growing across calls.
  EXPECT_TRUE(resolver.asked->empty());

  // Brackets are removed and names are mapped before the lookup.
  sites->blocks("http://[2001:db8::1]:443/", resolver.function());
  // %C3%9C is Ü. Mapping lowercases it and turns the label into its ASCII form, and the trailing
  // dot is dropped as well.
  sites->blocks("https://%C3%9Cber.TEST./", resolver.function());
  // An exact match also shows that there is one lookup per address, and that a public IPv6 literal
  // is still handed to the resolver.
  EXPECT_EQ(*resolver.asked, (std::vector<std::string>{"2001:db8::1", "xn--ber-goa.test"}));
}

// Every form of a private address the system's readers take is refused by number alone, with a
// resolver that knows nothing.
TEST(BlockedSitesTest, PrivateAddressFormsNeedNoResolver) {
  auto sites = BlockedSites::init(rules);
  ASSERT_TRUE(sites);
  // With an empty table no answer can be private, so a true verdict has to come from the text of
  // the address.
  TableResolver nowhere;
  const std::vector<std::pair<std::string, bool>> cases = {
      // IPv4 as inet_aton reads it: short, hexadecimal, octal, one number.
      {"http://127.1/", true},
      {"http://0x7f.1/", true},
      {"http://0X7F.0.0.1/", true},
      {"http://0177.0.0.1/", true},
      {"http://2130706433/", true},
      {"http://0x7f000001/", true},
      {"http://10.1/", true},
      {"http://192.168.257/", true},
      {"http://0xc0.0xa8.1.1/", true},
      {"http://0300.0250.1.1/", true},
      {"http://0xa9fea9fe/", true},
      // Multicast and broadcast.
      {"http://224.0.0.1/", true},
      {"http://239.255.255.250/", true},
      {"http://255.255.255.255/", true},
      {"http://0xffffffff/", true},
      // IPv6 carrying a private IPv4 address: mapped, compatible, NAT64.
      {"http://[0:0:0:0:0:ffff:7f00:1]/", true},
      {"http://[::127.0.0.1]/", true},
      {"http://[::a00:1]/", true},
      {"http://[64:ff9b::10.0.0.1]/", true},
      {"http://[64:ff9b::c0a8:101]/", true},
      // Site-local and multicast IPv6.
      {"http://[fec0::1]/", true},
      {"http://[FEFF::1]/", true},
      {"http://[ff02::1]/", true},
      // Public numbers stay public, however written.
      {"http://8.8.8.8/", false},
      {"http://0x8.8.8.8/", false},
      {"http://223.255.255.255/", false},
      {"http://[::8.8.8.8]/", false},
      {"http://[64:ff9b::8.8.8.8]/", false},
      {"http://[64:ff9b:1::a00:1]/", false},
      {"http://[2001:db8::1]/", false},
      // Not numbers: trailing text, a bad octal digit, a part out of range.
      {"http://0x7f.1.example/", false},
      {"http://08.0.0.1/", false},
      {"http://1.256.1/", false},
  };
  for (const auto& [address, blocked] : cases) {
    EXPECT_EQ(sites->blocks(address, nowhere.function()), blocked) << address;
  }
}

TEST(BlockedSitesTest, WrappedAddressesAreJudgedByTheAddressInside) {
  auto sites = BlockedSites::init(rules);
  ASSERT_TRUE(sites);
  // sneaky.test is on no list, so its row passes only if the inner host gets as far as the
  // resolver.
  TableResolver resolver{.table = {{"sneaky.test", {"10.0.0.1"}}}};
  // Wrapper prefixes are peeled in any letter case, also when a space follows, and what is left is
  // judged like an address given directly, even without a scheme, as in
  // View-Source:bank.test/login. Three layers are still peeled, so blob:view-source:filesystem:
  // around shop.test is allowed. A fourth layer is refused although the host inside is the same.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"blob:https://bank.test/3f2a9c1e-8d4b", true},
      {"BLOB:https://Shop.Bank.TEST/x", true},
      {"view-source:https://bank.test/", true},
      {"View-Source:bank.test/login", true},
      {"filesystem:https://bank.test/temporary/statement.pdf", true},
      {"blob:http://192.168.1.1/x", true},
      {"blob:http://0x7f.1/x", true},
      {"blob:https://sneaky.test/x", true},
      {"blob: https://bank.test/x", true},
      {"view-source:blob:https://bank.test/x", true},
      {"view-source:view-source:view-source:https://bank.test/", true},
      {"blob:https://shop.test/3f2a9c1e-8d4b", false},
      {"view-source:https://shop.test/", false},
      {"filesystem:https://shop.test/temporary/a.txt", false},
      {"blob:view-source:filesystem:https://shop.test/", false},
      // More wrappers than any page makes are refused, whatever is inside.
      {"blob:blob:blob:blob:https://shop.test/", true},
  };
  for (const auto& [address, blocked] : cases) {
    EXPECT_EQ(sites->blocks(address, resolver.function()), blocked) << address;
  }
}

TEST(BlockedSitesTest, HostsWithControlCharactersOrSeparatorsAreRefused) {
  auto sites = BlockedSites::init(rules);
  ASSERT_TRUE(sites);
  TableResolver nowhere;
  // shop.test is on no list, so its rows are refused for the decoded character alone. A separator
  // makes the host ambiguous: bank.test%2F.shop.test ends in .shop.test as a whole but names
  // bank.test if cut at the slash. The check has to follow both decoding and mapping, as the
  // full-width forms turn into "/" and "@" only then.
  for (const char* address : {
           "https://bank.test%00/",
           "https://shop.test%00/",
           "https://shop.test%0A/",
           "https://shop.test%09/",
           "https://shop.test%7F/",
           "https://shop.test%C2%85/",             // next line, a C1 control
           "https://bank.test%2F.shop.test/",
           "https://bank.test%5C.shop.test/",
           "https://bank.test%3F.shop.test/",
           "https://bank.test%23.shop.test/",
           "https://shop.test%40bank.test/",
           "https://bank.test%3A443/",
           "https://bank.test%EF%BC%8Fshop.test/",  // full-width solidus, mapped to "/"
           "https://shop.test%EF%BC%A0bank.test/",  // full-width commercial at
           "http://[v1.x]/",
       }) {
    EXPECT_TRUE(sites->blocks(address, nowhere.function())) << address;
  }
  // Colons inside IPv6 brackets are the address itself.
  EXPECT_FALSE(sites->blocks("http://[2001:db8::1]:8443/", nowhere.function()));
}

TEST(PrivateNetworkTest, HostsAsWrittenInAddresses) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"localhost", true},   {"printer.local", true}, {"nas.lan", true},        {"box.home.arpa", true},
      {"router", true},      {"10.1.2.3", true},      {"172.31.0.1", true},     {"100.127.0.1", true},
      {"[fe80::1]", true},   {"[::ffff:8.8.8.8]", true}, {"[]", false},        {"[2001:db8::1]", false},
      {"fd00::1", true},     {"172.32.0.1", false},   {"100.128.0.1", false},   {"8.8.8.8", false},
      {"shop.test", false},  {"256.1.1.1", false},    {"+10.1.2.3", true},      {"localhost.test", false},
  };
  for (const auto& [host, isPrivate] : cases) EXPECT_EQ(privateHost(host), isPrivate) << host;
}

TEST(PrivateNetworkTest, NumericAddressesFromResolution) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"127.0.0.1", true},
      {"[::1]", true},
      {" ::1 ", true},
      {"fd12::1", true},
      {"FD12::1", true},
      {"fe80::1%en0", true},
      {"::ffff:192.168.1.1", true},
      {"::ffff:8.8.8.8", false},
      {"2001:db8::1", false},
      {"93.184.216.34", false},
      {"100.64.0.1", true},
      {"example.test", false},
      // Other written forms, judged numerically.
      {"0:0:0:0:0:0:0:1", true},
      {"0:0:0:0:0:0:0:0", true},
      {"0000::0001", true},
      {"febf::1", true},
      {"fe90::1%en0", true},
      {"fec0::1", true},
      {"0:0:0:0:0:ffff:c0a8:101", true},
      {"0:0:0:0:0:ffff:808:808", false},
      {"::ffff:c0a8:101", true},
      // Every numeric form is read as well; an address either reading finds private is private.
      {"ff02::1", true},
      {"fec0::1%en0", true},
      {"::7f00:1", true},
      {"64:ff9b::c0a8:101", true},
      {"64:ff9b::808:808", false},
      {"::808:808", false},
      {"224.0.0.251", true},
      {"255.255.255.255", true},
      {"::ffff:255.255.255.255", true},
      {"010.1.2.3", true},
      {"0177.0.0.1", true},
      {"0x7f.1", true},
  };
  for (const auto& [address, isPrivate] : cases) EXPECT_EQ(privateAddress(address), isPrivate) << address;
}

TEST(PrivateNetworkTest, DottedQuadsAndRanges) {
  using Octets = std::optional<std::pair<int, int>>;
  // v4 returns the first two octets, which is what privateV4 takes. It wants four decimal parts
  // from 0 to 255: leading zeros don't mean octal, so 01.002 gives 1 and 2, and hexadecimal is
  // refused. A sign is accepted if the value fits, so -0 is 0 but -1 fails, as does a sign alone.
  // The twenty nines exceed 64 bits and must be refused, not wrapped into range.
  const std::vector<std::pair<std::string, Octets>> quads = {
      {"1.2.3.4", std::pair{1, 2}}, {"+10.1.2.3", std::pair{10, 1}}, {"-0.1.2.3", std::pair{0, 1}},
      {"01.002.3.4", std::pair{1, 2}}, {"255.255.255.255", std::pair{255, 255}},
      {"1.2.3", std::nullopt},        {"1.2.3.4.5", std::nullopt},     {"1..3.4", std::nullopt},
      {"256.1.1.1", std::nullopt},    {"0x7f.0.0.1", std::nullopt},    {"1.2.3.-1", std::nullopt},
      {"1.2.3.+", std::nullopt},      {"99999999999999999999.1.1.1", std::nullopt}, {"", std::nullopt},
  };
  for (const auto& [text, octets] : quads) EXPECT_EQ(v4(text), octets) << text;

  // The pairs step over the edges of the ranges that depend on the second octet: 100.64 to
  // 100.127, 172.16 to 172.31, 169.254 and 192.168.
  const std::vector<std::tuple<int, int, bool>> ranges = {
      {0, 0, true},     {10, 200, true},   {127, 1, true},    {100, 63, false},  {100, 64, true},
      {100, 127, true}, {100, 128, false}, {169, 254, true},  {169, 253, false}, {172, 15, false},
      {172, 16, true},  {172, 31, true},   {172, 32, false},  {192, 168, true},  {192, 169, false},
      {8, 8, false},
  };
  for (const auto& [a, b, isPrivate] : ranges) EXPECT_EQ(privateV4(a, b), isPrivate) << a << "." << b;
}

TEST(ResolveHostTest, NumericHostsResolveWithoutTheNetwork) {
  // Comparing with a one-item list also rules out the same address being reported twice.
  EXPECT_EQ(resolveHost("127.0.0.1"), (std::vector<std::string>{"127.0.0.1"}));
  EXPECT_EQ(resolveHost("::1"), (std::vector<std::string>{"::1"}));
  // The system resolver reads short and hexadecimal IPv4 forms too.
  EXPECT_EQ(resolveHost("127.1"), (std::vector<std::string>{"127.0.0.1"}));
  EXPECT_EQ(resolveHost("0x7f.0.0.1"), (std::vector<std::string>{"127.0.0.1"}));

  auto sites = BlockedSites::init(rules);
  ASSERT_TRUE(sites);
  EXPECT_TRUE(sites->blocks("http://127.1/", resolveHost));
  EXPECT_TRUE(sites->blocks("http://0x7f.0.0.1/", resolveHost));
  // A numeric public host lets the real resolver be used here without depending on DNS.
  EXPECT_FALSE(sites->blocks("http://93.184.216.34/", resolveHost));
}

}  // namespace
}  // namespace tovi
