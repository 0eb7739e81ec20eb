/*
 * Answers host lookups from a table and records each one. The resolver and the functions it hands
 * out share one locked state, so a changed answer reaches functions already handed out.
 */
#include "kit/counting_resolver.h"

#include <algorithm>

namespace tovi::testing {

CountingResolver::CountingResolver(std::map<std::string, std::vector<std::string>> table)
    : state_(std::make_shared<State>()) {
  state_->table = std::move(table);
}

Resolve CountingResolver::function() const {
  // Capturing the shared pointer rather than `this` keeps the table and record alive after the
  // resolver is gone.
  return [state = state_](const std::string& host) {
    std::lock_guard<std::mutex> hold(state->lock);
    state->asked.push_back(host);
    state->threads.push_back(std::this_thread::get_id());
    auto found = state->table.find(host);
    // An unknown host gives an empty list, and it has already been recorded as asked.
    return found == state->table.end() ? std::vector<std::string>{} : found->second;
  };
}

void CountingResolver::answer(const std::string& host, std::vector<std::string> addresses) {
  std::lock_guard<std::mutex> hold(state_->lock);
  state_->table.insert_or_assign(host, std::move(addresses));
}

std::vector<std::string> CountingResolver::asked() const {
  std::lock_guard<std::mutex> hold(state_->lock);
  return state_->asked;
}

int CountingResolver::calls() const {
  std::lock_guard<std::mutex> hold(state_->lock);
  return static_cast<int>(state_->asked.size());
}

bool CountingResolver::calledOn(std::thread::id thread) const {
  std::lock_guard<std::mutex> hold(state_->lock);
  return std::ranges::find(state_->threads, thread) != state_->threads.end();
}

}  // namespace tovi::testing
