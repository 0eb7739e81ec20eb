/*
 * Runs CredentialStore against an in-memory keychain and checks both what its calls return and
 * which keychain operations they cause. The store's methods return tasks, which a test either
 * drives one by one to their result or wraps in record and spawns together. The spawned ones
 * append to a shared log, whose order shows the order in which the calls finished. Only one item
 * is kept, and calls on it are served in the order they were made.
 */
#include "jobs/credential_store.h"

#include <boost/asio.hpp>
#include <gtest/gtest.h>

#include <thread>

#include "kit/memory_keychain.h"
#include "kit/virtual_clock.h"

namespace tovi {
namespace {

using testing::MemoryKeychain;
using testing::VirtualClock;
using namespace std::chrono_literals;

class CredentialStoreTest : public ::testing::Test {
 protected:
  template <class T>
  T run(Task<T> task) {
    // Drives the io_context until the task is done and hands back its result. It also works for
    // Task<void>, since a function returning void may return a void expression.
    return clock_.runTask(io_, std::move(task));
  }

  asio::io_context io_;
  VirtualClock clock_;
  // Shared with the store and declared before it, because the store is built from it and members
  // are initialised in order of declaration.
  std::shared_ptr<MemoryKeychain> keychain_ = std::make_shared<MemoryKeychain>();
  CredentialStore store_{keychain_};
};

TEST_F(CredentialStoreTest, SavesReadsAndDeletesOneItem) {
  EXPECT_EQ(run(store_.read()), std::nullopt);
  run(store_.remove());  // nothing there: nothing happens
  EXPECT_TRUE(run(store_.save("first")));
  EXPECT_TRUE(run(store_.save("second")));
  EXPECT_EQ(keychain_->count(), 1u);
  // Spelled out here, while the other tests use the constants. Changing either constant fails this
  // line, as it should: items saved under the old names would no longer be found.
  EXPECT_EQ(keychain_->find("com.quorvel.mac", "credential"), "second");
  EXPECT_EQ(run(store_.read()), "second");
  run(store_.remove());
  EXPECT_EQ(run(store_.read()), std::nullopt);
  EXPECT_EQ(keychain_->count(), 0u);
}

TEST_F(CredentialStoreTest, DataThatIsNotUtf8ReadsAsNothing) {
  // The explicit length of 5 is three letters and two bytes that can't occur in UTF-8. The second
  // value ends in a valid two-byte character, so it's malformed data that is turned down, not
  // everything outside ASCII.
  keychain_->put(CredentialStore::service, CredentialStore::account, std::string("tok\xff\xfe", 5));
  EXPECT_EQ(run(store_.read()), std::nullopt);
  keychain_->put(CredentialStore::service, CredentialStore::account, "caf\xc3\xa9");
  EXPECT_EQ(run(store_.read()), "caf\xc3\xa9");
}

TEST_F(CredentialStoreTest, AKeychainThatFailsGivesNoCredentialAndAFailedSave) {
  keychain_->failing = true;
  EXPECT_FALSE(run(store_.save("token")));
  EXPECT_EQ(run(store_.read()), std::nullopt);
  keychain_->failing = false;
  EXPECT_EQ(run(store_.read()), std::nullopt);  // nothing was stored in the clear elsewhere
}

using Log = std::shared_ptr<std::vector<std::string>>;

// The overloads are chosen by the task's result type, and each turns the outcome into one word for
// the log. The store call is made in the caller's argument list, so it takes place before this
// coroutine runs.
Task<void> record(Task<std::optional<std::string>> read, Log log) {
  auto value = co_await std::move(read);
  log->push_back(value.value_or("none"));
}

Task<void> record(Task<bool> save, Log log) {
  bool saved = co_await std::move(save);
  log->push_back(saved ? "saved" : "not saved");
}

Task<void> record(Task<void> remove, Log log) {
  co_await std::move(remove);
  log->push_back("removed");
}

TEST_F(CredentialStoreTest, CallsRunOneAtATimeInArrivalOrderOffTheCallersThread) {
  keychain_->hold = 2ms;
  auto log = std::make_shared<std::vector<std::string>>();
  spawnDetached(io_.get_executor(), record(store_.save("one"), log));
  spawnDetached(io_.get_executor(), record(store_.read(), log));
  spawnDetached(io_.get_executor(), record(store_.save("two"), log));
  spawnDetached(io_.get_executor(), record(store_.read(), log));
  spawnDetached(io_.get_executor(), record(store_.remove(), log));
  spawnDetached(io_.get_executor(), record(store_.read(), log));
  clock_.run(io_);
  EXPECT_EQ(*log, (std::vector<std::string>{"saved", "one", "saved", "two", "removed", "none"}));
  EXPECT_FALSE(keychain_->overlapped());
  // Two saves at two operations each, three reads and one remove: 4 + 3 + 1 = 8.
  EXPECT_EQ(keychain_->calls(), 8);  // each save is a delete and an add
  EXPECT_EQ(keychain_->threads().count(std::this_thread::get_id()), 0u);
}

// The line is the order the calls were made in, whatever order their tasks start in; a call whose
// task is dropped unstarted holds no one up.
TEST_F(CredentialStoreTest, ACallTakesItsPlaceInLineWhenItIsMadeNotWhenItsTaskStarts) {
  keychain_->put(CredentialStore::service, CredentialStore::account, "old");
  auto log = std::make_shared<std::vector<std::string>>();
  // The calls are made in the order read, save, remove, save, read, and the tasks are spawned
  // below in reverse. The save in braces loses its task at the end of its scope, so it must leave
  // neither a stored value nor a gap that blocks the rest.
  auto reading = record(store_.read(), log);
  { auto dropped = store_.save("never"); }
  auto removing = record(store_.remove(), log);
  auto saving = record(store_.save("new"), log);
  auto readingAgain = record(store_.read(), log);
  // Goes through pointers because the elements of an initializer list are const and couldn't be
  // moved from.
  for (auto* task : {&readingAgain, &saving, &removing, &reading}) spawnDetached(io_.get_executor(), std::move(*task));
  clock_.run(io_);
  EXPECT_EQ(*log, (std::vector<std::string>{"old", "removed", "saved", "new"}));
  // The first remove is the call itself; the second belongs to the save, which deletes before it
  // adds. No add appears for the dropped save.
  EXPECT_EQ(keychain_->log(), (std::vector<std::string>{"find", "remove", "remove", "add new", "find"}));
  EXPECT_EQ(keychain_->find(CredentialStore::service, CredentialStore::account), "new");
}

}  // namespace
}  // namespace tovi
