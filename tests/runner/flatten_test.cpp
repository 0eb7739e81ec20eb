#include "runner/flatten.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <set>

#include "jobs/contract.h"
#include "support/unicode.h"
#include "kit/text.h"

namespace tovi {
namespace {

using nlohmann::json;
using States = std::vector<std::string>;

const MacSnapshot::App app{"com.apple.Safari", "Safari"};
const char* const labelsFile = R"({"parts": "pass word", "whole": "^(WORDS)$", "words": "pin|cvv"})";

json element(const std::string& role, const std::string& name, json children = json::array()) {
  return {{"role", role}, {"name", name}, {"children", std::move(children)}};
}

using testing::repeat;

struct Flatten {
  std::optional<SecretLabels> secrets = SecretLabels::init(labelsFile);
  std::optional<int> pages;
  std::optional<Matching> matching;
  bool complete = true;
  std::optional<std::string> window = "Window";
  std::vector<std::string> inPage;
  std::vector<std::string> withheld;              // the refs of the secret fields told
  std::vector<std::optional<std::size_t>> told;  // every secret field told, by its node
  Plainness plain;
  WayOut wayOut;

  MacSnapshot operator()(const json& root) {
    std::vector<std::optional<std::size_t>> now;
    MacSnapshot s = flatten(
        secrets, root, app, window, complete, pages, matching, [this](const std::string& ref) { inPage.push_back(ref); },
        [&now](std::optional<std::size_t> node) { now.push_back(node); },
        wayOut, &plain);
    for (const std::optional<std::size_t>& node : now) {
      if (node && s.nodes.at(*node).ref) withheld.push_back(*s.nodes.at(*node).ref);
      told.push_back(node);
    }
    return s;
  }
};

std::vector<std::string> names(const MacSnapshot& snapshot) {
  std::vector<std::string> out;
  for (const MacNode& node : snapshot.nodes) out.push_back(node.name.value_or("-"));
  return out;
}

// A root, 10 groups of 99 items: 1,000 named elements; every 20th item holds "milk".
json bigTree() {
  json groups = json::array();
  for (int g = 0; g < 10; ++g) {
    json items = json::array();
    for (int i = 0; i < 99; ++i) {
      const int n = g * 99 + i;
      items.push_back(element("row", "item " + std::to_string(n) + (n % 20 == 0 ? " milk" : "")));
    }
    groups.push_back(element("group", "group " + std::to_string(g), std::move(items)));
  }
  return element("window", "root", std::move(groups));
}

TEST(FlattenTest, KeepsTheFirstNodesInPreOrder) {
  Flatten f;
  MacSnapshot s = f(bigTree());
  ASSERT_EQ(s.nodes.size(), static_cast<std::size_t>(maxSnapshotNodes));
  EXPECT_FALSE(s.complete);
  std::vector<std::string> expected = {"root", "group 0"};
  for (int i = 0; i < 99; ++i) expected.push_back("item " + std::to_string(i) + (i % 20 == 0 ? " milk" : ""));
  expected.push_back("group 1");
  std::vector<std::string> got = names(s);
  EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + 102), expected);
  EXPECT_EQ(s.nodes[0].depth, 0);
  EXPECT_EQ(s.nodes[1].depth, 1);
  EXPECT_EQ(s.nodes[2].depth, 2);
  EXPECT_EQ(s.app, app);
  EXPECT_EQ(s.window, "Window");
  EXPECT_FALSE(s.sites);

  // Exactly as many elements as the limit leaves the snapshot complete.
  json flat = json::array();
  for (int i = 0; i < maxSnapshotNodes - 1; ++i) flat.push_back(element("row", "r"));
  EXPECT_TRUE(f(element("window", "root", flat)).complete);
  flat.push_back(element("row", "one more"));
  EXPECT_FALSE(f(element("window", "root", flat)).complete);
}

