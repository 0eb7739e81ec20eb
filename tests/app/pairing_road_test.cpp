/*
 * Drives a whole AppModel through its life with the server: opening the connect page, claiming
 * with the return link's code, checking a stored credential, signing out and sending the push
 * token. A test sets the server's answers, calls the model, runs settle(), and then reads the
 * connection, the message, the keychain and the requests the server recorded. A credential the
 * model should start with is stored before start(), because the model reads it then and keeps a
 * cached copy.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "jobs/pairing.h"
#include "support/url.h"
#include "model_rig.h"
#include "model_texts.h"

namespace tovi {
namespace {

using testing::HttpReply;
using testing::ModelRig;

// The fixture does not start a model. Each test calls start() itself, after it has prepared the
// keychain, the dependencies or Info.json.
class PairingRoad : public ModelRig {
 protected:
  // Return links carry 43 base64url characters.
  static std::string code(char c = 'a') { return std::string(43, c); }

  // Plays the browser's part and settles, so the claim and all that follows from it are done on
  // return. A failed ASSERT here ends only this helper, not the test that called it.
  void returnLink(const std::shared_ptr<AppModel>& model, const std::string& code = PairingRoad::code()) {
    auto url = parseUrl("tovi-mac://paired?code=" + code);
    ASSERT_TRUE(url);
    model->handle(*url);
    settle();
  }

  // The records cover the whole test, so counts are totals and not per step. The method matters
  // because /tovi/mac/device is used with GET, PUT and DELETE.
  std::vector<testing::HttpRecord> requests(const std::string& method, const std::string& path) {
    std::vector<testing::HttpRecord> out;
    for (auto& r : server.requests()) {
      if (r.method == method && r.path == path) out.push_back(r);
    }
    return out;
  }

  // The credential is put into the JSON unescaped, so it must not contain quotes or backslashes.
  void claimAnswers(const std::string& credential) {
    server.reply("POST", "/tovi/mac/pair", HttpReply{200, R"({"computerId": "mac-1", "credential": ")" + credential + "\"}"});
  }
};

TEST_F(PairingRoad, ConnectOpensTheConnectPageWithTheMacsName) {
  auto model = start();
  // A leftover message, to show that connect() clears it.
  model->setMessage("old");
  model->connect();
  settle();
  EXPECT_EQ(model->connection(), Connection::connecting);
  EXPECT_EQ(model->message(), std::nullopt);
  ASSERT_EQ(desktop->openedAddresses().size(), 1u);
  auto opened = parseUrl(desktop->openedAddresses()[0]);
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->path, "/mac/connect");
  // The name is percent-encoded: in `Ada's Mac` the apostrophe becomes %27 and the space %20.
  EXPECT_NE(opened->query->find("name=Ada%27s%20Mac"), std::string::npos) << *opened->query;

  // Without a computer name the page gets the fallback, Mac. The first page stays in the list, so
  // the new one is at index 1.
  computerName->name = std::nullopt;
  model->connect();
  settle();
  ASSERT_EQ(desktop->openedAddresses().size(), 2u);
  EXPECT_NE(desktop->openedAddresses()[1].find("name=Mac"), std::string::npos);
}

TEST_F(PairingRoad, AClaimThatSucceedsStoresTheCredentialAndConnects) {
  auto model = start();
  // Choices made before the pairing, to show that a successful claim clears both the ticks and the
  // every-app switch.
  model->setAllowed("com.apple.Notes", true);
  model->setEveryApp(true);
  model->connect();
  claimAnswers("tok-1");
  returnLink(model);
  EXPECT_EQ(model->connection(), Connection::connected);
  EXPECT_EQ(model->message(), std::nullopt);
  EXPECT_EQ(stored(), "tok-1");
  EXPECT_EQ(notifications->registrations(), 1);
  EXPECT_TRUE(model->allowed().empty());
  EXPECT_FALSE(model->everyApp());
  auto claims = requests("POST", "/tovi/mac/pair");
  ASSERT_EQ(claims.size(), 1u);
  EXPECT_EQ(Json::parse(claims[0].body).at("code"), code());

  // A stale link while connected: no pending request, no call, nothing changes.
  returnLink(model, code('b'));
  EXPECT_EQ(requests("POST", "/tovi/mac/pair").size(), 1u);
  EXPECT_EQ(model->connection(), Connection::connected);
  EXPECT_EQ(model->message(), std::nullopt);
}

TEST_F(PairingRoad, AClaimThatFailsShowsTheConnectFailureOnlyWhileConnecting) {
  auto model = start();
  model->connect();
  model->connect();  // "Start again": the new verifier replaces the old one
  server.reply("POST", "/tovi/mac/pair", HttpReply{400, "{}"});
  returnLink(model);
  // A refused claim does not end the attempt: the model goes on connecting and only the message
  // changes.
  EXPECT_EQ(model->connection(), Connection::connecting);
  EXPECT_EQ(model->message(), std::string(model_texts::connectFailure));
  ASSERT_EQ(requests("POST", "/tovi/mac/pair").size(), 1u);

  // Each connect page carries its own challenge; they open in the order asked, so the newest page
  // is the one left in front, and the claim's verifier answers that one.
  auto verifier = Json::parse(requests("POST", "/tovi/mac/pair")[0].body).at("verifier").get<std::string>();
  // The page carries only the challenge and the claim carries the verifier, so the challenge is
  // worked out again from the verifier sent. It must appear in the second page's address and not
  // in the first's.
  auto challenge = "challenge=" + percentEncodeComponent(PairingRequest{verifier}.challenge());
  auto opened = desktop->openedAddresses();
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[0].find(challenge), std::string::npos) << opened[0];
  EXPECT_NE(opened[1].find(challenge), std::string::npos) << opened[1];

  // Once the model is no longer connecting, a return link must not bring up the failure message.
  model->setConnection(Connection::notConnected);
  model->setMessage(std::nullopt);
  returnLink(model);
  EXPECT_EQ(model->message(), std::nullopt);
}

TEST_F(PairingRoad, AClaimThatCannotBeSavedIsSignedOutAgain) {
  auto model = start();
  model->connect();
  claimAnswers("tok-1");
  // The keychain fails only after the start, so the server hands out a credential that this Mac
  // can't keep. The model then signs that credential out with a DELETE that carries it, and does
  // not register for notifications.
  keychain->failing = true;
  returnLink(model);
  EXPECT_EQ(model->connection(), Connection::notConnected);
  EXPECT_EQ(model->message(), std::string(model_texts::saveFailure));
  auto outs = requests("DELETE", "/tovi/mac/device");
  ASSERT_EQ(outs.size(), 1u);
  EXPECT_EQ(outs[0].header("authorization"), "Bearer tok-1");
  EXPECT_EQ(notifications->registrations(), 0);
}

TEST_F(PairingRoad, ALinkWithoutACodeIsIgnored) {
  auto model = start();
  model->connect();
  // The code is well formed, but the scheme and host are not those of a return link, so no claim
  // goes out even with a pairing pending.
  auto other = parseUrl("https://tovi.example/paired?code=" + code());
  model->handle(*other);
  settle();
  // A total of zero is right because connect() only opens a page and sends the server nothing
  // itself.
  EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(PairingRoad, CheckWithoutCredentialAsksNothing) {
  auto model = start();
  model->checkPaired();
  settle();
  // This covers the start as well: with an empty keychain, starting makes no request either.
  EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(PairingRoad, CheckAnsweredTrueOrNothingRegistersWhileConnected) {
  storeCredential("tok-1");
  auto model = start();
  // A model that starts with a stored credential is already connected, so it is set back to make
  // the check's effect visible.
  model->setConnection(Connection::notConnected);
  server.reply("GET", "/tovi/mac/device", HttpReply{200, "{}"});
  model->checkPaired();
  settle();
  EXPECT_EQ(model->connection(), Connection::connected);
  EXPECT_EQ(notifications->registrations(), 1);

  // A 503 says nothing about the pairing, so the model stays connected and registers again.
  server.reply("GET", "/tovi/mac/device", HttpReply{503, ""});
  model->checkPaired();
  settle();
  EXPECT_EQ(model->connection(), Connection::connected);
  EXPECT_EQ(notifications->registrations(), 2);

  // During a browser pairing the check neither changes the connection nor registers, so the count
  // stays at 2.
  model->setConnection(Connection::connecting);
  model->checkPaired();
  settle();
  EXPECT_EQ(model->connection(), Connection::connecting);
  EXPECT_EQ(notifications->registrations(), 2);
}

TEST_F(PairingRoad, CheckAnsweredForACredentialThatChangedMeanwhileChangesNothing) {
  // Tries both verdicts, as each would do its own harm if applied to the new credential: 200 would
  // mark the model connected, and 401 would sign out and forget tok-2.
  for (const auto& [status, body] : {std::pair{200, "{}"}, std::pair{401, R"({"ok": false})"}}) {
    storeCredential("tok-1");
    auto model = start();
    model->setConnection(Connection::notConnected);
    // The delay keeps the check open long enough for the new credential to be saved before the
    // answer arrives.
    server.reply("GET", "/tovi/mac/device", HttpReply{status, body, std::chrono::milliseconds(50)});
    server.reply("DELETE", "/tovi/mac/device", HttpReply{204, ""});
    // Requests from the earlier round are still counted, so the wait below compares with this
    // number and not with zero.
    auto before = server.requestCount();
    model->checkPaired();
    // While the check is out, a new pairing replaces the credential.
    ASSERT_TRUE(clock.runUntil(io, [&] { return server.requestCount() > before; }));
    // Saves through the model, so that its cached copy changes together with the keychain.
    // storeCredential would write to the keychain alone.
    EXPECT_TRUE(await(AppModelAccess::saveCredential(*model, "tok-2")));
    settle();
    EXPECT_EQ(model->connection(), Connection::notConnected) << status;
    EXPECT_EQ(stored(), "tok-2") << status;
    EXPECT_EQ(await(AppModelAccess::credential(*model)), "tok-2") << status;
  }
}

TEST_F(PairingRoad, CheckAnswered401SignsOutAndForgets) {
  storeCredential("tok-1");
  auto model = start();
  model->setAllowed("com.apple.Notes", true);
  model->setEveryApp(true);
  server.reply("GET", "/tovi/mac/device", HttpReply{401, R"({"ok": false})"});
  server.reply("DELETE", "/tovi/mac/device", HttpReply{204, ""});
  model->checkPaired();
  settle();
  EXPECT_EQ(model->connection(), Connection::notConnected);
  EXPECT_EQ(stored(), std::nullopt);
  EXPECT_TRUE(model->allowed().empty());
  EXPECT_FALSE(model->everyApp());
  // The ticks must be gone from the stored defaults too, or the next start could bring them back.
  EXPECT_EQ(defaults->value("allowedApps"), std::nullopt);
  EXPECT_EQ(requests("DELETE", "/tovi/mac/device").size(), 1u);

  // A sign-out the server does not confirm after a refused check keeps the credential silently.
  storeCredential("tok-3");
  // A new model is needed to pick up tok-3, which was written straight to the keychain.
  model = start();
  server.reply("DELETE", "/tovi/mac/device", HttpReply{500, ""});
  model->checkPaired();
  settle();
  EXPECT_EQ(model->connection(), Connection::connected);
  EXPECT_EQ(model->message(), std::nullopt);
  EXPECT_EQ(stored(), "tok-3");
}

TEST_F(PairingRoad, AServerThatCannotBeReachedIsToldForEachPairingAndCheckAndAnAnswerIsNot) {
  std::vector<std::string> told;
  // Both this and the server address below must be in place before start() makes the model.
  deps.report = [&told](std::string_view line) { told.emplace_back(line); };
  const std::string closed = "http://127.0.0.1:" + std::to_string(testing::HttpServer::closedPort()) + "/";
  writeInfo(Json{{"ToviAppURL", closed}});
  storeCredential("tok-1");
  auto model = start();
  model->checkPaired();
  settle();
  model->connect();
  returnLink(model);
  const std::string prefix = "the server at " + closed + " could not be reached while ";
  // One line for the check and one for the claim. Starting and opening the connect page tell
  // nothing.
  ASSERT_EQ(told.size(), 2u);
  EXPECT_EQ(told[0].rfind(prefix + "checking the pairing: ", 0), 0u) << told[0];
  EXPECT_EQ(told[1].rfind(prefix + "pairing: ", 0), 0u) << told[1];
  for (const auto& line : told) EXPECT_EQ(line.find("tok-1"), std::string::npos) << line;
  EXPECT_EQ(model->connection(), Connection::connecting);
  EXPECT_EQ(model->message(), std::string(model_texts::connectFailure));

  // A server that answers, even with a failure or a refusal, is reached: nothing is told.
  told.clear();
  writeInfo(Json{{"ToviAppURL", server.base() + "/"}});
  model = start();
  server.reply("GET", "/tovi/mac/device", HttpReply{503, ""});
  server.reply("POST", "/tovi/mac/pair", HttpReply{400, "{}"});
  model->checkPaired();
  model->connect();
  returnLink(model);
  EXPECT_EQ(told, std::vector<std::string>{});
}

TEST_F(PairingRoad, SignOutDuringABrowserPairingStaysConnecting) {
  storeCredential("tok-1");
  auto model = start();
  // With the pairing still open in the browser, signing out removes the stored credential but
  // leaves the connection at connecting.
  model->connect();
  server.reply("DELETE", "/tovi/mac/device", HttpReply{204, ""});
  model->signOut();
  settle();
  EXPECT_EQ(model->connection(), Connection::connecting);
  EXPECT_EQ(stored(), std::nullopt);
}

TEST_F(PairingRoad, SignOutTheServerDoesNotConfirmKeepsEverything) {
  storeCredential("tok-1");
  auto model = start();
  // Something a sign-out would clear, to show that an unconfirmed one leaves it alone.
  model->setEveryApp(true);
  server.reply("DELETE", "/tovi/mac/device", HttpReply{500, ""});
  model->signOut();
  settle();
  EXPECT_EQ(model->connection(), Connection::connected);
  EXPECT_EQ(model->message(), std::string(model_texts::signOutFailure));
  EXPECT_EQ(stored(), "tok-1");
  EXPECT_TRUE(model->everyApp());

  // The same model can try again, and the confirmed sign-out also clears the earlier failure
  // message.
  server.reply("DELETE", "/tovi/mac/device", HttpReply{204, ""});
  model->signOut();
  settle();
  EXPECT_EQ(model->connection(), Connection::notConnected);
  EXPECT_EQ(model->message(), std::nullopt);
  EXPECT_EQ(stored(), std::nullopt);
}

TEST_F(PairingRoad, AForgetOfAnOlderCredentialTouchesNothing) {
  storeCredential("tok-2");
  auto model = start();
  model->setEveryApp(true);
  // Counted after the start, so its own reads are left out. An equal count later shows that the
  // older credential was turned down without a keychain call.
  int calls = keychain->calls();
  AppModelAccess::forgetCredential(*model, "tok-1");
  settle();
  EXPECT_EQ(model->connection(), Connection::connected);
  EXPECT_TRUE(model->everyApp());
  EXPECT_EQ(keychain->calls(), calls);
  EXPECT_EQ(stored(), "tok-2");
}

TEST_F(PairingRoad, PushTokenIsLowercaseHexPerByteWithTheCredential) {
  storeCredential("tok-1");
  auto model = start();
  server.reply("PUT", "/tovi/mac/device", HttpReply{500, ""});  // a failure is dropped quietly
  // Each byte gives two digits with its leading zero kept: 0x00, 0x0a, 0xff and 0x7b become 00,
  // 0a, ff and 7b.
  model->pushToken({0x00, 0x0a, 0xff, 0x7b});
  settle();
  auto puts = requests("PUT", "/tovi/mac/device");
  ASSERT_EQ(puts.size(), 1u);
  EXPECT_EQ(Json::parse(puts[0].body), (Json{{"token", "000aff7b"}}));
  EXPECT_EQ(puts[0].header("authorization"), "Bearer tok-1");
}

TEST_F(PairingRoad, PushTokenWaitsForTheCredentialAndNeedsOne) {
  storeCredential("tok-1");
  keychain->hold = std::chrono::milliseconds(20);
  // Uses make() directly because start() settles, and the credential would then be read before the
  // token is pushed.
  auto model = std::get<std::shared_ptr<AppModel>>(AppModel::make(deps));
  model->pushToken({0x01});  // before the warm-up has read the credential
  settle();
  EXPECT_EQ(requests("PUT", "/tovi/mac/device").size(), 1u);

  // Removed without the model knowing, so a new one is started that finds no credential. The total
  // stays at 1, as no second PUT is sent.
  keychain->remove(CredentialStore::service, CredentialStore::account);
  model = start();
  model->pushToken({0x01});
  settle();
  EXPECT_EQ(requests("PUT", "/tovi/mac/device").size(), 1u);
}

}  // namespace
}  // namespace tovi
