#include "stand_in/stand_in.h"

#include <fcntl.h>
#include <unistd.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <map>
#include <set>
#include <stdexcept>
#include <vector>

#include "driver/child_process.h"
#include "jobs/contract.h"
#include "jobs/push.h"
#include "support/crypto.h"
#include "support/url.h"
#include "stand_in/echo.h"

extern char** environ;

// GCC 12 sees Asio's coroutine-frame operator new and the frame's own operator delete in one ramp
// function and wrongly calls them mismatched.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace tovi::standin {
namespace {

constexpr std::int64_t defaultExpiresInMs = 600000;
constexpr auto tovictlTimeout = std::chrono::seconds(20);

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

std::optional<std::string> header(const http::Request& r, std::string_view name) {
  for (const auto& [key, value] : r.headers) {
    if (lower(key) == name) return value;
  }
  return std::nullopt;
}

std::string randomText(std::size_t bytes) {
  auto random = randomBytes(bytes);
  if (!random) throw std::runtime_error("no random bytes");
  return base64Url(*random);
}

std::string newUuid() {
  auto random = randomBytes(16);
  if (!random) throw std::runtime_error("no random bytes");
  Bytes& b = *random;
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0f) | 0x40);
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3f) | 0x80);
  std::string hex = toHex(b);
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
         hex.substr(20);
}

Millis nowMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::map<std::string, std::string> queryItems(const std::optional<std::string>& query) {
  std::map<std::string, std::string> out;
  if (!query) return out;
  std::string_view rest = *query;
  while (!rest.empty()) {
    auto amp = rest.find('&');
    std::string_view item = rest.substr(0, amp);
    auto eq = item.find('=');
    std::string name = percentDecode(item.substr(0, eq));
    if (!out.count(name)) out[name] = eq == std::string_view::npos ? "" : percentDecode(item.substr(eq + 1));
    if (amp == std::string_view::npos) break;
    rest.remove_prefix(amp + 1);
  }
  return out;
}

http::Response jsonReply(int status, const Json& body) { return {status, dumpJson(body), "application/json", {}, {}}; }

// What a route answers, and what follows once the answer is out.
struct Outcome {
  http::Response response;
  int delayMs = 0;
  Json pushes = Json::array();        // delivered after the reply
  std::optional<std::string> link;    // opened in the app after the reply
};

// A scripted reply: a body sent with 200, or {"http": status, "body", "delayMs", "push"}.
Outcome fromEntry(const Json& entry) {
  Outcome out;
  if (!entry.is_object() || !hasKey(entry, "http")) {
    out.response = jsonReply(200, entry);
    return out;
  }
  out.response.status = static_cast<int>(getInt(entry, "http").value_or(200));
  if (const Json* body = member(entry, "body")) {
    if (body->is_string()) {
      out.response.body = body->get<std::string>();
      out.response.contentType = "text/plain";
    } else {
      out.response.body = dumpJson(*body);
    }
  }
  out.delayMs = static_cast<int>(std::clamp<std::int64_t>(getInt(entry, "delayMs").value_or(0), 0, 600000));
  if (const Json* push = member(entry, "push")) out.pushes = push->is_array() ? *push : Json::array({*push});
  return out;
}

// The ith entry of a list, the last one repeating; nullptr for an empty or missing list.
const Json* repeatingEntry(const Json* list, std::size_t i) {
  if (!list || !list->is_array() || list->empty()) return nullptr;
  return &(*list)[std::min(i, list->size() - 1)];
}

}  // namespace

struct StandIn::State {
  Executor executor;
  Options options;
  int record = -1;
  std::uint64_t seq = 0;

  std::optional<std::string> credential;  // the one credential in force
  std::set<std::string> revoked;
  std::map<std::string, std::string> codes;  // pairing code -> challenge
  std::optional<std::string> deviceToken;
  std::optional<std::string> lastJob;
  std::map<std::string, std::size_t> turnsUsed;                            // by job id
  std::map<std::pair<std::string, std::string>, std::size_t> pollsUsed;    // by job id and ask id
  std::size_t resultsUsed = 0;

