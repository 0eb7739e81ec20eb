#pragma once
// The stand-in planning server: a test and demo program, not part of the application. It answers
// the Mac's requests to the server as a scripted job would have them answered, records every
// request, and delivers pushes to the running app through `tovictl`.
//
// Command line:
//   tovi-stand-in --script FILE --record FILE [--port N] [--tovictl PATH] [--echo]
// It listens on 127.0.0.1:N (0 or absent: a free port) and prints, as its first line on standard
// output, {"base":"http://127.0.0.1:N/","port":N}; the base is the app's "ToviAppURL". It makes
// its record file only once it listens. It runs until SIGTERM or SIGINT. Without --tovictl it
// delivers no pushes. With --echo it also writes a one-line summary for people of every recorded
// event on standard error (echo.h).
//
// Routes (the Mac's):
//   GET  /mac/connect?challenge=C&name=N  the connect page: makes a one-time pairing code for the
//        challenge and, with --tovictl, delivers "tovi-mac://paired?code=..." by
//        `tovictl open-url` (as a browser would after the user agreed); answers a page with it.
//   POST /tovi/mac/pair {"code","verifier"}  a code it made whose challenge is the verifier's
//        SHA-256 in base64url: 200 {"computerId", "credential"} with a new credential, which
//        replaces (and revokes) any earlier one; otherwise 400.
//   GET /tovi/mac/device, PUT /tovi/mac/device {"token"}, DELETE /tovi/mac/device: the pairing
//        check, the device registration and the sign-out (which revokes the credential).
//   POST /tovi/mac/turn: a turn request, or an ask poll (a body with "askId" and no "turn").
//   POST /tovi/mac/result: a posted result envelope.
//   Every /tovi/mac/ route but the pairing claim needs "authorization: Bearer <the credential>";
//   otherwise 401 {"ok": false}.
// Control route (the test's or the demo's):
//   POST /_stand-in/push PUSH  delivers a push now; answers {"ok", "payload", "reply"} once
//        tovictl has answered ("reply": the app's reply line, null when there was none).
//
// Script (JSON; every key optional):
//   { "computerId": "stand-in-mac",        the computer id of every pairing answer
//     "turns": [ENTRY, ...],                turn replies in order, for a job without a list of
//                                           its own; once they are used up a turn gets 410 (over)
//     "asks": {"<askId>": [POLL, ...]},     ask-poll replies per ask id, in order, the last one
//                                           repeating; an ask id not listed: {} (no decision yet)
//     "results": [ENTRY, ...],              replies to result posts in order, the last repeating;
//                                           default 200 {}
//     "jobs": {"<job id>": {"turns": [...], "asks": {...}}}   lists of one job }
//   ENTRY: a reply body object (a turn reply as the server words it: {"status": "act", "steps":
//     [...]}, ...), sent with 200; or {"http": STATUS, "body": JSON or text, "delayMs": N,
//     "push": PUSH or [PUSH, ...]} for another status, a delay, or pushes delivered once the
//     reply is written.
//   POLL: "yes", "no" or "none" (sent as {"decision": ...}), null (sent as {}), or an ENTRY.
//   PUSH: {"type": "job" | "answer" | "stop" | any other text,
//          "id": job id (a job: a new UUID; otherwise the job of the request whose reply carries
//                the push, else the last job pushed),
//          "receipt": (a job: a new one), "expiresAt": ms since 1970 | "expiresInMs": N (a job:
//          default 600000 from now), "askId", "decision" (an answer), "v" (default 4),
//          "to" (default the addressee of the credential last issued)}
//     or {"payload": {...}}: a whole payload, sent as it stands.
//
// Record (JSON lines, appended as things happen):
//   a request: {"seq", "method", "path" (with the query), "body" (JSON, or the text when it is
//     not JSON; absent when empty), "auth": "issued" | "revoked" | "other" (absent without an
//     authorization header), "status": the status answered}
//   a push: {"seq", "push": the payload, "reply": the app's reply or null} (a push that could not be
//     made: {"seq", "push": the PUSH asked for, "error", "reply": null})
//   a return link opened: {"seq", "openUrl", "reply"}
//   Credentials never appear: the header is only classified, and any credential the stand-in
//   issued is replaced by "<credential>" in a recorded body.

#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "stand_in/http_listener.h"
#include "support/json.h"

namespace tovi::standin {

struct Options {
  Json script = Json::object();
  std::filesystem::path record;
  std::optional<std::filesystem::path> tovictl;
  bool echo = false;
};

// The server's state and routes; runs on one executor.
class StandIn {
 public:
  // nullptr with `error` when the record file cannot be opened.
  static std::shared_ptr<StandIn> make(const Executor& ex, Options options, std::string* error);
  ~StandIn();

  // The handler of the HTTP listener.
  Task<http::Response> handle(http::Request request);

  struct State;

 private:
  explicit StandIn(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

}  // namespace tovi::standin
