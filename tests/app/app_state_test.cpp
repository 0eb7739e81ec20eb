/*
 * Checks the app's small rules without building a model: when an answer changes the connection,
 * which setup step is next, how a new credential is kept, and what an update must wait for. The
 * connection and setup rules are plain functions fed with values. keepCredential gets its steps as
 * callbacks, which here only log and answer as told. UpdateHold stores callbacks while a job is
 * working and hands them back from jobEnded(), and the caller runs them.
 */
#include "app/app_state.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include "kit/virtual_clock.h"

namespace tovi {
namespace {

using C = Connection;

// An answer counts only if the credential it was asked about is the stored one. Then true gives
// connected and false gives notConnected, except that connecting stays, so a refusal does not end
// a pairing under way. In all other cases the state is kept.
TEST(ConnectionRule, AnswersCountOnlyForTheStoredCredential) {
  struct Case {
    C after;
    // nullopt means that no answer came, which leaves the state alone; false is a real refusal.
    std::optional<bool> paired;
    std::string asked;
    std::optional<std::string> stored;
    C expected;
  };
  const Case cases[] = {
      {C::connecting, false, "c", "c", C::connecting},
      {C::connected, false, "c", "c", C::notConnected},
      {C::notConnected, false, "c", "c", C::notConnected},
      {C::notConnected, true, "c", "c", C::connected},
      {C::connecting, true, "c", "c", C::connected},
      {C::notConnected, true, "c", "d", C::notConnected},  // about an older credential
      {C::connected, false, "c", "d", C::connected},
      {C::connecting, true, "c", std::nullopt, C::connecting},  // nothing stored
      {C::connected, false, "c", std::nullopt, C::connected},
      {C::connected, std::nullopt, "c", "c", C::connected},  // no answer
      {C::notConnected, std::nullopt, "c", "c", C::notConnected},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(connection(c.after, c.paired, c.asked, c.stored), c.expected)
        << static_cast<int>(c.after) << " asked " << c.asked << " stored " << c.stored.value_or("none");
  }
}

// The first unfinished step wins even when later ones are done: (false, true, true) still gives
// connect.
TEST(SetupSteps, FirstUnfinishedStepAndRawValues) {
  EXPECT_EQ(nextSetupStep(false, false, false), SetupStep::connect);
  EXPECT_EQ(nextSetupStep(false, true, true), SetupStep::connect);
  EXPECT_EQ(nextSetupStep(true, false, true), SetupStep::accessibility);
  EXPECT_EQ(nextSetupStep(true, true, false), SetupStep::apps);
  EXPECT_EQ(nextSetupStep(true, true, true), std::nullopt);

  // Each step must survive the trip to its raw value and back. 3 and -1 lie just outside the range
  // and give no step.
  for (auto step : allSetupSteps) EXPECT_EQ(setupStep(rawValue(step)), step);
  EXPECT_EQ(rawValue(SetupStep::apps), 2);
  EXPECT_EQ(setupStep(3), std::nullopt);
  EXPECT_EQ(setupStep(-1), std::nullopt);
}

// Runs keepCredential with callbacks that write to one log, so a test can check both the outcome
// and the order of the steps.
class KeepCredential : public ::testing::Test {
 protected:
  PairingOutcome keep(bool saves, bool signOutAnswers) {
    auto clearTicks = [this] { log.push_back("clear"); };
    // A coroutine lambda reads its captures from the lambda object, which must therefore live
    // until the task ends. runTask returns the finished outcome while these locals still exist.
    auto save = [this, saves](std::string c) -> Task<bool> {
      log.push_back("save " + c);
      co_return saves;
    };
    auto signOut = [this, signOutAnswers](std::string c) -> Task<bool> {
      log.push_back("signOut " + c);
      co_return signOutAnswers;
    };
    return clock.runTask(io, keepCredential("tok", clearTicks, save, signOut));
  }

