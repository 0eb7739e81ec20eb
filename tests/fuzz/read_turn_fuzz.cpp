// The turn reply reader must only ever return. The input is read two ways: as the reply body
// itself, any bytes; and as choices that build a reply from the turn reply's own keys, step objects
// and actions, written as JSON text, so that every check of the reader is reached.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <fuzzer/FuzzedDataProvider.h>
#include <nlohmann/json.hpp>

#include "jobs/turn_records.h"
#include "support/json.h"

namespace {

using nlohmann::json;

json pickText(FuzzedDataProvider& in) {
  if (in.ConsumeBool()) {
    return in.PickValueInArray({"act", "ask", "question", "end", "Act", "", "com.apple.Notes", "@w1:e5", "click",
                                "read_app", "type", "list_apps", "window"});
  }
  return in.ConsumeRandomLengthString(32);  // any bytes: the JSON is dumped with replacement
}

json pickValue(FuzzedDataProvider& in, int depth);

json pickAction(FuzzedDataProvider& in, int depth) {
  // A valid action, then perhaps one key changed or added.
  json action;
  switch (in.ConsumeIntegralInRange<int>(0, 5)) {
    case 0: action = {{"type", "list_apps"}}; break;
    case 1: action = {{"type", "read_app"}, {"app", "com.apple.Notes"}}; break;
    case 2: action = {{"type", "click"}, {"app", "com.apple.Notes"}, {"ref", "@w1:e5"}}; break;
    case 3: action = {{"type", "type"}, {"app", "com.apple.Notes"}, {"ref", "@w1:e5"}, {"text", "hi"}}; break;
    case 4: action = {{"type", "open_url"}, {"app", "com.apple.Safari"}, {"url", "https://example.com/"}}; break;
    default: action = {{"type", "press_key"}, {"app", "com.apple.Notes"}, {"keys", "cmd+s"}}; break;
  }
  if (in.ConsumeBool()) {
    const char* key = in.PickValueInArray({"type", "app", "ref", "text", "url", "path", "on", "submit", "keys"});
    action[key] = in.ConsumeBool() ? pickText(in) : pickValue(in, depth - 1);
  }
  return action;
}

json pickStep(FuzzedDataProvider& in, int depth) {
  json step = json::object();
  if (in.ConsumeProbability<double>() < 0.9) step["action"] = pickAction(in, depth);
  if (in.ConsumeProbability<double>() < 0.9) step["line"] = pickText(in);
  if (in.ConsumeProbability<double>() < 0.9) step["key"] = pickText(in);
  if (in.ConsumeProbability<double>() < 0.05) step = pickValue(in, depth - 1);
  return step;
}

json pickValue(FuzzedDataProvider& in, int depth) {
  switch (depth <= 0 ? in.ConsumeIntegralInRange<int>(0, 4) : in.ConsumeIntegralInRange<int>(0, 7)) {
    case 0: return nullptr;
    case 1: return in.ConsumeBool();
    case 2: return in.ConsumeIntegral<std::int64_t>();
    case 3: return in.ConsumeFloatingPoint<double>();
    case 4: return pickText(in);
    case 5: {
      json list = json::array();
      for (int n = in.ConsumeIntegralInRange<int>(0, 12); n > 0; --n) list.push_back(pickStep(in, depth - 1));
      return list;
    }
    case 6: return json::object({{"outcome", pickText(in)}, {"message", pickText(in)}});
    default: return pickStep(in, depth - 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)tovi::readTurn(std::string_view(reinterpret_cast<const char*>(data), size));

  FuzzedDataProvider in(data, size);
  // Each key is absent, given a value of its own kind, or given any value.
  json reply = json::object();
  for (const char* key : {"status", "steps", "askId", "question", "result"}) {
    int how = in.ConsumeIntegralInRange<int>(0, 4);
    if (how == 0) continue;
    if (how == 4) {
      reply[key] = pickValue(in, 3);
      continue;
    }
    std::string_view k = key;
    if (k == "status") reply[key] = in.PickValueInArray({"act", "ask", "question", "end"});
    if (k == "steps") {
      json list = json::array();
      for (int n = in.ConsumeIntegralInRange<int>(0, 11); n > 0; --n) list.push_back(pickStep(in, 3));
      reply[key] = list;
    }
    if (k == "askId" || k == "question") reply[key] = pickText(in);
    if (k == "result") reply[key] = json::object({{"outcome", pickText(in)}, {"message", pickText(in)}});
  }
  (void)tovi::readTurn(tovi::dumpJson(reply));
  return 0;
}
