#pragma once
// Opens an address with the user's default application through xdg-open: the address is the
// program's one argument (no shell), its exit status is the answer, and the child is always
// reaped. An address beginning with "-" is refused, as xdg-open would read it as an option and
// knows no "--".

#include <string>

#include "app/address_opener.h"

namespace tovi {

class XdgOpener final : public AddressOpener {
 public:
  // `program`: a path, or a name looked up in PATH.
  explicit XdgOpener(std::string program = "xdg-open");

  // Waits for the program to end: call it off the main actor.
  bool open(const std::string& address) override;
  // The same; on failure `why` (when given) says what failed, in words for a person: the program
  // is not on PATH, could not start, or ended with a failure. Never the address.
  bool open(const std::string& address, std::string* why);

 private:
  std::string program_;
};

}  // namespace tovi