TEST(FlattenTest, SearchKeepsTheFirstFortyMatches) {
  Flatten f;
  f.matching = Matching{"milk", std::nullopt};
  MacSnapshot s = f(bigTree());  // 50 matches
  ASSERT_EQ(s.nodes.size(), 40u);
  EXPECT_FALSE(s.complete);
  EXPECT_EQ(s.nodes.front().name, "item 0 milk");
  EXPECT_EQ(s.nodes.back().name, "item 780 milk");
  EXPECT_EQ(s.nodes.back().depth, 2);

  // Forty matches fit; a long text of an element that does not match marks nothing.
  json items = json::array({element("row", repeat("long ", 70))});
  for (int i = 0; i < 40; ++i) items.push_back(element("row", "MILK " + std::to_string(i)));
  MacSnapshot fits = f(element("window", "root", items));
  EXPECT_EQ(fits.nodes.size(), 40u);
  EXPECT_TRUE(fits.complete);

  // The role must begin with the asked role; name, value and description are searched raw.
  f.matching = Matching{"milk", "button"};
  json mixed = element("window", "root",
                       {element("buttonbar", "Milk"), element("statictext", "Milk"),
                        {{"role", "Button"}, {"value", "  oat MILK  "}},
                        {{"role", "button"}, {"description", "Buy milk"}, {"ref_id", "@w1:e9"}},
                        {{"role", "button"}, {"name", "Bread"}}});
  MacSnapshot found = f(mixed);
  ASSERT_EQ(found.nodes.size(), 3u);
  EXPECT_EQ(found.nodes[0].role, "buttonbar");
  EXPECT_EQ(found.nodes[1].value, "oat MILK");
  EXPECT_EQ(found.nodes[2].ref, "@w1:e9");
}

TEST(FlattenTest, WithholdsValuesOfSecretFields) {
  json root = element("window", "root",
                      {{{"role", "textfield"}, {"name", "Comment"}, {"value", "hunter2"}, {"states", {"focused", "secure"}}},
                       {{"role", "textfield"}, {"name", "Password"}, {"value", "hunter2"}},
                       {{"role", "textfield"}, {"description", "PIN"}, {"value", "1234"}},
                       {{"role", "textfield"}, {"name", "Title"}, {"value", "Groceries"}},
                       {{"role", "textfield"}, {"value", "loose"}},
                       // Stray entries in the states still let "secure" count.
                       {{"role", "textfield"}, {"name", "Note"}, {"value", "x"}, {"states", {1, "secure", nullptr, "focused"}}}});
  Flatten f;
  MacSnapshot s = f(root);
  ASSERT_EQ(s.nodes.size(), 7u);
  EXPECT_EQ(s.nodes[1].name, "Comment");
  EXPECT_EQ(s.nodes[1].states, (States{"secure", "focused"}));
  EXPECT_FALSE(s.nodes[1].value);
  EXPECT_FALSE(s.nodes[2].value);
  EXPECT_FALSE(s.nodes[3].value);
  EXPECT_EQ(s.nodes[4].value, "Groceries");
  EXPECT_EQ(s.nodes[5].value, "loose");
  EXPECT_FALSE(s.nodes[6].value);
  EXPECT_EQ(s.nodes[6].states, (States{"secure", "focused"}));

  // Without labels every element with a name or a description keeps its value to itself, and so
  // does everything inside one.
  f.secrets.reset();
  MacSnapshot blind = f(root);
  ASSERT_EQ(blind.nodes.size(), 6u);  // "loose" has nothing left to show
  for (const MacNode& node : blind.nodes) EXPECT_FALSE(node.value) << node.name.value_or("-");
  json unnamed = {{"role", "group"}, {"children", {{{"role", "textfield"}, {"value", "loose"}}}}};
  EXPECT_EQ(f(unnamed).nodes.at(0).value, "loose");

  // A search never finds what only a withheld value holds.
  f.secrets = SecretLabels::init(labelsFile);
  f.matching = Matching{"hunter2", std::nullopt};
  EXPECT_TRUE(f(root).nodes.empty());
  f.matching = Matching{"groceries", std::nullopt};
  EXPECT_EQ(f(root).nodes.size(), 1u);
}

TEST(FlattenTest, JudgesSecrecyOnTheWholeLabel) {
  // The secret word lies beyond the cut, or only the trimmed label matches the anchored pattern.
  const std::string longLabel = repeat("Please type the ", 20) + "password";
  json root = element("window", "root",
                      {{{"role", "textfield"}, {"name", longLabel}, {"value", "hunter2"}},
                       {{"role", "textfield"}, {"description", "\n PIN \t"}, {"value", "1234"}},
                       {{"role", "textfield"}, {"name", repeat("x", 301) + " password"}, {"value", "999"}}});
  Flatten f;
  MacSnapshot s = f(root);
  ASSERT_EQ(s.nodes.size(), 3u);  // the third keeps neither name nor value, so it is left out
  EXPECT_FALSE(s.nodes[1].name->ends_with("password"));
  EXPECT_FALSE(s.nodes[1].value);
  EXPECT_EQ(s.nodes[2].description, "PIN");
  EXPECT_FALSE(s.nodes[2].value);
}

