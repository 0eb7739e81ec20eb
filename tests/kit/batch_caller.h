#pragma once
// The caller's side of a batch for the runner's tests: an allowance, a running list and a pause
// flag that a test, or a driver hook in the middle of a batch, may change; every closure call is
// counted.
//
//   BatchCaller caller;
//   caller->running = {rig.notes};
//   caller->pauseFrom = 2;   // the second pause check answers yes, and every later one
//   MacResult result = rig.run(caller.run(rig.runner(), {MacAction::OpenApp{"com.apple.Notes"}}));

#include <memory>
#include <utility>
#include <vector>

#include "runner/command_runner.h"

namespace tovi::testing {

class BatchCaller {
 public:
  struct State {
    Allowance allowance = Allowance::EveryApp{};
    std::vector<RunningApp> running;
    bool paused = false;
    int pauseFrom = 0;  // from this pause check on (counted from 1) the answer is yes; 0: never
    int allowanceCalls = 0;
    int runningCalls = 0;
    int pauseCalls = 0;
  };

  State* operator->() const { return state_.get(); }
  State& operator*() const { return *state_; }

  // The closures share the state; the runner may keep them after the batch.
  CommandRunner::AllowanceCheck allowance() const {
    return [state = state_]() -> Task<Allowance> {
      ++state->allowanceCalls;
      co_return state->allowance;
    };
  }
  CommandRunner::RunningCheck running() const {
    return [state = state_]() -> Task<std::vector<RunningApp>> {
      ++state->runningCalls;
      co_return state->running;
    };
  }
  CommandRunner::PauseCheck paused() const {
    return [state = state_]() -> Task<bool> {
      const int call = ++state->pauseCalls;
      co_return state->paused || (state->pauseFrom > 0 && call >= state->pauseFrom);
    };
  }

  Task<MacResult> run(std::shared_ptr<CommandRunner> runner, std::vector<MacAction> steps) const {
    return runner->run(std::move(steps), allowance(), running(), paused());
  }

 private:
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace tovi::testing
