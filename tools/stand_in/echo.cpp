/*
 * Turns one recorded event into one line of text. echoLine picks the wording by which key the
 * record holds (a push, an opened return link or otherwise a request), and request then picks by
 * path and status. The helpers take JSON apart leniently: a missing string becomes empty text and
 * a missing reply becomes null, so an incomplete record still yields a line. Nothing is kept
 * between calls.
 */
#include "stand_in/echo.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string_view>
#include <vector>

#include "jobs/text_limits.h"

namespace tovi::standin {
namespace {

constexpr long textLimit = 80;      // UTF-16 units of one quoted text
constexpr std::size_t itemLimit = 12;  // elements of a window shown

// The ellipsis appears only when cut returned fewer bytes than it was given, so a text within the
// limit is quoted unmarked.
std::string inQuotes(std::string_view text) {
  std::string kept = cut(text, textLimit);
  return "\"" + kept + (kept.size() < text.size() ? "…" : "") + "\"";
}

std::string text(const Json& object, std::string_view key) { return getString(object, key).value_or(""); }

// Returns a reference into object, or to one shared null that lives as long as the program, so the
// result never dangles while object lives. A missing reply thus reaches appAnswer as null and
// reads "no answer from the app".
const Json& field(const Json& object, std::string_view key) {
  static const Json none;
  const Json* found = member(object, key);
  return found ? *found : none;
}

// Job ids are UUIDs; their first group tells the jobs of one run apart.
std::string shortId(const Json& object) { return text(object, "id").substr(0, 8); }

// Only an ok that is present and true counts as taken; an object without it reads as refused, with
// whatever error text it has.
std::string appAnswer(const Json& reply) {
  if (!reply.is_object()) return "no answer from the app";
  if (getBool(reply, "ok") == true) return "the app took it";
  return "the app refused: " + text(reply, "error");
}

std::string lines(const Json& reply) {
  std::string out;
  if (const Json* steps = getArray(reply, "steps")) {
    for (const auto& step : *steps) out += (out.empty() ? "" : "; ") + text(step, "line");
  }
  return out;
}

// Status 410 has its own wording and so must be tested before the general check for anything but
// 200. The body is looked at only for 200.
std::string turnReply(int status, const Json& reply) {
  if (status == 410) return "over (410)";
  if (status != 200) return "status " + std::to_string(status);
  std::string kind = text(reply, "status");
  if (kind == "act") return "act: " + lines(reply);
  if (kind == "ask") return "ask " + text(reply, "askId") + ": " + lines(reply);
  if (kind == "question") return "question " + text(reply, "askId") + ": " + inQuotes(text(reply, "question"));
  if (kind == "end") {
    const Json* result = getObject(reply, "result");
    return "end " + (result ? text(*result, "outcome") + ": " + inQuotes(text(*result, "message")) : "");
  }
  return "a reply the Mac cannot read";
}

// Gives, for example: window "Notes" of Notes: button "Save", text "Hello" and 2 more. The count
// covers what the limit left out.
std::string window(const Json& snapshot) {
  const Json* app = getObject(snapshot, "app");
  std::string out = "window " + inQuotes(text(snapshot, "window")) + " of " + (app ? text(*app, "name") : "?");
  std::vector<std::string> items;
  std::size_t more = 0;
  if (const Json* nodes = getArray(snapshot, "nodes")) {
    for (const auto& node : *nodes) {
      // A node without a depth is not equal to 0 and is therefore shown.
      if (getInt(node, "depth") == 0) continue;  // the window itself
      std::string shown = text(node, "value");
      // The value wins over the name; with neither, the role stands alone.
      if (shown.empty()) shown = text(node, "name");
      // Counting goes on after the list is full: 15 nodes, one of them at depth 0, give 12 items
      // and "and 2 more".
      if (items.size() == itemLimit) {
        ++more;
      } else {
        std::string item = text(node, "role");
        if (!shown.empty()) item += ' ' + inQuotes(shown);
        items.push_back(std::move(item));
      }
    }
  }
  for (std::size_t i = 0; i < items.size(); ++i) out += (i ? ", " : ": ") + items[i];
  if (more) out += " and " + std::to_string(more) + " more";
  return out;
}

// Describes the request first and the reply after the arrow. Of the history only the last entry is
// shown, and of the windows only the first.
std::string turnRequest(const Json& body, int status, const Json& reply) {
  std::string out = "turn " + std::to_string(getInt(body, "turn").value_or(-1)) + " of job " + shortId(body);
  const Json* apps = getArray(body, "apps");
  const std::size_t count = apps ? apps->size() : 0;
  out += ": " + std::to_string(count) + (count == 1 ? " app" : " apps");
  const Json* history = getArray(body, "history");
  if (history && !history->empty()) {
    const Json& last = history->back();
    out += "; last event: " + text(last, "outcome") + " " + inQuotes(text(last, "did"));
    if (hasKey(last, "detail")) out += " (" + inQuotes(text(last, "detail")) + ")";
  }
  const Json* windows = getArray(body, "windows");
  if (windows && !windows->empty()) out += "; " + window(windows->front());
  return out + " -> " + turnReply(status, reply);
}

// An unfamiliar status is passed through as it stands, so a new kind still shows up in the line.
std::string result(const Json& body) {
  const Json* result = getObject(body, "result");
  if (!result) return "no result";
  std::string kind = text(*result, "status");
  if (kind == "answered") {
    const Json* answer = getObject(*result, "answer");
    return "answered " + (answer ? text(*answer, "outcome") + ": " + inQuotes(text(*answer, "message")) : "");
  }
  if (kind == "ended") return "ended " + text(*result, "why") + (getBool(*result, "changed") == true ? ", changed" : "");
  if (kind == "refused") return "refused " + text(*result, "refusal");
  return kind;
}

std::string push(const Json& record) {
  if (hasKey(record, "error")) return "push not made: " + text(record, "error");
  // Without a command there is no type or job id to name, so only the app's answer is reported.
  const Json* command = getObject(field(record, "push"), "command");
  if (!command) return "push of a payload of its own -> " + appAnswer(field(record, "reply"));
  std::string type = text(*command, "type");
  std::string out = "push: " + type;
  if (type == "answer") {
    out += " " + inQuotes(text(*command, "decision")) + " to " + text(*command, "askId") + " of job ";
  } else {
    // Type job reads "push: job 1234abcd", while another type, say x, reads "push: x for job
    // 1234abcd".
    out += type == "job" ? " " : " for job ";
  }
  return out + shortId(*command) + " -> " + appAnswer(field(record, "reply"));
}

std::string request(const Json& record, const Json& reply) {
  std::string method = text(record, "method");
  std::string path = text(record, "path");
  // Drops the query, so that routes compare equal and no later line prints it. Without a question
  // mark find gives npos and the whole path is kept.
  path = path.substr(0, path.find('?'));
  int status = static_cast<int>(getInt(record, "status").value_or(0));
  // Must outlive body, which refers to it when the record has no body object.
  const Json empty = Json::object();
  const Json* found = getObject(record, "body");
  const Json& body = found ? *found : empty;
  const std::string code = " (" + std::to_string(status) + ")";

  if (path == "/_stand-in/push") return "a push asked for";
  if (path == "/mac/connect") {
    return status == 200 ? "connect page visited -> the return link goes to the app" : "connect page" + code;
  }
  if (path == "/tovi/mac/pair") {
    return status == 200 ? "pairing claimed -> paired as " + inQuotes(text(reply, "computerId"))
                         : "pairing claim refused" + code;
  }
  // Stands after pairing, whose refusals have their own wording, and before the device routes, so
  // that a 401 there is not told as a success.
  if (status == 401) return method + " " + path + ": not signed in" + code;
  if (path == "/tovi/mac/device") {
    if (method == "GET") return "pairing check -> still paired";
    if (method == "PUT") return "device token registered";
    if (method == "DELETE") return "signed out";
  }
  // Turns and ask polls share this path; only the presence of a turn key tells them apart, so this
  // test must come first.
  if (path == "/tovi/mac/turn" && hasKey(body, "turn")) return turnRequest(body, status, reply);
  if (path == "/tovi/mac/turn") {
    std::string decision = status == 200 ? text(reply, "decision") : "";
    return "ask poll " + text(body, "askId") + " -> " +
           (status != 200 ? "status " + std::to_string(status) : decision.empty() ? "open, no decision" : decision);
  }
  if (path == "/tovi/mac/result") return "result of job " + shortId(body) + ": " + result(body) + code;
  return method + " " + path + code;
}

}  // namespace

// Each line starts with the record's number, such as "#7 ", or "#0 " when it has none. The push
// and openUrl keys are tested first because everything else is taken for a request.
std::string echoLine(const Json& record, const Json& reply) {
  std::string seq = "#";
  seq += std::to_string(getInt(record, "seq").value_or(0)) + ' ';
  if (hasKey(record, "push")) return seq + push(record);
  if (hasKey(record, "openUrl")) return seq + "return link opened in the app -> " + appAnswer(field(record, "reply"));
  return seq + request(record, reply);
}

}  // namespace tovi::standin