// The refs of secret fields are reported, whatever their stored name still shows, and so are
// the refs inside one; a value inside a secret field is never shown or found.
TEST(FlattenTest, ReportsSecretFieldsAndHidesWhatIsInsideThem) {
  const std::string longLabel = repeat("The ", 78) + "password";  // 320 characters
  ASSERT_EQ(longLabel.size(), 320u);
  json root = element("window", "Sign in",
                      {{{"role", "textfield"}, {"name", longLabel}, {"ref_id", "@w1:e1"}},
                       {{"role", "group"}, {"name", "Password"}, {"ref_id", "@w1:e2"},
                        {"children", {{{"role", "statictext"}, {"value", "hunter2"}, {"ref_id", "@w1:e3"}}}}},
                       {{"role", "group"}, {"name", "Card number"},
                        {"children", {{{"role", "group"}, {"children", {{{"role", "textfield"},
                                                                          {"value", "4111 1111"},
                                                                          {"ref_id", "@w1:e4"}}}}}}}},
                       {{"role", "textfield"}, {"states", {"secure"}}, {"ref_id", "@w1:e5"},
                        {"children", {{{"role", "statictext"}, {"value", "1234"}, {"ref_id", "@w1:e6"}}}}},
                       {{"role", "textfield"}, {"name", "Title"}, {"value", "Milk"}, {"ref_id", "@w1:e7"}}});
  Flatten f;
  f.secrets = SecretLabels::init(R"({"parts": "pass word|card number", "whole": "^(WORDS)$", "words": "pin"})");
  MacSnapshot s = f(root);
  EXPECT_EQ(f.withheld, (std::vector<std::string>{"@w1:e1", "@w1:e2", "@w1:e3", "@w1:e4", "@w1:e5", "@w1:e6"}));
  EXPECT_FALSE(s.nodes.at(1).name->ends_with("password"));
  EXPECT_FALSE(isSecret(s.nodes.at(1), f.secrets));  // the stored node alone no longer tells
  for (const MacNode& node : s.nodes) {
    if (node.ref != "@w1:e7") {
      EXPECT_FALSE(node.value) << node.ref.value_or("-");
    }
  }
  EXPECT_EQ(s.nodes.back().value, "Milk");

  f.withheld.clear();
  f.matching = Matching{"4111", std::nullopt};
  EXPECT_TRUE(f(root).nodes.empty());
  EXPECT_TRUE(f.withheld.empty());

  // Without the labels file a long label cut to nothing is still reported.
  Flatten blind;
  blind.secrets.reset();
  MacSnapshot cut = blind(element("window", "", {{{"role", "textfield"}, {"name", repeat("x", 320)}, {"ref_id", "@w1:e8"}}}));
  ASSERT_EQ(cut.nodes.size(), 1u);
  EXPECT_FALSE(cut.nodes[0].name);
  EXPECT_EQ(blind.withheld, std::vector<std::string>{"@w1:e8"});
}

