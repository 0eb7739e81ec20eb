/*
 * Checks how typeKeys turns a text into key events for one app. The text is cut into chunks by
 * keyParts; before a chunk the focus is compared with the wanted element, then a key-down and a
 * key-up go to the app's process and a pause follows. Typist joins a simulated desktop, scriptable
 * accessibility reads and a virtual clock, so the tests can count posts, reads and pauses. A focus
 * found elsewhere before the first chunk is a plain failure, but after one it is Unknown, since
 * part of the text is already in the app.
 */
#include "driver/key_typing.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <boost/asio/io_context.hpp>

#include "driver/element_id.h"
#include "kit/sim_world.h"
#include "kit/virtual_clock.h"
#include "support/utf16.h"

namespace tovi {
namespace {

using nlohmann::json;
using std::chrono::milliseconds;
using testing::ScriptedAccessibility;
using testing::VirtualClock;

const std::string notes = "com.apple.Notes";

// The tests lean on its details: the app has the single process 501, the empty field @w7:e2 holds
// the focus, and a tab moves on to the text area @w7:e4, past the button.
json notesWorld() {
  return json::parse(R"({
    "front": "com.apple.Notes",
    "apps": [{
      "bundleId": "com.apple.Notes", "name": "Notes", "pids": [501],
      "windows": [{"number": 7, "title": "Groceries", "frame": {"x": 0, "y": 0, "width": 800, "height": 600},
        "tree": {"role": "window", "ref_id": "@w7:e1", "children": [
          {"role": "textfield", "name": "Title", "ref_id": "@w7:e2", "value": "", "states": ["focused"]},
          {"role": "button", "name": "Share", "ref_id": "@w7:e3"},
          {"role": "textarea", "name": "Body", "ref_id": "@w7:e4"}]}}]}]})");
}

// Lengths in UTF-16 units, not characters: an emoji outside the basic plane counts as 2.
std::vector<std::size_t> sizes(const std::vector<std::u16string>& chunks) {
  std::vector<std::size_t> out;
  for (const auto& c : chunks) out.push_back(c.size());
  return out;
}

TEST(KeyPartsTest, ChunksHoldAtMost16UnitsAndNeverSplitACharacter) {
  // One letter followed by 19 combining marks of one unit each: a single character of 20 units,
  // more than a chunk normally holds.
  const std::string e20 = "e" + [] {
    std::string marks;
    for (int i = 0; i < 19; ++i) marks += "\u0301";
    return marks;
  }();
  struct Case {
    std::string name;
    std::string text;
    std::vector<std::size_t> units;
  };
  // A chunk closes early when the next character would not fit: 15 letters and a two-unit emoji
  // would make 17, so they become 15 and 2. A character that is itself over 16 units goes whole
  // into a chunk of its own, which gives 2, 20, 2 for the text around the long one.
  const std::vector<Case> cases = {
      {"40 letters", std::string(40, 'a'), {16, 16, 8}},
      {"16 letters", std::string(16, 'a'), {16}},
      {"15 letters and a two-unit character", std::string(15, 'a') + "\U0001F600", {15, 2}},
      {"15 letters and a letter with a mark", std::string(15, 'a') + "e\u0301", {15, 2}},
      {"one character of 20 units", e20, {20}},
      {"letters around a long character", "ab" + e20 + "cd", {2, 20, 2}},
      {"empty", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto chunks = keyParts(c.text);
    EXPECT_EQ(sizes(chunks), c.units);
    std::u16string joined;
    for (const auto& chunk : chunks) joined += chunk;
    // Sizes alone would not show a lost, doubled or reordered unit; joining the chunks does.
    EXPECT_EQ(joined, toUtf16(c.text));
  }
}

// Key events that cannot be made after a number of good ones.
class FailingKeys final : public KeyEvents {
 public:
  FailingKeys(std::shared_ptr<KeyEvents> inner, int good) : inner_(std::move(inner)), good_(good) {}
  std::optional<KeyEvent> make(std::uint16_t key, bool down) override {
    // Counts down on refusals too, so once the budget is spent it stays spent. With good_ at 2,
    // two calls pass and the third is refused.
    if (good_-- <= 0) return std::nullopt;
    return inner_->make(key, down);
  }
  void post(int pid, const KeyEvent& event) override { inner_->post(pid, event); }

 private:
  std::shared_ptr<KeyEvents> inner_;
  int good_;
};

// The outcome as an optional: the test runner needs a default-constructible result.
Task<std::optional<DriverOutcome>> typed(KeyTyping platform, std::string text, std::optional<AnyElement> into,
                                         bool apart) {
  // The parameters are taken by value so that the coroutine owns them while it is suspended;
  // references to the caller's temporaries could dangle.
  auto op = typeKeys(std::move(platform), std::move(text), notes, apart, std::move(into));
  DriverOutcome outcome = co_await std::move(op);
  co_return outcome;
}

struct Typist {
  boost::asio::io_context io;
  VirtualClock clock;
  std::shared_ptr<SimDesktop> sim;
  std::shared_ptr<ScriptedAccessibility> ax;
  std::shared_ptr<KeyEvents> keys;

  // `ax` and `keys` are built from the member `sim`, so `sim` must stay declared before them. By
  // default the simulator itself makes and records the key events; a test may replace `keys`
  // before it calls type().
  explicit Typist(const json& world = notesWorld())
      : sim(testing::simDesktop(world)), ax(std::make_shared<ScriptedAccessibility>(sim)), keys(sim) {}

  std::optional<AnyElement> id(const std::string& ref) { return anyElement(*sim->element(ref)); }

  // The platform is put together at each call, so a replaced `keys` or a new script is picked up.
  // Counts of posts, reads and pauses run on over several calls of one Typist.
  DriverOutcome type(std::string text, std::optional<AnyElement> into, bool apart = false) {
    KeyTyping platform{sim, ax, keys, &clock};
    return *clock.runTask(io, typed(platform, std::move(text), std::move(into), apart));
  }
  std::vector<Duration> pauses() const { return clock.sleeps(); }
};

TEST(TypeKeysTest, TypesChunksAsKeyPairsWithAPauseAfterEach) {
  Typist t;
  const std::string text = std::string(20, 'x') + "\U0001F600";
  EXPECT_EQ(t.type(text, t.id("@w7:e2")), DriverOutcome::Ok{});
  EXPECT_EQ(t.sim->value("@w7:e2"), text);

  auto posted = t.sim->posted();
  ASSERT_EQ(posted.size(), 4u);
  // 20 letters and a two-unit emoji are 22 units: a chunk of 16, then one of 4 + 2 = 6. Two chunks
  // make the four events above.
  const std::vector<std::u16string> expected = {toUtf16(std::string(16, 'x')), toUtf16("xxxx\U0001F600")};
  for (std::size_t i = 0; i < posted.size(); ++i) {
    EXPECT_EQ(posted[i].pid, 501);
    // Even indexes are key-downs and odd ones key-ups, and both of a pair carry the same text. So
    // i / 2 picks the chunk: events 2 and 3 belong to expected[1].
    EXPECT_EQ(posted[i].event, (KeyEvent{0, i % 2 == 0, 0, expected[i / 2]}));
  }
  EXPECT_EQ(t.pauses(), (std::vector<Duration>{milliseconds(8), milliseconds(8)}));
  EXPECT_EQ(t.ax->reads("AXFocusedUIElement"), 2);  // one check per chunk
}

TEST(TypeKeysTest, ApartSendsEachCharacterOnItsOwn) {
  Typist t;
  // These three characters take 1 + 2 + 2 = 5 units and would fit in one chunk; `apart` makes
  // three pairs of them, with the key-downs at 0, 2 and 4.
  EXPECT_EQ(t.type("a\U0001F600e\u0301", t.id("@w7:e2"), true), DriverOutcome::Ok{});
  auto posted = t.sim->posted();
  ASSERT_EQ(posted.size(), 6u);
  EXPECT_EQ(posted[0].event.unicode, u"a");
  EXPECT_EQ(posted[2].event.unicode, toUtf16("\U0001F600"));
  EXPECT_EQ(posted[4].event.unicode, toUtf16("e\u0301"));
  EXPECT_EQ(t.pauses().size(), 3u);
}

TEST(TypeKeysTest, EmptyTextIsDoneWithoutReadingOrPosting) {
  Typist t;
  EXPECT_EQ(t.type("", t.id("@w7:e2")), DriverOutcome::Ok{});
  EXPECT_EQ(t.sim->reads(), 0u);
  EXPECT_TRUE(t.sim->posted().empty());
  EXPECT_TRUE(t.pauses().empty());
}

TEST(TypeKeysTest, AppMustRunAsExactlyOneProcess) {
  const DriverOutcome anotherCopy = DriverOutcome::Failed{"Another copy of the app is open, so Tovi can't tell them apart."};
  // Two processes and none get the same answer: there has to be exactly one pid to post to. The
  // check comes before the focus is looked at, hence the zero reads.
  for (json pids : {json::array({501, 502}), json::array()}) {
    SCOPED_TRACE(pids.dump());
    json world = notesWorld();
    world["apps"][0]["pids"] = pids;
    Typist t(world);
    std::optional<AnyElement> into = anyElement(t.sim->application(501));
    EXPECT_EQ(t.type("hello", into), anotherCopy);
    EXPECT_TRUE(t.sim->posted().empty());
    EXPECT_EQ(t.sim->reads(), 0u);
  }
}

TEST(TypeKeysTest, FocusAwayBeforeTheFirstChunkTypesNothing) {
  const DriverOutcome moved = DriverOutcome::Failed{"The keyboard moved, so nothing was typed."};
  Typist t;
  // The focus is on @w7:e2, so a readable but different element settles it without the retries
  // that an unreadable focus gets.
  EXPECT_EQ(t.type("hello", t.id("@w7:e4")), moved);
  EXPECT_EQ(t.ax->reads("AXFocusedUIElement"), 1);  // another element decides at once
  EXPECT_EQ(t.type("hello", std::nullopt), moved);
  EXPECT_EQ(t.ax->reads("AXFocusedUIElement"), 1);  // no element to compare: nothing read
  EXPECT_TRUE(t.sim->posted().empty());
  EXPECT_TRUE(t.pauses().empty());
}

TEST(TypeKeysTest, FocusAwayBeforeALaterChunkIsUnknown) {
  Typist t;
  // The tab in the first chunk moves the focus to the body, so the second chunk is not typed.
  EXPECT_EQ(t.type("Milk\t" + std::string(20, 'b'), t.id("@w7:e2")), DriverOutcome::Unknown{});
  EXPECT_EQ(t.sim->posted().size(), 2u);
  EXPECT_EQ(t.sim->value("@w7:e2"), "Milk");
  EXPECT_EQ(t.sim->focusedRef(notes), "@w7:e4");
  EXPECT_EQ(t.sim->value("@w7:e4"), std::string(11, 'b'));
  // The second check finds the other element at its first read.
  EXPECT_EQ(t.ax->reads("AXFocusedUIElement"), 2);
}

TEST(TypeKeysTest, UnreadableFocusIsReadThreeTimes60MillisecondsApart) {
  struct Case {
    std::string name;
    int failures;
    AxRead failure;
    DriverOutcome outcome;
    std::vector<Duration> pauses;
  };
  const DriverOutcome moved = DriverOutcome::Failed{"The keyboard moved, so nothing was typed."};
  const AxRead cannot{axCannotComplete, std::nullopt};
  const AxRead noValue{axNoValue, std::nullopt};
  const AxRead odd{axSuccess, AxValue{std::string("not an element")}};
  // The 60 ms pauses lie between reads, so three failed reads have just two of them and no pause
  // after the last. The 8 ms one follows a typed chunk and is missing where nothing was typed. A
  // successful read that holds no element counts as unreadable and is tried again.
  const std::vector<Case> cases = {
      {"two failures then the field", 2, cannot, DriverOutcome::Ok{},
       {milliseconds(60), milliseconds(60), milliseconds(8)}},
      {"three failures", 3, cannot, moved, {milliseconds(60), milliseconds(60)}},
      {"no value twice", 2, noValue, DriverOutcome::Ok{}, {milliseconds(60), milliseconds(60), milliseconds(8)}},
      {"a text in place of an element", 1, odd, DriverOutcome::Ok{}, {milliseconds(60), milliseconds(8)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Typist t;
    // Shared, because the script may be copied when it is stored, and all copies have to count
    // down the same number.
    auto left = std::make_shared<int>(c.failures);
    t.ax->script = [left, failure = c.failure](const AxRef&, const std::string& name) -> std::optional<AxRead> {
      // An empty result leaves the read to the simulated desktop, which then reports the real
      // focus.
      if (name != "AXFocusedUIElement" || *left == 0) return std::nullopt;
      --*left;
      return failure;
    };
    EXPECT_EQ(t.type("hi", t.id("@w7:e2")), c.outcome);
    EXPECT_EQ(t.pauses(), c.pauses);
  }
}

TEST(TypeKeysTest, EventThatCannotBeMadeIsUnknown) {
  struct Case {
    int good;  // events made before the platform refuses
    std::size_t posted;
  };
  // Refused at the first key-down, at the first key-up (the key-down stays posted), and at the
  // second chunk's key-down.
  for (auto c : {Case{0, 0}, Case{1, 1}, Case{2, 2}}) {
    SCOPED_TRACE(c.good);
    Typist t;
    t.keys = std::make_shared<FailingKeys>(t.sim, c.good);
    // The text makes two chunks, of 16 and 4. A key-down is posted before its key-up is asked for,
    // so one good event leaves one posted. The outcome is Unknown even when nothing was posted at
    // all.
    EXPECT_EQ(t.type(std::string(20, 'a'), t.id("@w7:e2")), DriverOutcome::Unknown{});
    EXPECT_EQ(t.sim->posted().size(), c.posted);
  }
}

}  // namespace
}  // namespace tovi
