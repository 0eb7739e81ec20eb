/*
 * Compile-time text constants with no logic or state: each is a view of a string literal that
 * lives as long as the program, so it can be passed around without copying or freeing. Being
 * `inline`, they can be included in many source files and still have one definition. Most are
 * complete as they stand; a few are openings that end in a space and need a value appended.
 */
#pragma once
// Every fixed text of the menu, the menu-bar icon, the setup window and the apps picker, exactly
// as the user sees it.

#include <string_view>

namespace tovi::view_texts {

// Menu.
inline constexpr std::string_view menuTitle = "Tovi Computer Use (Beta)";
// The ellipsis is one character, not three dots, so a search or comparison with "..." doesn't
// match; checkForUpdates ends the same way.
inline constexpr std::string_view finishSetup = "Finish setting up Tovi…";
inline constexpr std::string_view connectPrompt = "Connect this Mac so Tovi can read the apps you allow.";
inline constexpr std::string_view connectButton = "Connect to Tovi";
inline constexpr std::string_view finishInBrowser = "Finish connecting in your browser.";
inline constexpr std::string_view startAgain = "Start again";
inline constexpr std::string_view checkForUpdates = "Check for Updates…";
inline constexpr std::string_view quit = "Quit Tovi";
inline constexpr std::string_view working = "Tovi is working on your Mac.";
inline constexpr std::string_view stopJob = "Stop this job";
inline constexpr std::string_view needsAccessibility = "Tovi needs the Accessibility permission to read your apps.";
inline constexpr std::string_view allowAccessibility = "Allow Accessibility";
inline constexpr std::string_view appsHeading = "Apps Tovi may use";
inline constexpr std::string_view pausedOn = "Paused: Tovi won't use your Mac";
// The full stop inside the brackets is the key pressed with ⌃⌥⌘, not punctuation. readyMenuBar
// names the same shortcut, so the two must change together.
inline constexpr std::string_view pausedOff = "Pause Tovi (⌃⌥⌘.)";
inline constexpr std::string_view opensAtLogin = "Open Tovi when I log in";
inline constexpr std::string_view signOut = "Sign out of Tovi";

// Menu-bar icon and glyph.
inline constexpr std::string_view iconPaused = "Tovi, paused";
inline constexpr std::string_view iconWorking = "Tovi, working";
inline constexpr std::string_view iconIdle = "Tovi";
inline constexpr std::string_view glyphDescription = "Tovi";

// Setup window.
inline constexpr std::string_view setupWindowTitle = "Set up Tovi";
inline constexpr std::string_view setupTitle = "Set up Tovi Computer Use (Beta)";
// The count covers connectStep, accessibilityStep and appsStep; adding or dropping a step makes
// this sentence wrong.
inline constexpr std::string_view setupSubtitle = "Three steps, about a minute. Then ask Tovi from your phone.";
inline constexpr std::string_view connectStep = "Connect this Mac";
inline constexpr std::string_view connectDetail =
    "Sign in so Tovi knows this Mac is yours. It opens your browser, and comes back here.";
// Both "in"s belong: "signing in", then "in your browser".
inline constexpr std::string_view finishSigningIn = "Finish signing in in your browser.";
inline constexpr std::string_view accessibilityStep = "Allow Accessibility";
inline constexpr std::string_view accessibilityDetail =
    "macOS asks before one app may read and use another. Tovi needs it to work in the apps you pick, "
    "and uses it for nothing else. Turn Tovi on in System Settings, then come back: this step ticks itself.";
inline constexpr std::string_view openSystemSettings = "Open System Settings";
inline constexpr std::string_view appsStep = "Choose the apps Tovi may use";
inline constexpr std::string_view appsDetail =
    "Tovi only uses apps you allow. You can change this any time in the Tovi menu.";
inline constexpr std::string_view stepDone = "Done";
// The trailing space is part of the text: with 2 appended it reads "Step 2", without it "Step2".
inline constexpr std::string_view stepNumber = "Step ";  // + the step's number
inline constexpr std::string_view ready = "Tovi is ready.";
// The curly quotes are ordinary characters and don't end the literal, so they need no escaping.
inline constexpr std::string_view readyHowTo =
    "From your phone, ask Tovi for something on your Mac, such as “Add milk to my Groceries list in "
    "Reminders on my Mac.” She asks you only when she must, and shows a card before anything that pays.";
inline constexpr std::string_view readyMenuBar =
    "Tovi lives in the menu bar. Pause or stop her there, or press ⌃⌥⌘. from any app.";
inline constexpr std::string_view doneButton = "Done";

// Apps picker.
inline constexpr std::string_view everyApp = "Allow every app";
inline constexpr std::string_view everyAppCaption =
    "Tovi may use and open any app, except Terminal, System Settings, Keychain and common code editors, "
    "password managers and wallets.";
// Names the same blocked kinds of app as everyAppCaption; a change to one list has to be made in
// both.
inline constexpr std::string_view tickedAppsCaption =
    "Tovi uses only apps you tick, and blocks Terminal, System Settings, Keychain and common code "
    "editors, password managers and wallets.";
inline constexpr std::string_view listCaption =
    "The apps open now, and any you ticked before. Open an app to add it here.";

// Answers of a press through the control client (this platform's own).
inline constexpr std::string_view noSuchRow = "There is no such row.";
// The leading space lets this follow a finished sentence: after noSuchRow it reads "There is no
// such row. Rows you can press: ".
inline constexpr std::string_view rowsToPress = " Rows you can press: ";  // + their ids
// An id settles this case because only the labels clash, as with two rows both labelled "Done".
inline constexpr std::string_view sameLabel = "More than one row has that label; press one by its id: ";  // + ids
// Unlike sameLabel, this can't simply advise using the id, since the id is itself the ambiguous
// name: "quit" could be one row's id and another row's label.
inline constexpr std::string_view idAndLabel =
    "One row has that id and another has it as its label; press the one you mean by a name only it has: ";  // + rows
inline constexpr std::string_view notASwitch = "That row is a button, not a switch; press it without on or off.";
inline constexpr std::string_view notPressable = "That row can't be pressed.";
inline constexpr std::string_view notEnabled = "That row is not enabled.";
inline constexpr std::string_view setupClosed = "The setup window is not open.";
// Names both places where the picker appears, so it must be kept in step with them.
inline constexpr std::string_view pickerHidden =
    "The apps picker is shown only in the menu of a connected Mac and in the setup window's apps step.";

}  // namespace tovi::view_texts
