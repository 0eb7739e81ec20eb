/*
 * Compares the texts of view_texts with a second copy written out here, so a changed word or
 * punctuation mark fails until both copies agree.
 */
#include "view_texts.h"

#include <gtest/gtest.h>

#include <string_view>
#include <utility>
#include <vector>

namespace tovi {
namespace {

TEST(ViewTextsTest, TextsAreExact) {
  namespace t = view_texts;
  // The expected side is spelled out rather than built from the constants, since a text compared
  // with itself would match whatever it says. The comparison goes byte by byte: "…" is one
  // character and not three dots, and the space that ends "Step " counts, because the step number
  // follows it. Constants with equal texts, such as stepDone and doneButton, have a row each, so
  // one can change without the other. The setup window test spells out several of these sentences
  // again and has to follow a change of wording.
  const std::vector<std::pair<std::string_view, std::string_view>> texts = {
      {t::menuTitle, "Tovi Computer Use (Beta)"},
      {t::finishSetup, "Finish setting up Tovi…"},
      {t::connectPrompt, "Connect this Mac so Tovi can read the apps you allow."},
      {t::connectButton, "Connect to Tovi"},
      {t::finishInBrowser, "Finish connecting in your browser."},
      {t::startAgain, "Start again"},
      {t::checkForUpdates, "Check for Updates…"},
      {t::quit, "Quit Tovi"},
      {t::working, "Tovi is working on your Mac."},
      {t::stopJob, "Stop this job"},
      {t::needsAccessibility, "Tovi needs the Accessibility permission to read your apps."},
      {t::allowAccessibility, "Allow Accessibility"},
      {t::appsHeading, "Apps Tovi may use"},
      {t::pausedOn, "Paused: Tovi won't use your Mac"},
      {t::pausedOff, "Pause Tovi (⌃⌥⌘.)"},
      {t::opensAtLogin, "Open Tovi when I log in"},
      {t::signOut, "Sign out of Tovi"},
      {t::iconPaused, "Tovi, paused"},
      {t::iconWorking, "Tovi, working"},
      {t::iconIdle, "Tovi"},
      {t::glyphDescription, "Tovi"},
      {t::setupWindowTitle, "Set up Tovi"},
      {t::setupTitle, "Set up Tovi Computer Use (Beta)"},
      {t::setupSubtitle, "Three steps, about a minute. Then ask Tovi from your phone."},
      {t::connectStep, "Connect this Mac"},
      {t::connectDetail, "Sign in so Tovi knows this Mac is yours. It opens your browser, and comes back here."},
      {t::finishSigningIn, "Finish signing in in your browser."},
      {t::accessibilityStep, "Allow Accessibility"},
      {t::accessibilityDetail,
       "macOS asks before one app may read and use another. Tovi needs it to work in the apps you pick, and uses it "
       "for nothing else. Turn Tovi on in System Settings, then come back: this step ticks itself."},
      {t::openSystemSettings, "Open System Settings"},
      {t::appsStep, "Choose the apps Tovi may use"},
      {t::appsDetail, "Tovi only uses apps you allow. You can change this any time in the Tovi menu."},
      {t::stepDone, "Done"},
      {t::stepNumber, "Step "},
      {t::ready, "Tovi is ready."},
      {t::readyHowTo,
       "From your phone, ask Tovi for something on your Mac, such as “Add milk to my Groceries list in Reminders on "
       "my Mac.” She asks you only when she must, and shows a card before anything that pays."},
      {t::readyMenuBar, "Tovi lives in the menu bar. Pause or stop her there, or press ⌃⌥⌘. from any app."},
      {t::doneButton, "Done"},
      {t::everyApp, "Allow every app"},
      {t::everyAppCaption,
       "Tovi may use and open any app, except Terminal, System Settings, Keychain and common code editors, password "
       "managers and wallets."},
      {t::tickedAppsCaption,
       "Tovi uses only apps you tick, and blocks Terminal, System Settings, Keychain and common code editors, "
       "password managers and wallets."},
      {t::listCaption, "The apps open now, and any you ticked before. Open an app to add it here."},
  };
  // EXPECT_EQ carries on after a mismatch, so one run reports each text that differs. The message
  // shows the two texts but not the name of the constant, which is found by looking up the
  // expected text in the table.
  for (const auto& [actual, expected] : texts) EXPECT_EQ(actual, expected);
}

}  // namespace
}  // namespace tovi
