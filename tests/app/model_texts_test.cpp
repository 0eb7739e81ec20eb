/*
 * Pins the model's fixed texts and its settings address to exact values, so a change to one of
 * them fails here until the table is changed too.
 */
#include "model_texts.h"

#include <gtest/gtest.h>

namespace tovi {
namespace {

TEST(ModelTexts, AreTheSystemsOwn) {
  const std::pair<std::string_view, std::string_view> table[] = {
      {model_texts::connectFailure, "Tovi couldn't connect this Mac. Try again in your browser, or start again here."},
      {model_texts::saveFailure, "Tovi couldn't save its sign-in to your Keychain. Try Connect to Tovi again."},
      {model_texts::signOutFailure, "Tovi couldn't sign out just now. Try again."},
      {model_texts::fallbackMacName, "Mac"},
      {model_texts::jobActivityReason, "Tovi is doing a job on this Mac"},
      {model_texts::accessibilitySettings,
       "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility"},
  };
  // Both sides are string views, so this compares characters, not pointers.
  for (const auto& [text, expected] : table) EXPECT_EQ(text, expected);
}

}  // namespace
}  // namespace tovi
