/*
 * Answers the lock question from a field and keeps activities in a list that only grows, numbered
 * from one.
 */
#include "kit/fake_session.h"

#include <algorithm>

namespace tovi::testing {

Task<bool> FakeSession::screenLocked() { co_return locked; }

ActivityToken FakeSession::beginActivity(std::uint64_t options, std::string reason) {
  ActivityToken token = activities_.size() + 1;
  activities_.push_back({token, options, std::move(reason), false});
  return token;
}

void FakeSession::endActivity(ActivityToken token) {
  // Token 1 sits at index 0: with two begun, ending 0, 3 or 2 a second time is stray.
  if (token == 0 || token > activities_.size() || activities_[token - 1].ended) {
    ++strayEnds_;
    return;
  }
  activities_[token - 1].ended = true;
}

std::size_t FakeSession::held() const {
  return static_cast<std::size_t>(
      std::count_if(activities_.begin(), activities_.end(), [](const Activity& a) { return !a.ended; }));
}

}  // namespace tovi::testing