// A field of a text role with no label of its own is judged by the labels before it, back to the
// previous field; with none between, as that field is (the next box of a split card number).
TEST(FlattenTest, AFieldWithoutALabelIsJudgedByTheLabelsBeforeIt) {
  auto text = [](const char* key, const char* label) { return json{{"role", "statictext"}, {key, label}}; };
  auto field = [](const char* ref, const char* value) {
    return json{{"role", "textfield"}, {"ref_id", ref}, {"value", value}};
  };
  const json named = {{"role", "textfield"}, {"name", "Email"}, {"ref_id", "@w1:e0"}, {"value", "ann@example.com"}};
  const json secure = {{"role", "textfield"}, {"ref_id", "@w1:e0"}, {"states", {"secure"}}};
  struct Case {
    std::string what;
    json children;
    std::set<std::string> withheld;
  };
  const std::vector<Case> cases = {
      {"a static text's name", {text("name", "Password"), field("@w1:e1", "x")}, {"@w1:e1"}},
      {"a static text's value", {text("value", "PIN"), field("@w1:e1", "x")}, {"@w1:e1"}},
      {"a description", {text("description", "CVV"), field("@w1:e1", "x")}, {"@w1:e1"}},
      {"an ordinary label", {text("name", "Full name"), field("@w1:e1", "x")}, {}},
      {"labels end at the previous field", {text("name", "Password"), named, field("@w1:e1", "x")}, {}},
      {"boxes after a secret label",
       {text("name", "PIN"), field("@w1:e1", "1"), field("@w1:e2", "2"), field("@w1:e3", "3")},
       {"@w1:e1", "@w1:e2", "@w1:e3"}},
      {"a box after a secure field", {secure, field("@w1:e1", "x")}, {"@w1:e0", "@w1:e1"}},
      {"an ordinary label between boxes",
       {text("name", "PIN"), field("@w1:e1", "1"), text("name", "Full name"), field("@w1:e2", "Ann")},
       {"@w1:e1"}},
      {"a field with a name of its own", {text("name", "Password"), named}, {}},
      {"not a text role", {text("name", "Password"), json{{"role", "button"}, {"ref_id", "@w1:e1"}, {"value", "x"}}}, {}},
      {"a label after the field", {field("@w1:e1", "x"), text("name", "Password")}, {}},
  };
  for (const Case& c : cases) {
    Flatten f;
    MacSnapshot s = f(element("window", "Form", c.children));
    EXPECT_EQ(std::set<std::string>(f.withheld.begin(), f.withheld.end()), c.withheld) << c.what;
    for (const MacNode& node : s.nodes) {
      if (node.ref && node.ref != "@w1:e0") {
        EXPECT_EQ(!node.value, c.withheld.contains(*node.ref)) << c.what;
      }
    }
    // A search never finds the value of such a field.
    f.matching = Matching{"x", std::nullopt};
    if (!c.withheld.contains("@w1:e1")) continue;
    for (const MacNode& node : f(element("window", "Form", c.children)).nodes) EXPECT_NE(node.ref, "@w1:e1") << c.what;
  }

  // Without a ref the field is told by its node, and a secret field with nothing to show is told
  // too: a Tab may still move into it.
  Flatten f;
  MacSnapshot s = f(element("window", "Form", {json{{"role", "textfield"}, {"name", "Password"}, {"value", "x"}},
                                               text("name", "PIN"), json{{"role", "textfield"}, {"value", "1"}},
                                               json{{"role", "textfield"}, {"states", {"secure"}}}}));
  ASSERT_EQ(names(s), (std::vector<std::string>{"Form", "Password", "PIN"}));  // the others show nothing
  EXPECT_FALSE(s.nodes[1].value);
  EXPECT_EQ(f.told, (std::vector<std::optional<std::size_t>>{1, 2, std::nullopt, std::nullopt}));  // "PIN" too
}

// A value withheld once is left out of every text that holds it, before or after its field: a
// node left with nothing to show goes, and the secret fields are still told by their nodes.
TEST(FlattenTest, LeavesOutEveryTextThatHoldsAWithheldValue) {
  const std::string phrase = "apple banana cherry dove";
  const json root = element("window", "Form", {
      {{"role", "statictext"}, {"name", "Write down: " + phrase}},
      {{"role", "textfield"}, {"name", "Password"}, {"ref_id", "@w1:e1"}, {"value", phrase}},
      {{"role", "statictext"}, {"ref_id", "@w1:e2"}, {"value", phrase}, {"description", "The words"}},
      {{"role", "textfield"}, {"name", "PIN"}, {"ref_id", "@w1:e3"}, {"value", "1234"}},
      {{"role", "textfield"}, {"name", "Title"}, {"ref_id", "@w1:e4"}, {"value", "Milk"}},
  });
  WithheldValues values;
  Flatten f;
  f.window = "Backup: " + phrase;
  f.wayOut.values = &values;
  MacSnapshot s = f(root);
  EXPECT_EQ(names(s), (std::vector<std::string>{"Form", "Password", "-", "PIN", "Title"}));
  EXPECT_EQ(s.nodes[2].description, "The words");
  EXPECT_FALSE(s.nodes[2].value);
  EXPECT_EQ(s.nodes[4].value, "Milk");
  EXPECT_FALSE(s.window);
  EXPECT_EQ(f.withheld, (std::vector<std::string>{"@w1:e1", "@w1:e3"}));
  EXPECT_TRUE(values.leavesOut(phrase));
  EXPECT_FALSE(values.leavesOut("1234"));

  // A search matched only by such a text finds nothing; its own title is shown.
  f.wayOut.ownTitle = true;
  f.matching = Matching{"write down", std::nullopt};
  MacSnapshot found = f(root);
  EXPECT_TRUE(found.nodes.empty());
  EXPECT_EQ(found.window, "Backup: " + phrase);
  f.matching = Matching{"words", std::nullopt};
  EXPECT_EQ(names(f(root)), std::vector<std::string>{"-"});
  // So does a search the tool matched.
  f.matching.reset();
  f.wayOut.searched = "write down";
  const json answer = element("list", "Matches", {{{"role", "statictext"}, {"ref_id", "@w1:e5"}, {"name", "Write down: " + phrase}},
                                                  {{"role", "statictext"}, {"ref_id", "@w1:e6"}, {"name", "Write down the date"}}});
  EXPECT_EQ(names(f(answer)), (std::vector<std::string>{"Matches", "Write down the date"}));
}