  ~State() {
    if (record >= 0) ::close(record);
  }

  // `reply`: the body answered to a request, for the echo only.
  void write(Json line, const Json& reply = Json()) {
    line["seq"] = ++seq;
    std::string text = dumpJson(line) + "\n";
    [[maybe_unused]] auto n = ::write(record, text.data(), text.size());  // one write per line
    if (options.echo) {
      std::string echo = echoLine(line, reply) + "\n";
      [[maybe_unused]] auto e = ::write(STDERR_FILENO, echo.data(), echo.size());
    }
  }

  std::string redact(std::string text) const {
    std::vector<std::string> secrets(revoked.begin(), revoked.end());
    if (credential) secrets.push_back(*credential);
    for (const auto& secret : secrets) {
      for (auto at = text.find(secret); at != std::string::npos; at = text.find(secret, at)) {
        text.replace(at, secret.size(), "<credential>");
      }
    }
    return text;
  }

  std::optional<std::string> authOf(const http::Request& r) const {
    auto value = header(r, "authorization");
    if (!value) return std::nullopt;
    const std::string prefix = "Bearer ";
    std::string token = value->rfind(prefix, 0) == 0 ? value->substr(prefix.size()) : "";
    if (credential && token == *credential) return "issued";
    if (revoked.count(token)) return "revoked";
    return "other";
  }

  const Json& script() const { return options.script; }

  // The job's own list under `key`, else the script's.
  const Json* listFor(const std::string& job, const char* key) const {
    if (const Json* jobs = getObject(script(), "jobs")) {
      if (const Json* own = getObject(*jobs, job)) {
        if (const Json* list = member(*own, key)) return list;
      }
    }
    return member(script(), key);
  }

  Outcome turn(const Json& body) {
    auto id = getString(body, "id");
    if (!id) return {jsonReply(400, {{"error", "no job id"}})};
    std::size_t i = turnsUsed[*id]++;
    const Json* list = listFor(*id, "turns");
    if (!list || !list->is_array() || i >= list->size()) return {jsonReply(410, {{"ok", false}})};
    return fromEntry((*list)[i]);
  }

  Outcome poll(const Json& body) {
    auto id = getString(body, "id").value_or("");
    auto ask = getString(body, "askId").value_or("");
    std::size_t i = pollsUsed[{id, ask}]++;
    const Json* asks = listFor(id, "asks");
    const Json* entry = asks ? repeatingEntry(member(*asks, ask), i) : nullptr;
    if (!entry || entry->is_null()) return {jsonReply(200, Json::object())};
    if (entry->is_string()) return {jsonReply(200, {{"decision", *entry}})};
    return fromEntry(*entry);
  }

  Outcome result() {
    const Json* entry = repeatingEntry(member(script(), "results"), resultsUsed++);
    if (!entry) return {jsonReply(200, Json::object())};
    return fromEntry(*entry);
  }

  Outcome connect(const std::map<std::string, std::string>& query) {
    auto challenge = query.find("challenge");
    if (challenge == query.end() || challenge->second.empty()) return {jsonReply(400, {{"error", "no challenge"}})};
    std::string code = randomText(32);
    codes[code] = challenge->second;
    std::string link = "tovi-mac://paired?code=" + code;
    Outcome out;
    out.response = {200, "<!doctype html><p>Paired. <a href=\"" + link + "\">Back to the Mac</a></p>\n",
                    "text/html", {}, {}};
    out.link = link;
    return out;
  }

  Outcome pair(const Json& body) {
    auto code = getString(body, "code");
    auto verifier = getString(body, "verifier");
    auto it = code ? codes.find(*code) : codes.end();
    if (it == codes.end() || !verifier || base64Url(sha256(*verifier)) != it->second) {
      return {jsonReply(400, {{"error", "unknown code"}})};
    }
    codes.erase(it);
    if (credential) revoked.insert(*credential);
    credential = "si-" + randomText(32);
    deviceToken.reset();
    return {jsonReply(200, {{"computerId", getString(script(), "computerId").value_or("stand-in-mac")},
                            {"credential", *credential}})};
  }

