#include "linux/xdg_opener.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "kit/temp_dir.h"

namespace tovi {
namespace {

namespace fs = std::filesystem;

class XdgOpenerTest : public ::testing::Test {
 protected:
  // A stand-in for xdg-open that records how many arguments it got and each one on its own line,
  // and ends with `status`.
  std::string opener(int status) {
    fs::path path = temp / "xdg-open";
    std::ofstream(path) << "#!/bin/sh\necho \"$#\" > '" << log.string() << "'\n"
                        << "for a in \"$@\"; do printf '%s\\n' \"$a\" >> '" << log.string() << "'; done\n"
                        << "exit " << status << "\n";
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::replace);
    return path.string();
  }
  std::string logged() const {
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  testing::TempDir temp;
  fs::path log = temp / "args.txt";
};

TEST_F(XdgOpenerTest, TheAddressIsTheOneArgumentAndTheExitStatusTheAnswer) {
  XdgOpener open(opener(0));
  const std::string address = "https://example.com/pair?code=a b&name=$(id);`id` 'x'";
  EXPECT_TRUE(open.open(address));
  EXPECT_EQ(logged(), "1\n" + address + "\n");

  XdgOpener failing(opener(3));
  EXPECT_FALSE(failing.open("https://example.com/"));
  EXPECT_EQ(logged(), "1\nhttps://example.com/\n");
}

TEST_F(XdgOpenerTest, OptionLikeAndCutShortAddressesAndMissingProgramsFail) {
  XdgOpener open(opener(0));
  for (const std::string& address : {std::string("--help"), std::string("-x"), std::string(""),
                                    std::string("https://a.example/\0https://b.example/", 37)}) {
    EXPECT_FALSE(open.open(address));
  }
  EXPECT_FALSE(fs::exists(log));  // never ran
  EXPECT_FALSE(XdgOpener((temp / "missing").string()).open("https://example.com/"));
}

}  // namespace
}  // namespace tovi
