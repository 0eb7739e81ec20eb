/*
 * Checks a journal that keeps one job's entry and a list of seen job ids in a key-value store, so
 * that a job cut short can be found later. A restart is acted out by building a new store on the
 * same JSON file and a new journal on top, so what the second journal knows has come through the
 * file. Journal writes are tasks that yield whether the save succeeded, and the fixture drives
 * them to their end. Where saves must be counted or made to fail, an in-memory store takes the
 * file's place.
 */
#include "jobs/job_journal.h"

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

#include "kit/memory_defaults.h"
#include "kit/temp_dir.h"
#include "kit/virtual_clock.h"
#include "linux/defaults_file.h"

namespace tovi {
namespace {

using testing::MemoryDefaults;
using testing::TempDir;
using nlohmann::json;
using Entry = JobJournal::Entry;

// GoogleTest builds a new fixture for each test, so the context and the clock start anew. Within
// one test the file outlives the journals, which is what lets restart() find earlier writes.
class JobJournalTest : public ::testing::Test {
 protected:
  std::filesystem::path file() const { return dir_ / "defaults.json"; }
  // A fresh store on the same file, as after a restart of the app.
  std::shared_ptr<DefaultsFile> restart() const { return std::make_shared<DefaultsFile>(file()); }
  // What the file holds now under `key`.
  std::optional<json> stored(std::string_view key) const { return DefaultsFile(file()).value(key); }
  // Runs a journal operation to its end; whether it was written.
  bool run(Task<bool> task) { return clock_.runTask(io_, std::move(task)); }