// Only an element with nothing secret, withheld, left out or unseen at or below it is told plain:
// only such an element, holding the keyboard, proves that a key reaches no secret.
TEST(FlattenTest, TellsWhichNodesAreWhollyPlain) {
  auto field = [](const std::string& name, const std::string& ref, const std::string& value = "") {
    json node = {{"role", "textfield"}, {"ref_id", ref}};
    if (!name.empty()) node["name"] = name;
    if (!value.empty()) node["value"] = value;
    return node;
  };
  const json root = element("window", "Form", {
      element("group", "Sign in", {field("Email", "@w1:e2", "ann@example.com"), field("Password", "@w1:e3")}),
      element("group", "Notes", {{{"role", "statictext"}, {"name", "Milk"}}}),
      {{"role", "statictext"}, {"ref_id", "@w1:e4"}, {"name", "wifi: apple banana cherry dove"}},
      element("webarea", "Shop", {element("link", "Milk"), element("webarea", "Ads")}),
      element("group", "Pay", {{{"role", "statictext"}, {"name", "PIN"}}, field("", "@w1:e5")}),
      field("Title", "@w1:e6", "Milk"),
  });
  WithheldValues values;
  values.add("apple banana cherry dove");
  Flatten f;
  f.pages = 1;
  f.wayOut.values = &values;
  const MacSnapshot s = f(root);
  EXPECT_EQ(names(s), (std::vector<std::string>{"Form", "Sign in", "Email", "Password", "Notes", "Milk", "-", "Shop",
                                                "Milk", embeddedPageNote.data(), "Pay", "PIN", "-", "Title"}));
  EXPECT_EQ(f.plain.nodes, (std::vector<bool>{false, false, true, false, true, true, false, false, true, false, false, false,
                                        false, true}));
}

// A text shortened to its limit hides no element: it leaves every node plain (the snapshot still
// says it was shortened). The node limit leaves unseen what lies below the elements still open
// where it cut: those, and only those, are not plain. Every element walked that is not plain is
// told by its ref, and each node by the nearest element above it that has one.
TEST(FlattenTest, TellsWhatACutLeavesUnseen) {
  auto ref = [](json node, const std::string& r) {
    node["ref_id"] = r;
    return node;
  };
  Flatten f;
  const MacSnapshot shortened =
      f(ref(element("window", "Notes", {ref(element("textarea", repeat("word ", 100)), "@w1:e2")}), "@w1:e1"));
  EXPECT_FALSE(shortened.complete);
  EXPECT_EQ(f.plain.nodes, (std::vector<bool>{true, true}));
  EXPECT_TRUE(f.plain.whole);
  EXPECT_FALSE(f.plain.cut);
  EXPECT_TRUE(f.plain.guarded.empty());
  EXPECT_EQ(f.plain.above, (std::map<std::string, std::string>{{"@w1:e2", "@w1:e1"}}));

  json rows = json::array();
  for (int i = 0; i < maxSnapshotNodes; ++i) rows.push_back(element("row", "Row " + std::to_string(i)));
  const json root = ref(element("window", "Mail", {ref(element("list", "Done", {element("row", "Old")}), "@w1:e2"),
                                                   ref(element("group", "Inbox", {ref(element("list", "Messages", rows), "@w1:e4")}), "@w1:e3"),
                                                   ref(element("button", "Send"), "@w1:e5")}),
                        "@w1:e1");
  const MacSnapshot cut = f(root);
  ASSERT_EQ(cut.nodes.size(), static_cast<std::size_t>(maxSnapshotNodes));
  EXPECT_TRUE(f.plain.cut);
  EXPECT_FALSE(f.plain.whole);
  EXPECT_EQ(f.plain.nodes[0], false);  // the window
  EXPECT_EQ(f.plain.nodes[1], true);   // the list closed before the cut
  EXPECT_EQ(f.plain.nodes[2], true);   // its row
  EXPECT_EQ(f.plain.nodes[3], false);  // the group, still open
  EXPECT_EQ(f.plain.nodes[4], false);  // the list, still open
  EXPECT_EQ(f.plain.nodes[5], true);   // a row it held
  EXPECT_EQ(f.plain.guarded, (std::set<std::string>{"@w1:e1", "@w1:e3", "@w1:e4"}));
  EXPECT_EQ(f.plain.above, (std::map<std::string, std::string>{{"@w1:e2", "@w1:e1"}, {"@w1:e3", "@w1:e1"}, {"@w1:e4", "@w1:e3"}}));
}

