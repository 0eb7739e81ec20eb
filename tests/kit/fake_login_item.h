#pragma once
// A login item for tests: its status is what a test sets, and registering changes it as the
// system would, counting each call.

#include "app/login_item.h"

namespace tovi::testing {

class FakeLoginItem final : public LoginItem {
 public:
  LoginItemStatus now = LoginItemStatus::notRegistered;
  int registers = 0;
  int unregisters = 0;

  LoginItemStatus status() override { return now; }
  bool registerItem() override {
    ++registers;
    now = LoginItemStatus::enabled;
    return true;
  }
  bool unregisterItem() override {
    ++unregisters;
    now = LoginItemStatus::notRegistered;
    return true;
  }
};

}  // namespace tovi::testing