  TempDir dir_;
  boost::asio::io_context io_;
  testing::VirtualClock clock_;
};

TEST_F(JobJournalTest, AJobCutShortIsFoundAfterARestartUntilReported) {
  {
    JobJournal journal(restart());
    EXPECT_EQ(journal.interrupted(), std::nullopt);
    EXPECT_TRUE(run(journal.begin("job-1", "receipt-1")));
    EXPECT_TRUE(run(journal.changing()));
  }
  JobJournal journal(restart());
  EXPECT_EQ(journal.interrupted(), (Entry{"job-1", "receipt-1", true}));
  EXPECT_EQ(journal.seen(), std::vector<std::string>{"job-1"});

  EXPECT_TRUE(run(journal.reported()));
  EXPECT_EQ(journal.interrupted(), std::nullopt);
  EXPECT_EQ(JobJournal(restart()).interrupted(), std::nullopt);
}

TEST_F(JobJournalTest, EndRemovesOnlyTheStoredJobsEntry) {
  JobJournal journal(restart());
  EXPECT_TRUE(run(journal.begin("job-1", "r1")));
  // Ending another job leaves the entry in place and still returns true, so true does not prove
  // that an entry was removed.
  EXPECT_TRUE(run(journal.end("job-2")));
  EXPECT_TRUE(run(journal.end("job-")));  // whole-id comparison
  EXPECT_EQ(JobJournal(restart()).interrupted(), (Entry{"job-1", "r1", false}));
  EXPECT_TRUE(run(journal.end("job-1")));
  EXPECT_EQ(JobJournal(restart()).interrupted(), std::nullopt);
  EXPECT_EQ(stored("job"), std::nullopt);
}

TEST_F(JobJournalTest, ANewBeginReplacesAnUnreportedEntry) {
  {
    JobJournal first(restart());
    EXPECT_TRUE(run(first.begin("job-1", "r1")));
  }
  // This journal takes job-1 from the file when it is built and keeps it apart from the entry it
  // stores itself.
  JobJournal journal(restart());
  EXPECT_TRUE(run(journal.begin("job-2", "r2")));
  EXPECT_EQ(journal.interrupted(), (Entry{"job-1", "r1", false}));  // as found at start
  EXPECT_TRUE(run(journal.reported()));  // ends job-1's entry, which is no longer stored: job-2's stays
  EXPECT_EQ(JobJournal(restart()).interrupted(), (Entry{"job-2", "r2", false}));
}

TEST_F(JobJournalTest, BeginWritesBothValuesInOneSaveOrNeither) {
  auto store = std::make_shared<MemoryDefaults>();
  JobJournal journal(store);
  EXPECT_TRUE(run(journal.begin("job-1", "r1")));
  // One save for two keys: with separate saves, a cut between them could leave an entry whose id
  // is missing from the seen list, or the reverse.
  EXPECT_EQ(store->saves(), 1);
  const std::map<std::string, json> both = {{"jobsSeen", json::array({"job-1"})},
                                            {"job", {{"id", "job-1"}, {"receipt", "r1"}, {"changed", false}}}};
  EXPECT_EQ(store->saved(), both);

  // A save that fails (a full disk) is reported, and what a restart would find has neither value
  // of the next job; this run still knows the job as seen.
  store->failSaves(true);
  EXPECT_FALSE(run(journal.begin("job-2", "r2")));
  EXPECT_EQ(store->saves(), 2);
  EXPECT_EQ(store->saved(), both);
  EXPECT_EQ(journal.seen(), (std::vector<std::string>{"job-1", "job-2"}));
  EXPECT_FALSE(run(journal.changing()));
  // The next write that succeeds takes everything with it.
  store->failSaves(false);
  EXPECT_TRUE(run(journal.end("job-2")));
  // Ending job-2 drops the "job" key, which in the store still held job-1, and the seen list
  // catches up with the id that the failed begin could not write.
  EXPECT_EQ(store->saved(), (std::map<std::string, json>{{"jobsSeen", json::array({"job-1", "job-2"})}}));
}

TEST_F(JobJournalTest, ChangingWritesOnceAndNeedsAnEntry) {
  auto store = std::make_shared<MemoryDefaults>();
  JobJournal journal(store);
  // With no entry there is nothing to mark; that counts as success and costs no save.
  EXPECT_TRUE(run(journal.changing()));
  EXPECT_EQ(store->saves(), 0);
  EXPECT_TRUE(run(journal.begin("job-1", "r1")));
  EXPECT_TRUE(run(journal.changing()));
  EXPECT_TRUE(run(journal.changing()));  // already changed: nothing is written
  EXPECT_EQ(store->saves(), 2);
  EXPECT_EQ(store->saved().at("job"), (json{{"id", "job-1"}, {"receipt", "r1"}, {"changed", true}}));
}

TEST_F(JobJournalTest, AChangedMarkThatWasNotWrittenIsWrittenAgainUntilAWriteAnswersForIt) {
  auto store = std::make_shared<MemoryDefaults>();
  JobJournal journal(store);
  store->failSaves(true);
  EXPECT_FALSE(run(journal.begin("job-1", "r1")));
  EXPECT_FALSE(run(journal.changing()));
  EXPECT_FALSE(run(journal.changing()));  // changed in memory only: not taken for written
  EXPECT_EQ(store->saves(), 3);
  store->failSaves(false);
  EXPECT_TRUE(run(journal.changing()));
  // The write of the mark carries the id and receipt too, which had not reached the store when
  // begin failed.
  EXPECT_EQ(store->saved().at("job"), (json{{"id", "job-1"}, {"receipt", "r1"}, {"changed", true}}));
  EXPECT_TRUE(run(journal.changing()));
  // Three failed attempts and one that succeeded; the last call finds the mark written and adds
  // none.
  EXPECT_EQ(store->saves(), 4);
}

TEST_F(JobJournalTest, AStoreThatCannotBeWrittenReportsEachWrite) {
  // Nothing can be created below a regular file, so saves fail without relying on permissions,
  // which would not stop a root user.
  std::ofstream(dir_ / "blocker") << "a file where a folder should be";
  JobJournal journal(std::make_shared<DefaultsFile>(dir_ / "blocker" / "defaults.json"));
  EXPECT_FALSE(run(journal.begin("job-1", "r1")));
  EXPECT_EQ(journal.seen(), std::vector<std::string>{"job-1"});
  EXPECT_FALSE(run(journal.changing()));
  EXPECT_FALSE(run(journal.end("job-1")));
}

TEST_F(JobJournalTest, AResultRecordedBeforeItsPostIsFoundAfterARestart) {
  struct Case {
    std::string name;
    JobResult result;
    json stored;
  };
  const std::vector<Case> cases = {
      {"answered", JobResult::Answered{{"done", "Added milk."}},
       {{"status", "answered"}, {"answer", {{"outcome", "done"}, {"message", "Added milk."}}}}},
      {"ended", JobResult::Ended{JobEnd::noServer, true}, {{"status", "ended"}, {"why", "no_server"}, {"changed", true}}},
      {"refused", JobResult::Refused{MacRefusal::busy}, {{"status", "refused"}, {"refusal", "busy"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      JobJournal journal(restart());
      EXPECT_TRUE(run(journal.begin("job-1", "r1")));
      EXPECT_TRUE(run(journal.changing()));
      EXPECT_TRUE(run(journal.posting("job-2", c.result)));  // not the stored job: nothing
      EXPECT_EQ(stored("job"), (json{{"id", "job-1"}, {"receipt", "r1"}, {"changed", true}}));
      EXPECT_TRUE(run(journal.posting("job-1", c.result)));
    }
    // The three keys keep their meaning, so a reader that knows no result finds the entry too.
    EXPECT_EQ(stored("job"), (json{{"id", "job-1"}, {"receipt", "r1"}, {"changed", true}, {"result", c.stored}}));
    // Reading back must give an equal JobResult, so the conversion is covered in both directions.
    JobJournal journal(restart());
    EXPECT_EQ(journal.interrupted(), (Entry{"job-1", "r1", true, c.result}));
    // This also clears the entry for the next case, which reuses job-1 in the same file.
    EXPECT_TRUE(run(journal.reported()));
    EXPECT_EQ(stored("job"), std::nullopt);
  }
}

// A damaged result costs just the result: the id, receipt and changed mark are still read. A fault
// in one of those three keys makes the whole entry absent, as UnreadableStoredValuesCountAsAbsent
// shows.
TEST_F(JobJournalTest, AnEntryReadsWithoutAResultWhenItHoldsNoneItCanRead) {
  const std::vector<std::pair<std::string, std::optional<json>>> cases = {
      {"written before results were recorded", std::nullopt},
      {"no status", json{{"why", "stopped"}, {"changed", false}}},
      {"unknown status", json{{"status", "done"}}},
      {"as text", json("answered")},
      {"unknown end", json{{"status", "ended"}, {"why", "bored"}, {"changed", true}}},
      {"end without changed", json{{"status", "ended"}, {"why", "stopped"}}},
      {"answer without message", json{{"status", "answered"}, {"answer", {{"outcome", "done"}}}}},
      {"unknown refusal", json{{"status", "refused"}, {"refusal", "tired"}}},
  };
  for (const auto& [name, result] : cases) {
    SCOPED_TRACE(name);
    json job = {{"id", "j"}, {"receipt", "r"}, {"changed", true}};
    if (result) job["result"] = *result;
    // Asserted, since after a failed setup the file would still hold the previous case's entry and
    // the check would mislead.
    ASSERT_TRUE(restart()->set({{"job", job}}));
    // Reported as interrupted, as before.
    EXPECT_EQ(JobJournal(restart()).interrupted(), (Entry{"j", "r", true, std::nullopt}));
  }
}

// The loop begins job-0 to job-500, which is 501 ids, and the extra begin makes 502. Keeping the
// last 500 drops job-0 and job-1, so job-2 is at the front. The repeated id takes a slot of its
// own: indices 498 and 499 are both job-500.
TEST(JobJournalSeenTest, KeepsTheLast500IdsOldestFirstWithRepeats) {
  boost::asio::io_context io;
  testing::VirtualClock clock;
  JobJournal journal(std::make_shared<MemoryDefaults>());
  for (int i = 0; i <= 500; ++i) clock.runTask(io, journal.begin("job-" + std::to_string(i), "r"));
  clock.runTask(io, journal.begin("job-500", "r"));
  auto seen = journal.seen();
  ASSERT_EQ(seen.size(), 500u);
  EXPECT_EQ(seen.front(), "job-2");
  EXPECT_EQ(seen[497], "job-499");
  EXPECT_EQ(seen[498], "job-500");
  EXPECT_EQ(seen[499], "job-500");
}

// Values are taken whole or not at all: 1 is no boolean, an object stored as text is not parsed a
// second time, and one number in jobsSeen discards the id beside it.
TEST_F(JobJournalTest, UnreadableStoredValuesCountAsAbsent) {
  struct Case {
    std::string name;
    json job;
    json jobsSeen;
  };
  const std::vector<Case> cases = {
      {"no changed", {{"id", "j"}, {"receipt", "r"}}, json::array({"a", 1})},
      {"changed as number", {{"id", "j"}, {"receipt", "r"}, {"changed", 1}}, "a"},
      {"id as number", {{"id", 7}, {"receipt", "r"}, {"changed", false}}, json::object()},
      {"job as text", "{\"id\":\"j\",\"receipt\":\"r\",\"changed\":false}", nullptr},
      {"job as list", json::array({"j", "r", false}), json::array({json::array({"a"})})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(restart()->set({{"job", c.job}, {"jobsSeen", c.jobsSeen}}));
    JobJournal journal(restart());
    EXPECT_EQ(journal.interrupted(), std::nullopt);
    EXPECT_EQ(journal.seen(), std::vector<std::string>{});
    // changing and end leave the unreadable value alone...
    EXPECT_TRUE(run(journal.changing()));
    // Some of these values do hold the id j, yet the journal read no entry from them, so there is
    // nothing for end to match.
    EXPECT_TRUE(run(journal.end("j")));
    EXPECT_EQ(stored("job"), c.job);
    // ...until the next begin replaces both values.
    EXPECT_TRUE(run(journal.begin("k", "r2")));
    EXPECT_EQ(stored("job"), (json{{"id", "k"}, {"receipt", "r2"}, {"changed", false}}));
    // The new list starts from the empty one that was read, so the "a" of the first case does not
    // come back.
    EXPECT_EQ(journal.seen(), std::vector<std::string>{"k"});
  }
}

TEST_F(JobJournalTest, ACorruptFileGivesAnEmptyJournal) {
  // The text stops inside a key. The temporary stream closes at the end of the statement, so the
  // content is in the file before the journal opens it.
  std::ofstream(file()) << "{\"job\": {\"id\": \"j\", \"rec";
  JobJournal journal(restart());
  EXPECT_EQ(journal.interrupted(), std::nullopt);
  EXPECT_TRUE(journal.seen().empty());
  EXPECT_TRUE(run(journal.begin("j2", "r")));
  EXPECT_EQ(JobJournal(restart()).interrupted(), (Entry{"j2", "r", false}));
}

TEST_F(JobJournalTest, AFileNestedTooDeepGivesAnEmptyJournalThatWritesAfresh) {
  // A job cut short, and beside it a value 60,000 arrays deep: the whole file is unreadable.
  const std::string deep = std::string(60000, '[') + std::string(60000, ']');
  // The job and jobsSeen values are well formed on their own; they are lost because the file is
  // parsed as a whole.
  std::ofstream(file()) << R"({"job": {"id": "j", "receipt": "r", "changed": false}, "jobsSeen": ["j"], "deep": )"
                        << deep << "}";
  JobJournal journal(restart());
  EXPECT_EQ(journal.interrupted(), std::nullopt);
  EXPECT_TRUE(journal.seen().empty());
  // Each write goes off this thread and succeeds: the first moves the file aside.
  EXPECT_TRUE(run(journal.begin("j2", "r")));
  EXPECT_TRUE(run(journal.changing()));
  EXPECT_EQ(JobJournal(restart()).interrupted(), (Entry{"j2", "r", true}));
  EXPECT_TRUE(run(journal.end("j2")));
  EXPECT_EQ(JobJournal(restart()).seen(), std::vector<std::string>{"j2"});
  EXPECT_EQ(stored("deep"), std::nullopt);
}

}  // namespace
}  // namespace tovi