TEST(FlattenTest, NestedWebPagesBecomeNotes) {
  // window > webarea(page) > [link, webarea(nested) > [secret text]]
  json root = element(
      "window", "Browser",
      {{{"role", "webarea"}, {"name", "Page"}, {"ref_id", "@w1:e1"},
        {"children", {{{"role", "link"}, {"name", "Home"}, {"ref_id", "@w1:e2"}},
                      {{"role", "webarea"}, {"name", "Ad"}, {"ref_id", "@w1:e3"},
                       {"children", {{{"role", "link"}, {"name", "Inside"}, {"ref_id", "@w1:e4"}}}}}}}},
       {{"role", "button"}, {"name", "Back"}, {"ref_id", "@w1:e5"}}});
  const std::string note(embeddedPageNote);

  Flatten whole;
  whole.pages = 1;
  MacSnapshot s = whole(root);
  EXPECT_EQ(names(s), (std::vector<std::string>{"Browser", "Page", "Home", note, "Back"}));
  EXPECT_EQ(s.nodes[3], (MacNode{.depth = 2, .role = "note", .name = note}));
  EXPECT_TRUE(s.complete);
  EXPECT_EQ(whole.inPage, (std::vector<std::string>{"@w1:e1", "@w1:e2"}));

  Flatten part;
  part.pages = 0;
  EXPECT_EQ(names(part(root)), (std::vector<std::string>{"Browser", note, "Back"}));
  EXPECT_TRUE(part.inPage.empty());

  Flatten other;  // not a browser: nested pages in full
  MacSnapshot all = other(root);
  EXPECT_EQ(names(all), (std::vector<std::string>{"Browser", "Page", "Home", "Ad", "Inside", "Back"}));
  EXPECT_EQ(other.inPage, (std::vector<std::string>{"@w1:e1", "@w1:e2"}));

  Flatten search;
  search.pages = 1;
  search.matching = Matching{"", std::nullopt};
  EXPECT_EQ(names(search(root)), (std::vector<std::string>{"Browser", "Page", "Home", "Back"}));

  // No note once the snapshot is full.
  json full = json::array();
  for (int i = 0; i < maxSnapshotNodes; ++i) full.push_back(element("row", "r"));
  full.push_back(element("webarea", "late"));
  Flatten late;
  late.pages = 0;
  MacSnapshot capped = late(element("window", "", full));
  EXPECT_EQ(capped.nodes.size(), static_cast<std::size_t>(maxSnapshotNodes));
  EXPECT_EQ(capped.nodes.back().role, "row");
}

