/*
 * Passes a test's relaunch question to the delegate and builds the updaters.
 */
#include "kit/fake_updater.h"

namespace tovi::testing {

bool FakeUpdater::askRelaunch(const UpdateItem& update) {
  auto d = delegate();
  if (!d) return false;
  // The callback shares the counter, so it may outlive this updater.
  auto count = relaunches_;
  return d->postponesRelaunch(update, [count] { ++*count; });
}

MakeUpdater FakeUpdaterMaker::maker() {
  return [this](std::weak_ptr<UpdaterDelegate> delegate) -> std::shared_ptr<Updater> {
    ++calls;
    made = std::make_shared<FakeUpdater>(std::move(delegate));
    return made;
  };
}

}  // namespace tovi::testing
