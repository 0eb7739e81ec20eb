#pragma once
// Opens an address with the user's default application for it (the default browser for a web
// address).

#include <string>

namespace tovi {

class AddressOpener {
 public:
  virtual ~AddressOpener() = default;
  // False when the address could not be opened. Blocks while the opening program runs.
  virtual bool open(const std::string& address) = 0;
};

}  // namespace tovi