  boost::asio::io_context io;
  testing::VirtualClock clock;
  std::vector<std::string> log;
};

// The ticks are cleared before the save, so the new credential does not start with the apps ticked
// earlier.
TEST_F(KeepCredential, SavedNeverSignsOut) {
  EXPECT_EQ(keep(true, true), PairingOutcome::connected);
  EXPECT_EQ(log, (std::vector<std::string>{"clear", "save tok"}));
}

// A credential that could not be saved is signed out again. The sign-out fails here too, and the
// outcome is still notSaved.
TEST_F(KeepCredential, NotSavedSignsTheSameCredentialOutWhateverTheAnswer) {
  EXPECT_EQ(keep(false, false), PairingOutcome::notSaved);
  EXPECT_EQ(log, (std::vector<std::string>{"clear", "save tok", "signOut tok"}));
}

// Makes callbacks that share one log, which shows their order across kinds. They point back to
// this object, so it must still exist when they run.
struct Calls {
  std::vector<std::string> log;
  UpdateHold::Action action(std::string name) {
    return [this, name] { log.push_back(name); };
  }
  UpdateHold::Reply reply() {
    return [this](bool may) { log.push_back(may ? "quit true" : "quit false"); };
  }
  void run(std::vector<UpdateHold::Action> actions) {
    for (auto& a : actions) a();
  }
};

// A false answer means that nothing was kept, as the empty jobEnded() shows. A quit needs both
// conditions, a job at work and an install under way.
TEST(UpdateHoldRules, HoldsOnlyWhileWorkingAndQuitOnlyWhileInstalling) {
  UpdateHold hold;
  Calls calls;
  EXPECT_FALSE(hold.holdsAlert(false, calls.action("alert")));
  EXPECT_FALSE(hold.holdsRelaunch(false, calls.action("relaunch")));
  EXPECT_FALSE(hold.holdsQuit(true, calls.reply()));  // not installing
  EXPECT_TRUE(hold.jobEnded().empty());

  hold.willInstall();
  EXPECT_TRUE(hold.installing());
  EXPECT_FALSE(hold.holdsQuit(false, calls.reply()));
  EXPECT_TRUE(hold.holdsQuit(true, calls.reply()));
  // The install fails while a quit reply is held. The reply is still owed, so jobEnded() returns
  // it, but it now says false.
  hold.installFailed();
  EXPECT_FALSE(hold.installing());
  calls.run(hold.jobEnded());
  EXPECT_EQ(calls.log, (std::vector<std::string>{"quit false"}));
}

// The quit is held first and comes out last, so the order depends on the kind of action and not on
// when it was held.
TEST(UpdateHoldRules, JobEndGivesAlertRelaunchQuitInOrderAndEmptiesTheHold) {
  UpdateHold hold;
  Calls calls;
  hold.willInstall();
  EXPECT_TRUE(hold.holdsQuit(true, calls.reply()));
  EXPECT_TRUE(hold.holdsAlert(true, calls.action("first alert")));
  EXPECT_TRUE(hold.holdsAlert(true, calls.action("alert")));  // replaces the first, never called
  EXPECT_TRUE(hold.holdsRelaunch(true, calls.action("relaunch")));
  calls.run(hold.jobEnded());
  EXPECT_EQ(calls.log, (std::vector<std::string>{"alert", "relaunch", "quit true"}));
  // The end of a job does not end the install, and a second jobEnded() has nothing left to give.
  EXPECT_TRUE(hold.installing());
  EXPECT_TRUE(hold.jobEnded().empty());
}

// The end of the session drops the alert and the relaunch, but whoever asked to quit still waits
// for an answer and gets false.
TEST(UpdateHoldRules, SessionEndKeepsOnlyTheQuitReplyWhichThenSaysNo) {
  UpdateHold hold;
  Calls calls;
  hold.willInstall();
  EXPECT_TRUE(hold.holdsQuit(true, calls.reply()));
  EXPECT_TRUE(hold.holdsAlert(true, calls.action("alert")));
  EXPECT_TRUE(hold.holdsRelaunch(true, calls.action("relaunch")));
  hold.sessionEnded();
  EXPECT_FALSE(hold.installing());
  calls.run(hold.jobEnded());
  EXPECT_EQ(calls.log, (std::vector<std::string>{"quit false"}));
}

}  // namespace
}  // namespace tovi
