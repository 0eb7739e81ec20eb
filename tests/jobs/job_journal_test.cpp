#include "jobs/job_journal.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <deque>
#include <fstream>

#include "kit/memory_defaults.h"
#include "kit/temp_dir.h"
#include "linux/defaults_file.h"

namespace tovi {
namespace {

using testing::TempDir;
using nlohmann::json;
using Entry = JobJournal::Entry;

class JobJournalTest : public ::testing::Test {
 protected:
  std::filesystem::path file() const { return dir_ / "defaults.json"; }
  // A fresh store on the same file, as after a restart of the app (earlier ones stay alive).
  DefaultsFile& restart() { return stores_.emplace_back(file()); }
  // What the file holds now under `key`.
  std::optional<json> stored(std::string_view key) const { return DefaultsFile(file()).value(key); }

  TempDir dir_;
  std::deque<DefaultsFile> stores_;
};

TEST_F(JobJournalTest, AJobCutShortIsFoundAfterARestartUntilReported) {
  {
    JobJournal journal(restart());
    EXPECT_EQ(journal.interrupted(), std::nullopt);
    journal.begin("job-1", "receipt-1");
    journal.changing();
  }
  JobJournal journal(restart());
  EXPECT_EQ(journal.interrupted(), (Entry{"job-1", "receipt-1", true}));
  EXPECT_EQ(journal.seen(), std::vector<std::string>{"job-1"});

  journal.reported();
  EXPECT_EQ(journal.interrupted(), std::nullopt);
  EXPECT_EQ(JobJournal(restart()).interrupted(), std::nullopt);
}

TEST_F(JobJournalTest, EndRemovesOnlyTheStoredJobsEntry) {
  JobJournal journal(restart());
  journal.begin("job-1", "r1");
  journal.end("job-2");
  journal.end("job-");  // whole-id comparison
  EXPECT_EQ(JobJournal(restart()).interrupted(), (Entry{"job-1", "r1", false}));
  journal.end("job-1");
  EXPECT_EQ(JobJournal(restart()).interrupted(), std::nullopt);
  EXPECT_EQ(stored("job"), std::nullopt);
}

TEST_F(JobJournalTest, ANewBeginReplacesAnUnreportedEntry) {
  JobJournal(restart()).begin("job-1", "r1");
  JobJournal journal(restart());
  journal.begin("job-2", "r2");
  EXPECT_EQ(journal.interrupted(), (Entry{"job-1", "r1", false}));  // as found at start
  journal.reported();  // ends job-1's entry, which is no longer stored: job-2's stays
  EXPECT_EQ(JobJournal(restart()).interrupted(), (Entry{"job-2", "r2", false}));
}

TEST_F(JobJournalTest, ChangingWritesOnceAndNeedsAnEntry) {
  JobJournal journal(restart());
  journal.changing();
  EXPECT_EQ(stored("job"), std::nullopt);
  journal.begin("job-1", "r1");
  journal.changing();
  std::filesystem::remove(file());
  journal.changing();  // already changed: nothing is written, so the file stays away
  EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST(JobJournalSeenTest, KeepsTheLast500IdsOldestFirstWithRepeats) {
  testing::MemoryDefaults store;
  JobJournal journal(store);
  for (int i = 0; i <= 500; ++i) journal.begin("job-" + std::to_string(i), "r");
  journal.begin("job-500", "r");
  auto seen = journal.seen();
  ASSERT_EQ(seen.size(), 500u);
  EXPECT_EQ(seen.front(), "job-2");
  EXPECT_EQ(seen[497], "job-499");
  EXPECT_EQ(seen[498], "job-500");
  EXPECT_EQ(seen[499], "job-500");
}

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
    auto& store = restart();
    store.setValue("job", c.job);
    store.setValue("jobsSeen", c.jobsSeen);
    JobJournal journal(restart());
    EXPECT_EQ(journal.interrupted(), std::nullopt);
    EXPECT_EQ(journal.seen(), std::vector<std::string>{});
    // changing and end leave the unreadable value alone...
    journal.changing();
    journal.end("j");
    EXPECT_EQ(stored("job"), c.job);
    // ...until the next begin replaces both values.
    journal.begin("k", "r2");
    EXPECT_EQ(stored("job"), (json{{"id", "k"}, {"receipt", "r2"}, {"changed", false}}));
    EXPECT_EQ(journal.seen(), std::vector<std::string>{"k"});
  }
}

TEST_F(JobJournalTest, ACorruptFileGivesAnEmptyJournal) {
  std::ofstream(file()) << "{\"job\": {\"id\": \"j\", \"rec";
  JobJournal journal(restart());
  EXPECT_EQ(journal.interrupted(), std::nullopt);
  EXPECT_TRUE(journal.seen().empty());
  journal.begin("j2", "r");
  EXPECT_EQ(JobJournal(restart()).interrupted(), (Entry{"j2", "r", false}));
}

}  // namespace
}  // namespace tovi
