#pragma once
// A session whose screen lock tests set, and which records every activity begun and ended.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "app/session.h"

namespace tovi::testing {

class FakeSession final : public Session {
 public:
  struct Activity {
    ActivityToken token = 0;
    std::uint64_t options = 0;
    std::string reason;
    bool ended = false;
  };

  bool locked = false;

  Task<bool> screenLocked() override;
  ActivityToken beginActivity(std::uint64_t options, std::string reason) override;
  void endActivity(ActivityToken token) override;

  // Every activity begun, in order.
  const std::vector<Activity>& activities() const { return activities_; }
  // How many are held now.
  std::size_t held() const;
  // Ends of tokens that were never begun, or ended before.
  int strayEnds() const { return strayEnds_; }

 private:
  std::vector<Activity> activities_;
  int strayEnds_ = 0;
};

}  // namespace tovi::testing
