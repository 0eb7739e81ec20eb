// The pause hot key test and the control socket's modifier names.

#include <gtest/gtest.h>

#include "app_delegate.h"
#include "control_commands.h"

namespace tovi::testing {
namespace {

TEST(AppDelegateTest, OnlyExactlyControlOptionCommandPeriodPauses) {
  using namespace modifierFlag;
  const std::uint64_t chord = control | option | command;
  struct Case {
    const char* name;
    std::uint64_t flags;
    std::optional<std::string> characters;
    bool pauses;
  };
  const Case cases[] = {
      {"the chord", chord, ".", true},
      {"device-dependent bits are ignored", chord | 0x0108, ".", true},
      {"caps lock", chord | capsLock, ".", false},
      {"shift", chord | shift, ".", false},
      {"the keypad's period", chord | numericPad, ".", false},
      {"function", chord | function, ".", false},
      {"without command", control | option, ".", false},
      {"another key", chord, ",", false},
      {"no characters", chord, std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(isPauseHotKey(KeyDown{c.flags, c.characters}), c.pauses);
  }
}

TEST(AppDelegateTest, HotKeyRequestsNameTheirModifiers) {
  EXPECT_EQ(modifierFlags(Json{"control", "option", "command"}),
            modifierFlag::control | modifierFlag::option | modifierFlag::command);
  EXPECT_EQ(modifierFlags(Json::array()), 0u);
  EXPECT_EQ(modifierFlags(Json{"control", "hyper"}), std::nullopt);
  EXPECT_EQ(modifierFlags(Json{"control", 3}), std::nullopt);
  EXPECT_EQ(modifierFlags(Json("control")), std::nullopt);
}

TEST(AppDelegateTest, TheUrlHandlerEntryQuotesTheClientsPath) {
  auto entry = urlHandlerEntry("/home/a b/Tovi.app/Contents/MacOS/tovictl");
  EXPECT_NE(entry.find("Exec=\"/home/a b/Tovi.app/Contents/MacOS/tovictl\" open-url %u\n"), std::string::npos);
  EXPECT_NE(entry.find("MimeType=x-scheme-handler/tovi-mac;\n"), std::string::npos);
  EXPECT_NE(urlHandlerEntry("/x/100%$/tovictl").find("Exec=\"/x/100%%\\\\$/tovictl\""), std::string::npos);
}

}  // namespace
}  // namespace tovi::testing
