#pragma once
// An updater controller for tests: it counts user-initiated checks, and plays the framework by
// calling its delegate's callbacks when a test asks.

#include <memory>

#include "app/updater.h"

namespace tovi::testing {

class FakeUpdater final : public Updater {
 public:
  explicit FakeUpdater(std::weak_ptr<UpdaterDelegate> delegate) : delegate_(std::move(delegate)) {}

  bool canCheck = true;

  bool canCheckForUpdates() const override { return canCheck; }
  void checkForUpdates() override { ++checks_; }

  int checks() const { return checks_; }
  int relaunches() const { return *relaunches_; }
  // The delegate the updater was made with; null once the application let it go.
  std::shared_ptr<UpdaterDelegate> delegate() const { return delegate_.lock(); }
  // Asks the delegate whether to postpone the relaunch into `update`, handing it a relaunch that
  // the fake counts; what the delegate answered.
  bool askRelaunch(const UpdateItem& update = {"2.0"});

 private:
  std::weak_ptr<UpdaterDelegate> delegate_;
  int checks_ = 0;
  std::shared_ptr<int> relaunches_ = std::make_shared<int>(0);
};

// A maker that keeps every updater it makes in `made` (the last one is the application's), so a
// test can reach it; `calls` counts how often the application asked for one.
struct FakeUpdaterMaker {
  std::shared_ptr<FakeUpdater> made;
  int calls = 0;
  MakeUpdater maker();
};

}  // namespace tovi::testing