  Outcome route(const http::Request& r, const std::string& path, const std::optional<std::string>& query,
                const std::optional<Json>& body, const std::optional<std::string>& auth) {
    const std::string& m = r.method;
    if (m == "GET" && path == "/mac/connect") return connect(queryItems(query));
    if (m == "POST" && path == "/tovi/mac/pair") return pair(body.value_or(Json()));
    if (path.rfind("/tovi/mac/", 0) == 0 && auth != std::optional<std::string>("issued")) {
      return {jsonReply(401, {{"ok", false}})};
    }
    if (path == "/tovi/mac/device") {
      if (m == "GET") return {jsonReply(200, Json::object())};
      if (m == "PUT") {
        auto token = body ? getString(*body, "token") : std::nullopt;
        if (!token) return {jsonReply(400, {{"error", "no token"}})};
        deviceToken = *token;
        return {jsonReply(200, Json::object())};
      }
      if (m == "DELETE") {
        revoked.insert(*credential);
        credential.reset();
        deviceToken.reset();
        return {jsonReply(200, Json::object())};
      }
    }
    if (m == "POST" && path == "/tovi/mac/turn") {
      if (!body || !body->is_object()) return {jsonReply(400, {{"error", "not JSON"}})};
      if (hasKey(*body, "askId") && !hasKey(*body, "turn")) return poll(*body);
      return turn(*body);
    }
    if (m == "POST" && path == "/tovi/mac/result") return result();
    return {jsonReply(404, {{"error", "no such route"}})};
  }

  // The payload of a push, or nullopt with `error`.
  std::optional<Json> payloadOf(const Json& spec, const std::optional<std::string>& contextJob, std::string& error) {
    if (!spec.is_object()) {
      error = "a push is a JSON object";
      return std::nullopt;
    }
    if (const Json* payload = member(spec, "payload")) return *payload;
    std::string type = getString(spec, "type").value_or("job");
    std::optional<std::string> id = getString(spec, "id");
    if (!id) id = type == "job" ? std::optional(newUuid()) : (contextJob ? contextJob : lastJob);
    if (!id) {
      error = "no job to name";
      return std::nullopt;
    }
    std::optional<std::string> to = getString(spec, "to");
    if (!to && credential) to = macAddressee(*credential);
    if (!to) {
      error = "not paired";
      return std::nullopt;
    }
    Json command = {{"id", *id}, {"to", *to}, {"v", member(spec, "v") ? spec["v"] : Json(macContractVersion)},
                    {"type", type}};
    Json payload = Json::object();
    std::optional<std::string> receipt = getString(spec, "receipt");
    if (type == "job") {
      if (!receipt) receipt = "receipt-" + randomText(12);
      command["expiresAt"] = member(spec, "expiresAt") ? spec["expiresAt"]
                                                      : Json(nowMillis() + getInt(spec, "expiresInMs").value_or(defaultExpiresInMs));
      lastJob = *id;
    }
    for (const char* key : {"askId", "decision"}) {
      if (const Json* v = member(spec, key)) command[key] = *v;
    }
    payload["command"] = command;
    if (receipt) payload["receipt"] = *receipt;
    return payload;
  }
};

