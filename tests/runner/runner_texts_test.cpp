/*
 * Pins the wording of the runner's messages, a few key names and the list of browser ids, so that
 * a changed character fails a test. The first test compares constants with literal copies. The
 * second calls the functions that put a value between a fixed prefix and suffix, and checks both
 * the joined sentence and where an overlong value is cut. A deliberate change of wording therefore
 * has to be made here as well.
 */
#include "runner/runner_texts.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "kit/text.h"
#include "runner/command_runner.h"

namespace tovi {
namespace {

TEST(RunnerTextsTest, TextsAreExact) {
  namespace t = runner_texts;
  // Adjacent literals are joined with nothing between them, so a sentence split over lines carries
  // its space at the end of the earlier piece; without it "can't " and "tell" would run together.
  // Prefixes and suffixes are pinned with their exact spacing for the same reason:
  // matchesForPrefix ends in a space, while noFileAtPrefix ends in "~/" so that the path follows
  // directly.
  const std::vector<std::pair<std::string_view, std::string_view>> texts = {
      {t::couldntRead, "Tovi couldn't read the window."},
      {t::stoppedWhileReading, "Tovi was stopped while it read."},
      {t::blockedPage,
       "That page is on a site Tovi doesn't use (a bank, brokerage, crypto or private network page), or Tovi can't "
       "tell which page it is. If a pop-up of the page covers it, press escape. Otherwise open the app again to "
       "bring its window forward and read it, or open another address."},
      {t::placeholderWindow,
       "A page Tovi doesn't use (banks, brokerages, crypto and private networks), or can't tell which it is"},
      {t::matchesForPrefix, "Matches for "},
      {t::networkRefused, "Tovi doesn't open banks, brokerages, crypto exchanges or pages on your own network."},
      {t::sameName,
       "Another open app has the same name, so Tovi can't tell them apart. Quit the other one, then ask again."},
      {t::unsureOpen, "The Mac didn't say whether that opened. It may have: check before opening it again."},
      {t::outsideFiles,
       "Tovi doesn't open programs, aliases, hidden files, your Library folder or files outside your home folder."},
      {t::noFileAtPrefix, "There's no file at ~/"},
      {t::noFileAtSuffix, "."},
      {t::noApp, "No app on this Mac opens that file."},
      {t::finderFoldersOnly, "Tovi opens only folders in Finder. Open the file in its own app."},
      {t::couldntOpenFile, "Tovi couldn't open that file."},
      {t::couldntOpen, "Tovi couldn't open that."},
      {t::browserWhole, "Tovi reads a browser's window whole. Read the app, or find the text you need in it."},
      {t::neverShowed, "The window never showed that text."},
      {t::pageFields,
       "Tovi types only into a web page's own fields. Read the window again, or open an address with open_url."},
      {t::browserText,
       "Text typed into a browser can't hold a line break or a Tab. Type it without, and press Return with submit."},
      {t::secretField, "Tovi never types into password, code or card fields."},
      {t::secretUnsure, "Tovi never types into password, code or card fields, and can't tell that this isn't one."},
      {t::inFrame,
       "The keyboard is in a page embedded in this one, which Tovi doesn't use, or where it is can't be told. Click "
       "a field of the page itself first."},
      {t::keyboardNotInPage,
       "The keyboard isn't in the page, and Tovi doesn't press Return in the browser's own bars. Click the field "
       "first."},
      {t::cantDoThat, "Tovi can't do that."},
      {t::notAList, "That isn't a list. Click it, or type into it."},
      {t::notATextField, "That isn't a text field, so nothing was typed."},
      {t::stopped, "Tovi was stopped."},
      {t::couldntDoThat, "Tovi couldn't do that."},
      {t::windowChanged, "The window changed since Tovi read it. Read it again."},
      {t::cantTell, "Tovi can't tell whether that happened."},
      {t::unknownElement, "Tovi doesn't know that element. Read the app again first."},
      {t::noScreenshots, "Tovi never takes screenshots."},
      {t::finderReadOnly,
       "Tovi only reads Finder, and opens files with open_file. Renaming, moving and deleting files there isn't "
       "something Tovi does."},
      {t::noPrograms, "Tovi doesn't open programs."},
      {t::fieldUnreadable, "The field couldn't be read."},
      {t::isAList, "That is a list. Choose its option with select."},
      {t::couldntTakeKeyboard,
       "Tovi couldn't put the keyboard in that field, so nothing was typed. Click it and read again."},
      {t::readsDifferentlyPrefix, "The text went in, but the field reads differently: "},
      {t::readsDifferentlySuffix, ". No Return was pressed. Look at the field before going on."},
      {t::readsDifferentlyUnquoted,
       "The text went in, but the field reads differently. No Return was pressed. Look at the field before going on."},
      {t::listUnreadable, "The list couldn't be read."},
      {t::selectAllKeys, "cmd+a"},
      {t::deleteKey, "delete"},
      {t::returnKey, "return"},
      {t::escapeKey, "escape"},
  };
  // string_view equality compares characters, not pointers, so equal wording passes wherever the
  // two texts are stored. The loop goes on after a mismatch and reports each text that differs.
  for (const auto& [actual, expected] : texts) EXPECT_EQ(actual, expected);

  // Copied into a vector so that one comparison covers length, contents and order: adding,
  // dropping or moving a browser fails here.
  const std::vector<std::string_view> browsers(browserApps.begin(), browserApps.end());
  // The extra parentheses around the expected vector are needed because the preprocessor would
  // otherwise take the commas inside the braces as separators between macro arguments.
  EXPECT_EQ(browsers, (std::vector<std::string_view>{"com.apple.Safari", "com.google.Chrome", "org.mozilla.firefox",
                                                     "com.microsoft.edgemac", "company.thebrowser.Browser",
                                                     "com.brave.Browser"}));
}

// Inserted values are cut in UTF-16 units: 100 for a searched text, 200 for a path, 120 for a
// field's read.
TEST(RunnerTextsTest, InsertedValuesAreCut) {
  namespace t = runner_texts;
  using testing::repeat;
  // The quotation marks are added around the value by matchesFor; they aren't part of
  // matchesForPrefix.
  EXPECT_EQ(t::matchesFor("milk"), "Matches for \"milk\"");
  // The emoji is four bytes in UTF-8 but two UTF-16 units, so the text is 99 + 2 = 101 units long.
  // A cut at 100 would split the pair, so the whole character is dropped and 99 letters remain.
  // Counting characters instead of units would give 100 and wrongly keep it.
  EXPECT_EQ(t::matchesFor(repeat("a", 99) + "\xF0\x9F\x98\x80"), "Matches for \"" + repeat("a", 99) + "\"");
  // One unit over the limit loses exactly one letter, and no ellipsis marks the cut.
  EXPECT_EQ(t::matchesFor(repeat("b", 101)), "Matches for \"" + repeat("b", 100) + "\"");
  EXPECT_EQ(t::noFileAt("Documents/a.txt"), "There's no file at ~/Documents/a.txt.");
  // Only the path counts towards the 200, not the text around it: 201 letters become 200, and the
  // closing full stop still follows.
  EXPECT_EQ(t::noFileAt(repeat("p", 201)), "There's no file at ~/" + repeat("p", 200) + ".");
  // Ten units are well under the limit of 120, so the value appears whole, and without quotation
  // marks, unlike in matchesFor.
  EXPECT_EQ(t::readsDifferently("Hello Wrld"),
            "The text went in, but the field reads differently: Hello Wrld. No Return was pressed. Look at the field "
            "before going on.");
  // The cut applies to the value before the suffix is added, so the warning that no Return was
  // pressed survives however long the field's text is.
  EXPECT_EQ(t::readsDifferently(repeat("x", 121)),
            "The text went in, but the field reads differently: " + repeat("x", 120) +
                ". No Return was pressed. Look at the field before going on.");
}

}  // namespace
}  // namespace tovi
