/*
 * Feeds JSON to readAction and checks that it is either taken as a typed MacAction or turned down
 * whole with nullopt. The table holds exact results, so it also fixes what the reader cuts,
 * normalises, encodes or fills in on the way. A second table builds actions directly, past the
 * reader, and checks what the accessors derive from them. The last tests probe the bundle id
 * pattern at its length limit and give the reader thousands of random objects, where just the
 * absence of an exception counts.
 */
#include "jobs/mac_action.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <random>
#include "kit/text.h"

namespace tovi {
namespace {

using nlohmann::json;
using A = MacAction;

using testing::repeat;

// An optional field of the wrong JSON type is mostly read as absent: surface 7, root 12, role 1,
// direction 1 and submit 1 give the defaults. A string that is present but not valid rejects the
// action, as with surface "toolbar", root "e12" or direction "Down". The app of open_file is
// stricter, since null or 3 is rejected there rather than dropped, and "on" of check has no
// default, so 1 or a missing value rejects.
TEST(ReadActionTest, ReadsOrRejectsWholeActions) {
  const std::string app = "com.apple.Notes";
  // A ref is an id between @ and a colon, then e and digits. Rows below reject seven digits after
  // the e and an id of 41 characters.
  const std::string ref = "@w1:e12";
  // One character that takes four bytes in UTF-8 and two units in UTF-16, so it shows what a limit
  // counts. The find text takes 200 of them but not 201 letters, so it counts characters. The type
  // text takes 500 and refuses one more x, so its limit of 1000 counts UTF-16 units.
  const std::string emoji = "\U0001F600";
  struct Case {
    std::string name;
    // nlohmann turns a braced list into an object when its elements are pairs led by a string, so
    // the rows need no json::object; the one that wants a list spells out json::array.
    json input;
    std::optional<MacAction> expected;
  };
  const std::vector<Case> cases = {
      {"no type", {{"app", app}}, std::nullopt},
      {"numeric type", {{"type", 5}}, std::nullopt},
      {"unknown type", {{"type", "drag"}, {"app", app}}, std::nullopt},
      {"not an object", json::array({"list_apps"}), std::nullopt},
      {"list apps", {{"type", "list_apps"}, {"app", 7}}, A::ListApps{}},

      {"read front window", {{"type", "read_app"}, {"app", app}}, A::ReadApp{app, {}}},
      {"read without app", {{"type", "read_app"}}, std::nullopt},
      {"read unknown surface", {{"type", "read_app"}, {"app", app}, {"surface", "toolbar"}}, std::nullopt},
      {"read numeric surface", {{"type", "read_app"}, {"app", app}, {"surface", 7}}, A::ReadApp{app, {}}},
      {"read menu", {{"type", "read_app"}, {"app", app}, {"surface", "menu"}}, A::ReadApp{app, {"menu", {}, {}}}},
      {"read bad root", {{"type", "read_app"}, {"app", app}, {"root", "e12"}}, std::nullopt},
      {"read numeric root", {{"type", "read_app"}, {"app", app}, {"root", 12}}, A::ReadApp{app, {}}},
      {"read root", {{"type", "read_app"}, {"app", app}, {"root", ref}}, A::ReadApp{app, {{}, {}, ref}}},
      {"read long title", {{"type", "read_app"}, {"app", app}, {"window", repeat("w", 301)}},
       A::ReadApp{app, {{}, repeat("w", 300), {}}}},

      {"find", {{"type", "find"}, {"app", app}, {"text", "Milk"}}, A::Find{app, "Milk", {}}},
      {"find with role cut", {{"type", "find"}, {"app", app}, {"text", "Milk"}, {"role", repeat("r", 41)}},
       A::Find{app, "Milk", repeat("r", 40)}},
      {"find numeric role", {{"type", "find"}, {"app", app}, {"text", "Milk"}, {"role", 1}}, A::Find{app, "Milk", {}}},
      {"find 201 characters", {{"type", "find"}, {"app", app}, {"text", repeat("x", 201)}}, std::nullopt},
      {"find 200 emoji", {{"type", "find"}, {"app", app}, {"text", repeat(emoji, 200)}},
       A::Find{app, repeat(emoji, 200), {}}},
      {"find empty", {{"type", "find"}, {"app", app}, {"text", ""}}, std::nullopt},
      {"find one-label app", {{"type", "find"}, {"app", "Notes"}, {"text", "x"}}, std::nullopt},
      {"wait for", {{"type", "wait_for"}, {"app", app}, {"text", "Done"}}, A::WaitFor{app, "Done"}},
      {"wait for nothing", {{"type", "wait_for"}, {"app", app}}, std::nullopt},
      {"open app", {{"type", "open_app"}, {"app", app}}, A::OpenApp{app}},

      {"open url", {{"type", "open_url"}, {"app", app}, {"url", "HTTPS://example.com/x"}},
       A::OpenURL{app, "HTTPS://example.com/x"}},
      {"open ftp", {{"type", "open_url"}, {"app", app}, {"url", "ftp://example.com"}}, std::nullopt},
      {"open without scheme", {{"type", "open_url"}, {"app", app}, {"url", "example.com"}}, std::nullopt},
      {"open 2049 characters", {{"type", "open_url"}, {"app", app}, {"url", "https://e.com/" + repeat("a", 2035)}},
       std::nullopt},
      {"open 2048 characters", {{"type", "open_url"}, {"app", app}, {"url", "https://e.com/" + repeat("a", 2034)}},
       A::OpenURL{app, "https://e.com/" + repeat("a", 2034)}},
      // What a URI may not hold is percent-encoded first, and the step keeps the encoded form.
      {"open non-ASCII path", {{"type", "open_url"}, {"app", app}, {"url", "https://de.wikipedia.org/wiki/Stra\u00dfe"}},
       A::OpenURL{app, "https://de.wikipedia.org/wiki/Stra%C3%9Fe"}},
      {"open space, bar, braces", {{"type", "open_url"}, {"app", app}, {"url", "https://e.com/a b?q=x|y{z}"}},
       A::OpenURL{app, "https://e.com/a%20b?q=x%7Cy%7Bz%7D"}},
      {"open non-ASCII host", {{"type", "open_url"}, {"app", app}, {"url", "https://b\u00fccher.example/"}},
       A::OpenURL{app, "https://b%C3%BCcher.example/"}},
      {"open escapes kept", {{"type", "open_url"}, {"app", app}, {"url", "https://e.com/a%2Fb%c3%9f"}},
       A::OpenURL{app, "https://e.com/a%2Fb%c3%9f"}},
      // The limit counts the characters given, not the longer encoded text.
      {"open 2048 encoded characters", {{"type", "open_url"}, {"app", app}, {"url", "https://e.com/" + repeat("\u00df", 2034)}},
       A::OpenURL{app, "https://e.com/" + repeat("%C3%9F", 2034)}},
      {"open 2049 encoded characters", {{"type", "open_url"}, {"app", app}, {"url", "https://e.com/" + repeat("\u00df", 2035)}},
       std::nullopt},
      {"open space in scheme", {{"type", "open_url"}, {"app", app}, {"url", "ht tp://e.com/"}}, std::nullopt},
      {"open leading space", {{"type", "open_url"}, {"app", app}, {"url", " https://e.com/"}}, std::nullopt},
      {"open open bracket", {{"type", "open_url"}, {"app", app}, {"url", "http://[::1/"}}, std::nullopt},
      {"open bad port", {{"type", "open_url"}, {"app", app}, {"url", "https://e.com:8o/"}}, std::nullopt},
      {"open non-ASCII scheme", {{"type", "open_url"}, {"app", app}, {"url", "h\u00fcttps://e.com/"}}, std::nullopt},

      {"open file without app", {{"type", "open_file"}, {"path", "Documents/a.txt"}},
       A::OpenFile{std::nullopt, "Documents/a.txt"}},
      {"open file with app", {{"type", "open_file"}, {"path", "a.txt"}, {"app", app}}, A::OpenFile{app, "a.txt"}},
      {"open file null app", {{"type", "open_file"}, {"path", "a.txt"}, {"app", nullptr}}, std::nullopt},
      {"open file numeric app", {{"type", "open_file"}, {"path", "a.txt"}, {"app", 3}}, std::nullopt},
      {"open file bad app", {{"type", "open_file"}, {"path", "a.txt"}, {"app", "Notes"}}, std::nullopt},
      {"open file empty path", {{"type", "open_file"}, {"path", ""}}, std::nullopt},
      {"open file absolute", {{"type", "open_file"}, {"path", "/etc/passwd"}}, std::nullopt},
      {"open file tilde", {{"type", "open_file"}, {"path", "~/a"}}, std::nullopt},
      {"open file parent", {{"type", "open_file"}, {"path", "a/../../b"}}, std::nullopt},
      {"open file doubled slash", {{"type", "open_file"}, {"path", "a//b"}}, A::OpenFile{std::nullopt, "a//b"}},
      {"open file dotted name", {{"type", "open_file"}, {"path", "a/..b"}}, A::OpenFile{std::nullopt, "a/..b"}},
      {"open file NUL", {{"type", "open_file"}, {"path", std::string("a\0b", 3)}}, std::nullopt},

      {"scroll default", {{"type", "scroll"}, {"app", app}, {"ref", ref}}, A::Scroll{app, ref, "down"}},
      {"scroll numeric direction", {{"type", "scroll"}, {"app", app}, {"ref", ref}, {"direction", 1}},
       A::Scroll{app, ref, "down"}},
      {"scroll Down", {{"type", "scroll"}, {"app", app}, {"ref", ref}, {"direction", "Down"}}, std::nullopt},
      {"scroll left", {{"type", "scroll"}, {"app", app}, {"ref", ref}, {"direction", "left"}}, A::Scroll{app, ref, "left"}},
      {"click", {{"type", "click"}, {"app", app}, {"ref", ref}}, A::Click{app, ref}},
      {"click seven-digit ref", {{"type", "click"}, {"app", app}, {"ref", "@w1:e1234567"}}, std::nullopt},
      {"click 41-character ref id", {{"type", "click"}, {"app", app}, {"ref", "@" + repeat("a", 41) + ":e1"}},
       std::nullopt},
      {"double click", {{"type", "double_click"}, {"app", app}, {"ref", ref}}, A::DoubleClick{app, ref}},
      {"check", {{"type", "check"}, {"app", app}, {"ref", ref}, {"on", false}}, A::Check{app, ref, false}},
      {"check without on", {{"type", "check"}, {"app", app}, {"ref", ref}}, std::nullopt},
      {"check numeric on", {{"type", "check"}, {"app", app}, {"ref", ref}, {"on", 1}}, std::nullopt},
      {"select", {{"type", "select"}, {"app", app}, {"ref", ref}, {"option", "Large"}}, A::Select{app, ref, "Large"}},
      {"select empty", {{"type", "select"}, {"app", app}, {"ref", ref}, {"option", ""}}, std::nullopt},

      {"type", {{"type", "type"}, {"app", app}, {"ref", ref}, {"text", "Milk"}}, A::Type{app, ref, "Milk", false}},
      {"type submit", {{"type", "type"}, {"app", app}, {"ref", ref}, {"text", "Milk"}, {"submit", true}},
       A::Type{app, ref, "Milk", true}},
      {"type numeric submit", {{"type", "type"}, {"app", app}, {"ref", ref}, {"text", "M"}, {"submit", 1}},
       A::Type{app, ref, "M", false}},
      {"type empty", {{"type", "type"}, {"app", app}, {"ref", ref}, {"text", ""}}, std::nullopt},
      {"type 1000 units", {{"type", "type"}, {"app", app}, {"ref", ref}, {"text", repeat(emoji, 500)}},
       A::Type{app, ref, repeat(emoji, 500), false}},
      {"type 1001 units", {{"type", "type"}, {"app", app}, {"ref", ref}, {"text", repeat(emoji, 500) + "x"}},
       std::nullopt},
      {"type without ref", {{"type", "type"}, {"app", app}, {"text", "x"}}, std::nullopt},
      {"set empty value", {{"type", "set_value"}, {"app", app}, {"ref", ref}, {"text", ""}}, A::SetValue{app, ref, ""}},
      {"set without text", {{"type", "set_value"}, {"app", app}, {"ref", ref}}, std::nullopt},

      {"press normalised", {{"type", "press_key"}, {"app", app}, {"keys", "Cmd + Shift + K"}},
       A::PressKey{app, "cmd+shift+k"}},
      {"press three modifiers", {{"type", "press_key"}, {"app", app}, {"keys", "ctrl+alt+shift+f12"}},
       A::PressKey{app, "ctrl+alt+shift+f12"}},
      {"press four modifiers", {{"type", "press_key"}, {"app", app}, {"keys", "cmd+ctrl+alt+shift+k"}}, std::nullopt},
      {"press f13", {{"type", "press_key"}, {"app", app}, {"keys", "f13"}}, std::nullopt},
      {"press modifier alone", {{"type", "press_key"}, {"app", app}, {"keys", "ctrl+"}}, std::nullopt},
      {"press punctuation", {{"type", "press_key"}, {"app", app}, {"keys", "cmd+["}}, A::PressKey{app, "cmd+["}},
      {"press named key", {{"type", "press_key"}, {"app", app}, {"keys", "PageDown"}}, A::PressKey{app, "pagedown"}},
      {"press numeric keys", {{"type", "press_key"}, {"app", app}, {"keys", 5}}, std::nullopt},
  };
  // The exact comparison also pins the form of key chords: "Cmd + Shift + K" comes back as
  // cmd+shift+k, in lower case without spaces. Three modifiers are accepted and four refused, f12
  // is a key and f13 is not, and a modifier with no key after it is refused.
  for (const auto& c : cases) EXPECT_EQ(readAction(c.input), c.expected) << c.name;
}

TEST(MacActionTest, DerivedProperties) {
  const std::string app = "a.b";
  struct Case {
    std::string name;
    MacAction action;
    // The bundle id is empty for list_apps and for open_file without an app. For select, the text
    // is the option chosen.
    std::optional<std::string> bundleId, ref, text;
    // Text is entered by select, type and set_value. Those are reviewed, and so are opening a URL
    // or file, clicks, check and key presses; reading, finding, waiting, scrolling, listing and
    // opening an app are not.
    bool entersText, isReviewed;
    // The pressed key is the chord of press_key, or "return" when typed text holds a line break,
    // for which U+2029 counts as well as a line feed. Typing with submit fills pressesIn with the
    // app but leaves pressed empty, so the two cannot stand in for each other.
    std::optional<std::string> pressed, pressesIn;
    // False for list_apps, find, and a read of a menu or of a window given by title; a read with
    // no surface or with "window" gives true.
    bool endsInFront;
  };
  const std::nullopt_t no = std::nullopt;
  const std::vector<Case> cases = {
      {"read front", A::ReadApp{app, {}}, app, no, no, false, false, no, no, true},
      {"read window surface", A::ReadApp{app, {"window", {}, {}}}, app, no, no, false, false, no, no, true},
      {"read menu", A::ReadApp{app, {"menu", {}, {}}}, app, no, no, false, false, no, no, false},
      {"read titled", A::ReadApp{app, {{}, "Inbox", {}}}, app, no, no, false, false, no, no, false},
      {"find", A::Find{app, "x", {}}, app, no, no, false, false, no, no, false},
      {"wait", A::WaitFor{app, "x"}, app, no, no, false, false, no, no, true},
      {"open app", A::OpenApp{app}, app, no, no, false, false, no, no, true},
      {"open url", A::OpenURL{app, "https://e.com"}, app, no, no, false, true, no, no, true},
      {"open file", A::OpenFile{no, "a"}, no, no, no, false, true, no, no, true},
      {"scroll", A::Scroll{app, "@a:e1", "up"}, app, "@a:e1", no, false, false, no, no, true},
      {"click", A::Click{app, "@a:e1"}, app, "@a:e1", no, false, true, no, no, true},
      {"double", A::DoubleClick{app, "@a:e1"}, app, "@a:e1", no, false, true, no, no, true},
      {"check", A::Check{app, "@a:e1", true}, app, "@a:e1", no, false, true, no, no, true},
      {"select", A::Select{app, "@a:e1", "Big"}, app, "@a:e1", "Big", true, true, no, no, true},
      {"type", A::Type{app, "@a:e1", "hi", false}, app, "@a:e1", "hi", true, true, no, no, true},
      {"type submit", A::Type{app, "@a:e1", "hi", true}, app, "@a:e1", "hi", true, true, no, app, true},
      {"type line feed", A::Type{app, "@a:e1", "hi\n", false}, app, "@a:e1", "hi\n", true, true, "return", app, true},
      {"type paragraph separator", A::Type{app, "@a:e1", "a\u2029b", false}, app, "@a:e1", "a\u2029b", true, true,
       "return", app, true},
      {"set", A::SetValue{app, "@a:e1", "v"}, app, "@a:e1", "v", true, true, no, no, true},
      {"press", A::PressKey{app, "cmd+s"}, app, no, no, false, true, "cmd+s", app, true},
      {"list", A::ListApps{}, no, no, no, false, false, no, no, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.action.bundleId(), c.bundleId) << c.name;
    EXPECT_EQ(c.action.ref(), c.ref) << c.name;
    EXPECT_EQ(c.action.text(), c.text) << c.name;
    EXPECT_EQ(c.action.entersText(), c.entersText) << c.name;
    EXPECT_EQ(c.action.isReviewed(), c.isReviewed) << c.name;
    EXPECT_EQ(c.action.pressed(), c.pressed) << c.name;
    EXPECT_EQ(c.action.pressesIn(), c.pressesIn) << c.name;
    EXPECT_EQ(c.action.endsInFront(), c.endsInFront) << c.name;
  }
}

TEST(BundleIdTest, LengthAndPattern) {
  for (const char* good : {"a.b", "com.apple.Notes", "com.my-app.x2"}) EXPECT_TRUE(isBundleId(good)) << good;
  // In turn: no dot (twice), an empty label in the middle, at the start and at the end, a space,
  // and letters outside ASCII.
  for (const char* bad : {"ab", "Notes", "com..apple", ".com.apple", "com.apple.", "com.app le", "com.\u00E9t\u00E9"}) {
    EXPECT_FALSE(isBundleId(bad)) << bad;
  }
  // The prefix adds two characters, so 155 is the longest id accepted and 156 is refused.
  EXPECT_TRUE(isBundleId("a." + repeat("b", 153)));
  EXPECT_FALSE(isBundleId("a." + repeat("b", 154)));
}

// Mutated action objects: the reader must only ever return.
TEST(ReadActionTest, SurvivesRandomObjects) {
  // A fixed seed makes mt19937 give the same sequence on each run, so a failure can be repeated.
  std::mt19937 rng(1234);
  // Field names that actions really use, so that random values land where the reader looks.
  const std::vector<std::string> keys = {"type", "app", "ref", "text", "surface", "window", "root", "role",
                                         "url", "path", "direction", "on", "option", "submit", "keys"};
  const std::vector<std::string> types = {"list_apps", "read_app", "find", "wait_for", "open_app", "open_url",
                                          "open_file", "scroll", "click", "double_click", "check", "select",
                                          "type", "set_value", "press_key", "x"};
  auto randomValue = [&]() -> json {
    switch (rng() % 9) {
      case 0: return nullptr;
      case 1: return rng() % 2 == 0;
      case 2: return static_cast<int>(rng());
      // A valid JSON number far outside the range of the integer types.
      case 3: return 1e300;
      case 4: return json::array({1, "a"});
      case 5: return json::object({{"k", 1}});
      case 6: return types[rng() % types.size()];
      // About nine in ten of these numbers have seven digits, one more than a ref may have; the
      // rest stay within that limit.
      case 7: return std::string("@w1:e") + std::to_string(rng() % 10'000'000);
      default: {
        std::string s;
        for (int i = rng() % 40; i > 0; --i) s.push_back(static_cast<char>(rng() % 256));
        // In replace mode dump() swaps invalid bytes for U+FFFD where the default would throw, so
        // what reaches the reader is valid UTF-8. The value is the quoted and escaped JSON text,
        // with com.x after the closing quote.
        return json(s).dump(-1, ' ', false, json::error_handler_t::replace) + "com.x";
      }
    }
  };
  for (int i = 0; i < 5000; ++i) {
    json object = json::object();
    // Draws up to seven fields; a key drawn twice keeps the later value, so the object may hold
    // fewer.
    for (int k = rng() % 8; k > 0; --k) object[keys[rng() % keys.size()]] = randomValue();
    // About half the objects get a type from the list. Without this, many would have no type or
    // one that is not a string, and the checks on the other fields would see little use.
    if (rng() % 2) object["type"] = types[rng() % types.size()];
    // The result is dropped, as the test does not work out whether a random object should be
    // accepted.
    EXPECT_NO_THROW(readAction(object));
  }
}

}  // namespace
}  // namespace tovi
