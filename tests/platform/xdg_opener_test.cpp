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

  const std::string failingProgram = opener(3);
  XdgOpener failing(failingProgram);
  std::string why;
  EXPECT_FALSE(failing.open("https://example.com/", &why));
  EXPECT_EQ(logged(), "1\nhttps://example.com/\n");
  EXPECT_EQ(why, failingProgram + " failed with exit status 3");
}

TEST_F(XdgOpenerTest, OptionLikeAndCutShortAddressesAndMissingProgramsFail) {
  XdgOpener open(opener(0));
  for (const std::string& address : {std::string("--help"), std::string("-x"), std::string(""),
                                    std::string("https://a.example/\0https://b.example/", 37)}) {
    EXPECT_FALSE(open.open(address));
  }
  EXPECT_FALSE(fs::exists(log));  // never ran
  EXPECT_FALSE(XdgOpener((temp / "missing").string()).open("https://example.com/"));

  // Why, for the person: the program is not there, or is not on PATH. The address is never said.
  std::string why;
  EXPECT_FALSE(XdgOpener((temp / "missing").string()).open("https://example.com/?code=x", &why));
  EXPECT_EQ(why, (temp / "missing").string() + " could not be started: No such file or directory");
  EXPECT_FALSE(XdgOpener("tovi-no-such-opener").open("https://example.com/?code=x", &why));
  EXPECT_EQ(why, "there is no tovi-no-such-opener on PATH");
}

}  // namespace
}  // namespace tovi
