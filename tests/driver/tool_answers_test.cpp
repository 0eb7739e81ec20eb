/*
 * Feeds answers of the desktop tool, as plain strings, to the functions that read them, and
 * compares what comes out; no process is started. The readers differ in what they forgive. Those
 * for actions, snapshots, searches, properties and values take `ok` as success just when it is the
 * JSON value true, while the lookups of a window id and a session id give a result even beside a
 * false `ok`. Most tests are tables whose rows show which malformed fields are passed over and
 * which spoil the whole answer.
 */
#include "driver/tool_answers.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "driver/driver_texts.h"
#include "driver_print.h"
#include "kit/text.h"

namespace tovi {
namespace {

using nlohmann::json;
using O = DriverOutcome;
using S = AgentSnapshot;

// Spelled out here and not taken from driver_texts, so that a changed constant makes these tests
// fail instead of changing along with them.
const std::string couldntRead = "Tovi couldn't read the window.";
const std::string couldntSearch = "Tovi couldn't search the window.";
const std::string couldntDo = "Tovi couldn't do that in the app.";
const std::string noWindow = "The app has no window open.";

// The smallest error that the action reader takes as definite: a code, plus the word under
// `disposition` that says the action did not reach the app.
json notDelivered(const std::string& code) {
  return {{"ok", false}, {"error", {{"code", code}, {"disposition", {{"delivery", "not_delivered"}}}}}};
}

// A snapshot error needs no delivery mark, as reading a window changes nothing in it. The
// candidates are the windows among which the tool could not choose.
json ambiguousWith(json candidates) {
  return {{"ok", false}, {"error", {{"code", "AMBIGUOUS_TARGET"}, {"details", {{"candidates", candidates}}}}}};
}

using testing::repeat;

TEST(DriverTextsTest, TextsAreExact) {
  namespace t = driver_texts;
  // Several entries are pieces that get joined with a name or title, so their outer spaces and
  // full stops are part of the contract: " wasn't in front, ..." follows an app's name, and
  // "Matches for " precedes the quoted search text.
  const std::vector<std::pair<std::string_view, std::string_view>> texts = {
      {t::couldntRead, "Tovi couldn't read the window."},
      {t::noWindowCalled, "No open window of the app is called "},
      {t::noWindowOpen, "The app has no window open."},
      {t::severalWindows, "The app has several windows open: "},
      {t::readOneByTitle, ". Read one by its title."},
      {t::severalUntitled, "The app has several windows open. Bring the one you mean to the front."},
      {t::aLongTitle, "a long title"},
      {t::matchesFor, "Matches for "},
      {t::couldntSearch, "Tovi couldn't search the window."},
      {t::couldntDo, "Tovi couldn't do that in the app."},
      {t::ambiguous, "Several look like that one, so Tovi can't tell which is meant. Use one that has no twin."},
      {t::needsPointer, "That element can't be used without moving the pointer, which Tovi doesn't do."},
      {t::notInstalled, "The app isn't installed on this Mac."},
      {t::wasntInFront, " wasn't in front, so Tovi didn't press the key."},
      {t::appWasntInFront, "The app wasn't in front, so Tovi didn't press the key."},
      {t::couldntOpen, "Tovi couldn't open that."},
      {t::homeVariable, "AGENT_DESKTOP_HOME"},
      {t::helperVariable, "AGENT_DESKTOP_MACOS_HELPER_PATH"},
      {t::sessionName, "Tovi"},
      {t::overlayLabel, "Tovi"},
      {t::overlayAccent, "#C8956C"},
      {t::openProgram, "/usr/bin/open"},
  };
  for (const auto& [actual, expected] : texts) EXPECT_EQ(actual, expected);
}

// The point of the table is the line between Failed and Unknown. A caller may take a Failed or
// StaleRef as "it did not happen"; Unknown must cover each answer that leaves this open, or an
// action could be done twice.
TEST(ReadActionEnvelopeTest, OutcomeOfEachAnswer) {
  struct Case {
    std::string name;
    std::string answer;
    DriverOutcome expected;
  };
  // An `ok` other than true leads on to the error, so the text "true" with a stale code and
  // not_delivered still gives StaleRef. Delivery is looked at before the code: STALE_REF without
  // the exact text "not_delivered" stays Unknown. Once delivery is ruled out, a missing, numeric
  // or unfamiliar code gives the general failure. Codes are compared with their case, so
  // "stale_ref" is an unfamiliar one. A stale reference and a vanished element both come out as
  // StaleRef.
  const std::vector<Case> cases = {
      {"ok", R"({"ok":true})", O::Ok{}},
      {"ok with data", R"({"ok":true,"data":{"x":1}})", O::Ok{}},
      {"ok as text", R"({"ok":"true"})", O::Unknown{}},
      {"ok as number", R"({"ok":1})", O::Unknown{}},
      {"ok as text, not delivered", R"({"ok":"true","error":{"code":"STALE_REF","disposition":{"delivery":"not_delivered"}}})",
       O::StaleRef{}},
      {"garbage", "not json", O::Unknown{}},
      {"empty output", "", O::Unknown{}},
      {"top-level array", R"([{"ok":true}])", O::Unknown{}},
      {"two documents", R"({"ok":true}{"ok":true})", O::Unknown{}},
      {"empty object", "{}", O::Unknown{}},
      {"false without error", R"({"ok":false})", O::Unknown{}},
      {"empty error", R"({"ok":false,"error":{}})", O::Unknown{}},
      {"stale without disposition", R"({"ok":false,"error":{"code":"STALE_REF"}})", O::Unknown{}},
      {"delivered", R"({"ok":false,"error":{"code":"STALE_REF","disposition":{"delivery":"delivered"}}})",
       O::Unknown{}},
      {"delivery not text", R"({"ok":false,"error":{"code":"STALE_REF","disposition":{"delivery":true}}})",
       O::Unknown{}},
      {"disposition not object", R"({"ok":false,"error":{"code":"STALE_REF","disposition":"not_delivered"}})",
       O::Unknown{}},
      {"delivery other case", R"({"ok":false,"error":{"code":"STALE_REF","disposition":{"delivery":"NOT_DELIVERED"}}})",
       O::Unknown{}},
      {"not delivered, no code", R"({"ok":false,"error":{"disposition":{"delivery":"not_delivered"}}})",
       O::Failed{couldntDo}},
      {"not delivered, numeric code", R"({"ok":false,"error":{"code":7,"disposition":{"delivery":"not_delivered"}}})",
       O::Failed{couldntDo}},
      {"permission", notDelivered("PERM_DENIED").dump(), O::PermissionDenied{}},
      {"stale", notDelivered("STALE_REF").dump(), O::StaleRef{}},
      {"element gone", notDelivered("ELEMENT_NOT_FOUND").dump(), O::StaleRef{}},
      {"ambiguous", notDelivered("AMBIGUOUS_TARGET").dump(),
       O::Failed{"Several look like that one, so Tovi can't tell which is meant. Use one that has no twin."}},
      {"policy", notDelivered("POLICY_DENIED").dump(),
       O::Failed{"That element can't be used without moving the pointer, which Tovi doesn't do."}},
      {"unsupported", notDelivered("ACTION_NOT_SUPPORTED").dump(),
       O::Failed{"That element can't be used without moving the pointer, which Tovi doesn't do."}},
      {"not installed", notDelivered("APP_NOT_FOUND").dump(), O::Failed{"The app isn't installed on this Mac."}},
      {"no window is another code", notDelivered("WINDOW_NOT_FOUND").dump(), O::Failed{couldntDo}},
      {"code in other case", notDelivered("stale_ref").dump(), O::Failed{couldntDo}},
  };
  for (const auto& c : cases) EXPECT_EQ(readActionEnvelope(c.answer), c.expected) << c.name;
}

TEST(ReadSnapshotEnvelopeTest, SnapshotOfEachAnswer) {
  const json tree = {{"role", "window"}, {"name", "Groceries"}, {"children", json::array()}};
  std::vector<json> twelve;
  // Two more than the message names: it stops after ten titles, and so does the list kept beside
  // it.
  for (int i = 1; i <= 12; ++i) twelve.push_back({{"title", "W" + std::to_string(i)}});
  // The message quotes this title only up to its 16th word: 16 * 4 letters and 15 spaces, 79
  // units, with no space left at the end. A title of 90 units without any space has no such place
  // to cut and is quoted as "a long title". The list beside the message keeps both in full.
  const std::string longTitle = repeat("word ", 30);  // 150 units
  struct Case {
    std::string name;
    std::string answer;
    // Written in field order: a Tree is the window title, the root, whether it is complete, and
    // the window id; a Failed is the message, the same message without titles, and the titles
    // themselves.
    AgentSnapshot expected;
  };
  // The tree is the one field that must be right, and it must be an object. A title or id that is
  // not text is dropped, and a `complete` that is missing or not a Bool counts as false, so a
  // partial tree is not passed off as whole. PERM_DENIED is recognised even when `ok` is absent.
  // For an ambiguous window, untitled candidates are skipped, but one candidate that is not an
  // object discards them all. Quotes inside a title are left as they are.
  const std::vector<Case> cases = {
      {"whole",
       json{{"ok", true},
            {"data", {{"tree", tree}, {"window", {{"title", "Groceries"}, {"id", "w-7"}}}, {"complete", true}}}}
           .dump(),
       S::Tree{"Groceries", tree, true, "w-7"}},
      {"no complete flag, no window", json{{"ok", true}, {"data", {{"tree", tree}}}}.dump(),
       S::Tree{std::nullopt, tree, false, std::nullopt}},
      {"window not an object, complete not a Bool",
       json{{"ok", true}, {"data", {{"tree", tree}, {"window", "Groceries"}, {"complete", 1}}}}.dump(),
       S::Tree{std::nullopt, tree, false, std::nullopt}},
      {"numeric title and id",
       json{{"ok", true}, {"data", {{"tree", tree}, {"window", {{"title", 3}, {"id", 7}}}}}}.dump(),
       S::Tree{std::nullopt, tree, false, std::nullopt}},
      {"tree not an object", json{{"ok", true}, {"data", {{"tree", json::array()}}}}.dump(), S::Failed{couldntRead}},
      {"no data", R"({"ok":true})", S::Failed{couldntRead}},
      {"garbage", "{", S::Failed{couldntRead}},
      {"empty object", "{}", S::Failed{couldntRead}},
      {"ok as text", json{{"ok", "true"}, {"data", {{"tree", tree}}}}.dump(), S::Failed{couldntRead}},
      {"no error", R"({"ok":false})", S::Failed{couldntRead}},
      {"permission", R"({"ok":false,"error":{"code":"PERM_DENIED"}})", S::PermissionDenied{}},
      {"permission without ok", R"({"error":{"code":"PERM_DENIED"}})", S::PermissionDenied{}},
      {"no window", R"({"ok":false,"error":{"code":"WINDOW_NOT_FOUND"}})", S::Failed{noWindow}},
      {"stale is another code", R"({"ok":false,"error":{"code":"STALE_REF"}})", S::Failed{couldntRead}},
      {"ambiguous without details", R"({"ok":false,"error":{"code":"AMBIGUOUS_TARGET"}})",
       S::Failed{"The app has several windows open. Bring the one you mean to the front."}},
      {"ambiguous with untitled candidates",
       ambiguousWith({{{"title", ""}}, {{"id", "w-1"}}, {{"title", 5}}}).dump(),
       S::Failed{"The app has several windows open. Bring the one you mean to the front."}},
      {"ambiguous, a candidate not an object", ambiguousWith({{{"title", "A"}}, "B"}).dump(),
       S::Failed{"The app has several windows open. Bring the one you mean to the front."}},
      {"ambiguous, titles quoted",
       ambiguousWith({{{"title", "Inbox"}}, {{"title", ""}}, {{"id", "x"}}, {{"title", "Drafts \"old\""}}}).dump(),
       S::Failed{"The app has several windows open: \"Inbox\", \"Drafts \"old\"\". Read one by its title.",
                 "The app has several windows open. Bring the one you mean to the front.", {"Inbox", "Drafts \"old\""}}},
      {"ambiguous, twelve candidates", ambiguousWith(twelve).dump(),
       S::Failed{"The app has several windows open: \"W1\", \"W2\", \"W3\", \"W4\", \"W5\", \"W6\", \"W7\", \"W8\", "
                 "\"W9\", \"W10\". Read one by its title.",
                 "The app has several windows open. Bring the one you mean to the front.",
                 {"W1", "W2", "W3", "W4", "W5", "W6", "W7", "W8", "W9", "W10"}}},
      {"ambiguous, long and wordless titles",
       ambiguousWith({{{"title", longTitle}}, {{"title", repeat("x", 90)}}}).dump(),
       S::Failed{"The app has several windows open: \"" + repeat("word ", 16).substr(0, 79) +
                 "\", \"a long title\". Read one by its title.",
                 "The app has several windows open. Bring the one you mean to the front.",
                 {longTitle, repeat("x", 90)}}},
  };
  for (const auto& c : cases) EXPECT_EQ(readSnapshotEnvelope(c.answer), c.expected) << c.name;
}

TEST(ReadFindEnvelopeTest, SearchResultOfEachAnswer) {
  // A match goes into the result as it came, with its ref_id, so that it can be used like an
  // element of a snapshot.
  const json match = {{"role", "button"}, {"name", "Milk"}, {"ref_id", "@w7:e3"}};
  // The shape in which matches are returned: they have no window tree of their own, so they become
  // the children of a made-up list element.
  auto list = [](json children) { return json{{"role", "list"}, {"children", std::move(children)}}; };
  // Takes the place of the window title in the resulting tree; the id stays empty.
  const std::string title = "Matches for \"milk\"";
  struct Case {
    std::string name;
    std::string answer;
    std::string text;
    AgentSnapshot expected;
  };
  // Once `ok` is true a search does not fail. Missing data, data of another type or a single match
  // that is not an object all give an empty list. The default here is the reverse of a snapshot's:
  // unless `truncated` is the Bool true, the result counts as complete. A search text of 120
  // letters is cut to 100 inside the quotes. An ambiguous window gets the general search failure,
  // without the titles a snapshot would name.
  const std::vector<Case> cases = {
      {"matches", json{{"ok", true}, {"data", {{"matches", {match}}, {"truncated", false}}}}.dump(), "milk",
       S::Tree{title, list({match}), true, std::nullopt}},
      {"truncated", json{{"ok", true}, {"data", {{"matches", {match}}, {"truncated", true}}}}.dump(), "milk",
       S::Tree{title, list({match}), false, std::nullopt}},
      {"no data", R"({"ok":true})", "milk", S::Tree{title, list(json::array()), true, std::nullopt}},
      {"data not an object", R"({"ok":true,"data":[1]})", "milk", S::Tree{title, list(json::array()), true, std::nullopt}},
      {"matches with a non-object", json{{"ok", true}, {"data", {{"matches", {match, 3}}}}}.dump(), "milk",
       S::Tree{title, list(json::array()), true, std::nullopt}},
      {"truncated not a Bool", json{{"ok", true}, {"data", {{"matches", {match}}, {"truncated", "yes"}}}}.dump(),
       "milk", S::Tree{title, list({match}), true, std::nullopt}},
      {"long search text is cut", R"({"ok":true})", repeat("a", 120),
       S::Tree{"Matches for \"" + repeat("a", 100) + "\"", list(json::array()), true, std::nullopt}},
      {"garbage", "]]", "milk", S::Failed{couldntSearch}},
      {"empty object", "{}", "milk", S::Failed{couldntSearch}},
      {"ok as number", R"({"ok":1,"data":{"matches":[]}})", "milk", S::Failed{couldntSearch}},
      {"permission", R"({"ok":false,"error":{"code":"PERM_DENIED"}})", "milk", S::PermissionDenied{}},
      {"no window", R"({"ok":false,"error":{"code":"WINDOW_NOT_FOUND"}})", "milk", S::Failed{noWindow}},
      {"ambiguous is another code", R"({"ok":false,"error":{"code":"AMBIGUOUS_TARGET"}})", "milk",
       S::Failed{couldntSearch}},
      {"no error", R"({"ok":false})", "milk", S::Failed{couldntSearch}},
  };
  for (const auto& c : cases) EXPECT_EQ(readFindEnvelope(c.answer, c.text), c.expected) << c.name;
}

TEST(AnswerDepthTest, AnswersNestedTooDeeplyAreUnreadable) {
  // `levels` arrays inside the envelope: the whole answer nests one level more.
  auto nestedAction = [](int levels) { return R"({"ok":true,"x":)" + repeat("[", levels) + repeat("]", levels) + "}"; };
  // 255 arrays and the envelope's own object make 256 levels, the deepest answer that is still
  // read; one more is refused. The refusal is Unknown although the answer begins with a true `ok`.
  EXPECT_EQ(readActionEnvelope(nestedAction(255)), O(O::Ok{}));
  EXPECT_EQ(readActionEnvelope(nestedAction(256)), O(O::Unknown{}));
  // Far past the limit the result has to be the same refusal and not an exhausted stack.
  EXPECT_EQ(readActionEnvelope(nestedAction(100000)), O(O::Unknown{}));

  // Element levels, two of JSON each: far deeper than the tool's "--max-depth 20" still reads.
  auto elements = [](int levels) {
    // One element opens an object and its `children` array, hence two levels. 120 elements make
    // 240; the snapshot envelope adds 2 and the search envelope 3, so 243 at most, still within
    // 256.
    return repeat(R"({"role":"group","children":[)", levels) + repeat("]}", levels);
  };
  auto snapshot = [](const std::string& tree) { return R"({"ok":true,"data":{"tree":)" + tree + "}}"; };
  auto find = [](const std::string& tree) { return R"({"ok":true,"data":{"matches":[)" + tree + "]}}"; };
  auto deep = readSnapshotEnvelope(snapshot(elements(120)));
  // Stops the test here if the answer was refused, because the next line dereferences the tree.
  ASSERT_TRUE(deep.is<S::Tree>());
  EXPECT_EQ(deep.as<S::Tree>()->root["children"][0]["role"], "group");
  EXPECT_TRUE(readFindEnvelope(find(elements(120)), "x").is<S::Tree>());

  const std::string tooDeep = elements(100000);
  EXPECT_EQ(readSnapshotEnvelope(snapshot(tooDeep)), S(S::Failed{couldntRead}));
  EXPECT_EQ(readFindEnvelope(find(tooDeep), "x"), S(S::Failed{couldntSearch}));
  // The value "v" comes before the deep part and is readable by itself, yet the answer is refused
  // as a whole.
  EXPECT_EQ(readValueAnswer(R"({"ok":true,"data":{"value":"v","x":)" + tooDeep + "}}"), std::nullopt);
}

// A property is true or false only by a readable answer that says so; anything else is no answer.
TEST(PropertyAndValueReadersTest, AnswersGiveBoolAndText) {
  struct Case {
    std::string answer;
    std::optional<bool> focused;
    std::optional<std::string> value;
  };
  // A Bool in `result` wins over one in `value`, but a `result` of another type is passed over:
  // "true" as text beside a false `value` gives false. The value reader tells two kinds of nothing
  // apart: an empty text when the tool answered true without a text value, and no value when the
  // answer is unreadable or its `ok` is not true.
  const std::vector<Case> cases = {
      {R"({"ok":true,"data":{"result":true}})", true, ""},
      {R"({"ok":true,"data":{"result":false,"value":true}})", false, ""},
      {R"({"ok":true,"data":{"value":true}})", true, ""},
      {R"({"ok":true,"data":{"value":false}})", false, ""},
      {R"({"ok":true,"data":{"result":"true"}})", std::nullopt, ""},
      {R"({"ok":true,"data":{"result":"true","value":false}})", false, ""},
      {R"({"ok":true,"data":{"value":"Milk"}})", std::nullopt, "Milk"},
      {R"({"ok":true,"data":{"value":3}})", std::nullopt, ""},
      {R"({"ok":true,"data":{}})", std::nullopt, ""},
      {R"({"ok":true,"data":"x"})", std::nullopt, ""},
      {R"({"ok":true})", std::nullopt, ""},
      {R"({"ok":false,"data":{"result":true,"value":"Milk"}})", std::nullopt, std::nullopt},
      {R"({"ok":"true","data":{"result":true,"value":"Milk"}})", std::nullopt, std::nullopt},
      {"garbage", std::nullopt, std::nullopt},
      {"[]", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    // Both readers get the same answer, so a row also shows what one of them makes of an answer
    // meant for the other.
    EXPECT_EQ(readPropertyAnswer(c.answer), c.focused) << c.answer;
    EXPECT_EQ(readValueAnswer(c.answer), c.value) << c.answer;
  }
}

TEST(WindowIdLookupTest, EqualTitleBeatsContainingTitle) {
  // The false `ok` is there to show that the lookup does not ask for it. The fourth window has no
  // title and the fifth a numeric id, so neither can be returned.
  const std::string windows =
      json{{"ok", false},
           {"data", {{{"id", "w-1"}, {"title", "Inbox"}}, {{"id", "w-2"}, {"title", "Inbox (3)"}},
                     {{"id", "w-3"}, {"title", "ÉTÉ Notes"}}, {{"id", "w-4"}}, {{"id", 5}, {"title", "Drafts"}}}}}
          .dump();
  struct Case {
    std::string answer;
    std::string title;
    std::optional<std::string> id;
  };
  // Case is ignored, beyond ASCII too: "été" finds "ÉTÉ Notes". "inbox" is contained in two titles
  // but equals the first, while "INBOX (3)" equals the second and skips the first. With no equal
  // title the first containing one wins, so "box" gives w-1. A list with one entry that is not an
  // object gives no id, even if another entry fits.
  const std::vector<Case> cases = {
      {windows, "inbox", "w-1"},
      {windows, "INBOX (3)", "w-2"},
      {windows, "(3)", "w-2"},
      {windows, "box", "w-1"},
      {windows, "été", "w-3"},
      {windows, "Drafts", std::nullopt},
      {windows, "Sent", std::nullopt},
      {R"({"data":{"id":"w-1","title":"Inbox"}})", "Inbox", std::nullopt},
      {R"({"data":[{"id":"w-1","title":"Inbox"},7]})", "Inbox", std::nullopt},
      {"garbage", "Inbox", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(windowIdIn(c.answer, c.title), c.id) << c.title << " in " << c.answer;
}

TEST(SessionAnswerTest, OnlyATextSessionIdCounts) {
  // The id counts despite the false `ok`. It has to be text and lie under `data`: a number, or an
  // id at the top level, gives none.
  EXPECT_EQ(readSessionId(R"({"ok":false,"data":{"session_id":"s1"}})"), "s1");
  EXPECT_EQ(readSessionId(R"({"ok":true,"data":{"session_id":1}})"), std::nullopt);
  EXPECT_EQ(readSessionId(R"({"ok":true,"data":{}})"), std::nullopt);
  EXPECT_EQ(readSessionId(R"({"ok":true,"session_id":"s1"})"), std::nullopt);
  EXPECT_EQ(readSessionId("session s1"), std::nullopt);
}

}  // namespace
}  // namespace tovi
