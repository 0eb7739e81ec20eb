#include "jobs/ask_inbox.h"

#include <algorithm>
#include <utility>

namespace tovi {
namespace {

// How often a wait looks into the inbox, at most.
constexpr Duration lookEvery = std::chrono::milliseconds(250);
// During the first minute of a wait the server is asked at least this often.
constexpr Duration earlyPollEvery = std::chrono::seconds(2);
constexpr Duration earlyPhase = std::chrono::seconds(60);

std::optional<bool> verdict(Decision decision) {
  switch (decision) {
    case Decision::yes:
      return true;
    case Decision::no:
      return false;
    case Decision::none:
      break;
  }
  return std::nullopt;
}

}  // namespace

std::shared_ptr<AskInbox> AskInbox::make(const Executor& ex, Clock& clock) {
  return std::make_shared<AskInbox>(Private{}, ex, clock);
}

Task<void> AskInbox::put(std::string askId, Decision decision) {
  return actor_.run(putBody(shared_from_this(), std::move(askId), decision));
}

Task<void> AskInbox::close() { return actor_.run(closeBody(shared_from_this())); }

Task<std::optional<bool>> AskInbox::wait(std::string askId, Duration limit, Duration every, Asking asking) {
  return actor_.run(waitBody(shared_from_this(), std::move(askId), limit, every, std::move(asking)));
}

Task<void> AskInbox::putBody(std::shared_ptr<AskInbox> self, std::string askId, Decision decision) {
  self->answers_[askId] = decision;
  co_return;
}

Task<void> AskInbox::closeBody(std::shared_ptr<AskInbox> self) {
  self->closed_ = true;
  co_return;
}

void AskInbox::keep(const std::string& askId, Decision decision) { answers_.try_emplace(askId, decision); }

Task<std::optional<bool>> AskInbox::waitBody(std::shared_ptr<AskInbox> self, std::string askId, Duration limit,
                                              Duration every, Asking asking) {
  // A cancelled waiter is seen at the next check: its sleeps return early, and the wait goes on
  // to that check.
  Instant started = self->clock_.now();
  Instant deadline = started + limit;
  auto polling = poll(self, askId, every, started, std::move(asking));
  TaskHandle poller = spawnCancellable(self->actor_.executor(), std::move(polling));
  Duration look = std::min(every, lookEvery);
  for (;;) {
    // Fields are read afresh: puts and closes run while this wait sleeps.
    auto probe = isCancelled();
    bool cancelled = co_await std::move(probe);
    if (self->clock_.now() >= deadline || self->closed_ || cancelled) {
      poller.cancel();
      co_return std::nullopt;
    }
    if (auto it = self->answers_.find(askId); it != self->answers_.end()) {
      Decision decision = it->second;
      self->answers_.erase(it);
      poller.cancel();
      co_return verdict(decision);
    }
    auto sleeping = self->clock_.sleep(look);
    co_await std::move(sleeping);
  }
}

Task<void> AskInbox::poll(std::shared_ptr<AskInbox> self, std::string askId, Duration every, Instant started,
                          Asking asking) {
  // Cancellation ends the loop at its next check; the sleep it cuts short just returns.
  for (;;) {
    auto before = isCancelled();
    bool cancelledBefore = co_await std::move(before);
    if (cancelledBefore) co_return;
    Duration interval = self->clock_.now() - started < earlyPhase ? std::min(every, earlyPollEvery) : every;
    auto sleeping = self->clock_.sleep(interval);
    co_await std::move(sleeping);
    auto afterSleep = isCancelled();
    bool cancelledAfterSleep = co_await std::move(afterSleep);
    if (cancelledAfterSleep) co_return;
    // A cancelled wait cancels this request too, through the cancellation it awaits under.
    auto request = asking();
    std::optional<Decision> decision = co_await std::move(request);
    auto afterRequest = isCancelled();
    bool cancelled = co_await std::move(afterRequest);
    if (decision && !cancelled) self->keep(askId, *decision);
  }
}

}  // namespace tovi
