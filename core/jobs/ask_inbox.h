#pragma once
// The customer's decisions on the consent questions of one job. Pushed answers are put in; a wait
// also polls the server, and gives the first decision that arrives.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "jobs/push.h"
#include "support/async.h"

namespace tovi {

// An actor: every operation runs on its strand. Owned by shared_ptr, so a poll still finishing a
// request after its wait ended never outlives it. The clock must outlive the inbox.
class AskInbox : public std::enable_shared_from_this<AskInbox> {
  struct Private {};

 public:
  // The server's word on a question: a decision, or nullopt when it gave none this time.
  using Asking = std::function<Task<std::optional<Decision>>()>;

  static std::shared_ptr<AskInbox> make(const Executor& ex, Clock& clock);
  AskInbox(Private, const Executor& ex, Clock& clock) : actor_(ex), clock_(clock) {}

  // Stores the decision for the ask id, replacing any stored one: a push wins over an earlier
  // push or poll.
  Task<void> put(std::string askId, Decision decision);
  // Final: every wait, running or later, ends with no decision at its next check.
  Task<void> close();
  // Waits for the decision on the ask id, polling the server with `asking` meanwhile. true for
  // yes, false for no; nullopt for none, for no decision within `limit`, a closed inbox or a
  // cancelled waiter. A cancelled waiter gets its nullopt at the wait's next check, returned
  // normally; the poll and its request in flight are cancelled with it.
  Task<std::optional<bool>> wait(std::string askId, Duration limit, Duration every, Asking asking);

 private:
  static Task<void> putBody(std::shared_ptr<AskInbox> self, std::string askId, Decision decision);
  static Task<void> closeBody(std::shared_ptr<AskInbox> self);
  static Task<std::optional<bool>> waitBody(std::shared_ptr<AskInbox> self, std::string askId, Duration limit,
                                            Duration every, Asking asking);
  static Task<void> poll(std::shared_ptr<AskInbox> self, std::string askId, Duration every, Instant started,
                         Asking asking);
  // A polled decision never replaces one that is there. Runs on the strand.
  void keep(const std::string& askId, Decision decision);

  Actor actor_;
  Clock& clock_;
  std::map<std::string, Decision> answers_;
  bool closed_ = false;
};

}  // namespace tovi