namespace {

using State = StandIn::State;

std::vector<std::string> environment() {
  std::vector<std::string> out;
  for (char** e = environ; e && *e; ++e) out.emplace_back(*e);
  return out;
}

// Runs tovictl with these arguments (and standard input); the app's reply, or null.
Task<Json> tovictl(std::shared_ptr<State> state, std::vector<std::string> args, std::optional<std::string> input) {
  if (!state->options.tovictl) co_return Json();
  ChildCall call{state->options.tovictl->string(), std::move(args), environment(), std::move(input),
                 std::chrono::steady_clock::now() + tovictlTimeout};
  auto op = offload([call] { return runForOutput(call); });
  std::optional<std::string> out = co_await std::move(op);
  if (!out) co_return Json();
  auto end = out->find('\n');
  auto reply = parseJson(std::string_view(*out).substr(0, end));
  co_return reply && reply->is_object() ? *reply : Json();
}

Task<Json> deliver(std::shared_ptr<State> state, Json spec, std::optional<std::string> contextJob) {
  std::string error;
  auto payload = state->payloadOf(spec, contextJob, error);
  if (!payload) {
    state->write({{"push", spec}, {"error", error}, {"reply", nullptr}});
    co_return Json{{"ok", false}, {"error", error}};
  }
  if (!state->options.tovictl) error = "no tovictl";
  auto op = tovictl(state, {"--json", "push", "-"}, dumpJson(*payload));
  Json reply = co_await std::move(op);
  state->write({{"push", *payload}, {"reply", reply}});
  Json out = {{"ok", getBool(reply, "ok") == true}, {"payload", *payload}, {"reply", reply}};
  if (!error.empty()) out["error"] = error;
  co_return out;
}

Task<void> afterReply(std::shared_ptr<State> state, Json pushes, std::optional<std::string> link,
                      std::optional<std::string> contextJob) {
  if (link) {
    auto op = tovictl(state, {"--json", "open-url", *link}, std::nullopt);
    Json reply = co_await std::move(op);
    state->write({{"openUrl", *link}, {"reply", reply}});
  }
  for (const auto& spec : pushes) {
    auto op = deliver(state, spec, contextJob);
    co_await std::move(op);
  }
}

}  // namespace

std::shared_ptr<StandIn> StandIn::make(const Executor& ex, Options options, std::string* error) {
  auto state = std::make_shared<State>();
  state->executor = ex;
  state->options = std::move(options);
  state->record = ::open(state->options.record.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (state->record < 0) {
    if (error) *error = "cannot write " + state->options.record.string();
    return nullptr;
  }
  return std::shared_ptr<StandIn>(new StandIn(state));
}

StandIn::~StandIn() = default;

Task<http::Response> StandIn::handle(http::Request request) {
  auto state = state_;
  auto url = parseUrl(request.target);
  std::string path = url ? percentDecode(url->path) : request.target;
  std::optional<std::string> query = url ? url->query : std::nullopt;
  auto body = request.body.empty() ? std::nullopt : parseJson(request.body);
  auto auth = state->authOf(request);

  Json line = {{"method", request.method}, {"path", request.target}};
  if (!request.body.empty()) {
    std::string text = state->redact(request.body);
    auto redacted = parseJson(text);
    line["body"] = redacted ? *redacted : Json(text);
  }
  if (auth) line["auth"] = *auth;

  if (request.method == "POST" && path == "/_stand-in/push") {
    line["status"] = 200;
    state->write(line);
    auto op = deliver(state, body.value_or(Json()), std::nullopt);
    Json result = co_await std::move(op);
    co_return jsonReply(200, result);
  }

  Outcome outcome = state->route(request, path, query, body, auth);
  line["status"] = outcome.response.status;
  state->write(line, parseJson(outcome.response.body).value_or(Json()));
  if (outcome.delayMs > 0) {
    asio::steady_timer timer(state->executor, std::chrono::milliseconds(outcome.delayMs));
    auto wait = timer.async_wait(asio::as_tuple(asio::use_awaitable));
    co_await std::move(wait);
  }
  if (!outcome.pushes.empty() || outcome.link) {
    std::optional<std::string> contextJob = body ? getString(*body, "id") : std::nullopt;
    outcome.response.then = [state, pushes = outcome.pushes, link = outcome.link, contextJob] {
      asio::co_spawn(state->executor, afterReply(state, pushes, link, contextJob), asio::detached);
    };
  }
  co_return outcome.response;
}

}  // namespace tovi::standin
