#pragma once
// A name resolver for the site rules that answers from a table and counts what it was asked,
// and on which threads, so a test can tell that lookups stayed off the runner's thread.
//
//   CountingResolver resolver({{"intranet.example", {"10.0.0.7"}}});
//   ... pass resolver.function() to the runner ...
//   EXPECT_EQ(resolver.asked(), (std::vector<std::string>{"intranet.example"}));
//   EXPECT_FALSE(resolver.calledOn(std::this_thread::get_id()));

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "runner/resolve_host.h"

namespace tovi::testing {

class CountingResolver {
 public:
  explicit CountingResolver(std::map<std::string, std::vector<std::string>> table = {});

  // Copies share the table and the record.
  Resolve function() const;
  void answer(const std::string& host, std::vector<std::string> addresses);

  std::vector<std::string> asked() const;
  int calls() const;
  // Whether any lookup ran on this thread.
  bool calledOn(std::thread::id thread) const;

 private:
  struct State {
    mutable std::mutex lock;
    std::map<std::string, std::vector<std::string>> table;
    std::vector<std::string> asked;
    std::vector<std::thread::id> threads;
  };
  std::shared_ptr<State> state_;
};

}  // namespace tovi::testing