TEST(FlattenTest, StatesRefsRolesAndTexts) {
  json states = json::array();
  for (int i = 0; i < 14; ++i) states.push_back(i == 7 ? std::string("secure") : "state" + std::to_string(i));
  states.push_back(repeat("s", 31));
  json root = {{"role", repeat("r", 60)},
               {"name", "  Title\n"},
               {"states", states},
               {"children",
                {{{"role", "row"}, {"ref_id", "@w1:e42"}},
                 {{"role", "row"}, {"ref_id", "w1:e42"}, {"name", "no at"}},
                 {{"role", "row"}, {"ref_id", "@w1:e1234567"}},
                 {{"role", "row"}, {"ref_id", "@w-1:e4"}, {"name", "hyphen"}},
                 {{"role", "row"}, {"ref_id", "@w1:e42\n"}},
                 {{"role", "row"}, {"ref_id", "@" + repeat("a", 41) + ":e1"}},
                 {{"role", "row"}, {"ref_id", 42}, {"name", 7}, {"value", "  "}},
                 {{"name", " \t "}, {"children", {element("cell", "child of a blank")}}},
                 {{"name", repeat("word ", 60) + "end"}},
                 {{"description", std::string("caf\xC3\xA9 ") + repeat("x", 301)}}}}};
  Flatten f;
  MacSnapshot s = f(root);
  ASSERT_EQ(s.nodes.size(), 7u);
  EXPECT_EQ(s.nodes[0].role, repeat("r", 40));
  EXPECT_EQ(s.nodes[0].name, "Title");
  EXPECT_EQ(s.nodes[0].states, (States{"secure", "state0", "state1", "state2", "state3", "state4", "state5", "state6",
                                       "state8", "state9"}));
  EXPECT_EQ(s.nodes[1].ref, "@w1:e42");
  EXPECT_EQ(s.nodes[2].name, "no at");
  EXPECT_FALSE(s.nodes[2].ref);
  EXPECT_EQ(s.nodes[3].name, "hyphen");
  EXPECT_FALSE(s.nodes[3].ref);
  EXPECT_EQ(s.nodes[4], (MacNode{.depth = 2, .role = "cell", .name = "child of a blank"}));
  EXPECT_EQ(s.nodes[5].role, "unknown");
  EXPECT_EQ(utf16Length(*s.nodes[5].name), 299u);  // 60 words of 5 units, cut after the last whole word
  EXPECT_EQ(s.nodes[6].description, "café");
  EXPECT_FALSE(s.complete);

  // Only the 15th state would be long; a long state is cut to 30 units.
  json few = {{"role", "row"}, {"name", "x"}, {"states", {repeat("s", 31), "secure"}}};
  EXPECT_EQ(f(few).nodes[0].states, (States{"secure", repeat("s", 30)}));

  // Texts of exactly 300 units keep the snapshot complete; a title over it does not.
  EXPECT_TRUE(f(element("row", repeat("x", 300))).complete);
  f.window = repeat("y", 301);
  MacSnapshot titled = f(element("row", "x"));
  EXPECT_FALSE(titled.complete);
  EXPECT_FALSE(titled.window);
  f.window = "  ";
  EXPECT_FALSE(f(element("row", "x")).window);
  f.window = std::nullopt;
  f.complete = false;
  EXPECT_FALSE(f(element("row", "x")).complete);
}

TEST(FlattenTest, DepthIsCappedAndDeepTreesAreWalked) {
  json node = element("leaf", "bottom");
  for (int i = 0; i < 60; ++i) node = element("group", "level", json::array({std::move(node)}));
  Flatten f;
  MacSnapshot s = f(node);
  ASSERT_EQ(s.nodes.size(), 61u);
  EXPECT_EQ(s.nodes[49].depth, 49);
  EXPECT_EQ(s.nodes[50].depth, 50);
  EXPECT_EQ(s.nodes.back().depth, 50);
  EXPECT_EQ(s.nodes.back().name, "bottom");

  // A tree far deeper than any window is still walked without exhausting the stack.
  json deep = json::object();
  json* at = &deep;
  for (int i = 0; i < 100000; ++i) {
    (*at)["role"] = "group";
    at = &(*at)["children"].emplace_back(json::object());
  }
  *at = {{"role", "leaf"}, {"name", "deepest"}};
  f.matching = Matching{"deepest", std::nullopt};
  MacSnapshot found = f(deep);
  ASSERT_EQ(found.nodes.size(), 1u);
  EXPECT_EQ(found.nodes[0].depth, 50);
}

TEST(FlattenTest, IgnoresWhatIsNotATree) {
  Flatten f;
  for (const json& root : {json(nullptr), json(3), json::array({element("row", "x")}),
                           json{{"role", 5}, {"children", {1, "two", nullptr}}},
                           json{{"children", "none"}, {"name", json::array({"x"})}}}) {
    MacSnapshot s = f(root);
    EXPECT_TRUE(s.nodes.empty()) << root.dump();
    EXPECT_TRUE(s.complete);
  }
}

}  // namespace
}  // namespace tovi
