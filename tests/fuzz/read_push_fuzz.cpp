// The push reader must only ever return. The input is read two ways: as JSON text, handed to the
// reader as it stands; and as choices that build a notification from the payload's own keys and
// values (well addressed or not), so that every check of the reader is reached, including those
// after the addressee, which no fuzzer could pass by guessing a SHA-256.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include <fuzzer/FuzzedDataProvider.h>
#include <nlohmann/json.hpp>

#include "jobs/push.h"
#include "support/json.h"

namespace {

using nlohmann::json;

const std::string credential = "fuzz-credential";

json pick(FuzzedDataProvider& in, const std::string& addressee) {
  switch (in.ConsumeIntegralInRange<int>(0, 16)) {
    case 0: return nullptr;
    case 1: return in.ConsumeBool();
    case 2: return in.ConsumeIntegral<std::int64_t>();
    case 3: return in.ConsumeIntegral<std::uint64_t>();
    case 4: return in.ConsumeFloatingPoint<double>();  // NaN and infinities included
    case 5: return std::numeric_limits<double>::quiet_NaN();
    case 6: return std::numeric_limits<double>::infinity();
    case 7: return 4;
    case 8: return addressee;
    case 9: return "6f9619ff-8b86-d011-b42d-00c04fc964ff";
    case 10: return in.PickValueInArray({"job", "answer", "stop", "yes", "no", "none", "YES", ""});
    case 11: return json::array({in.ConsumeIntegral<int>()});
    case 12: return json::object({{"k", in.ConsumeBool()}});
    default: return in.ConsumeRandomLengthString(64);  // any bytes, invalid UTF-8 included
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string addressee = tovi::macAddressee(credential);
  auto parsed = tovi::parseJson(std::string_view(reinterpret_cast<const char*>(data), size));
  if (parsed) (void)tovi::readPush(*parsed, credential);

  FuzzedDataProvider in(data, size);
  // Each key is absent, given a value of its own kind, or given any value.
  json command = json::object();
  for (const char* key : {"id", "to", "v", "type", "expiresAt", "askId", "decision", "receipt"}) {
    int how = in.ConsumeIntegralInRange<int>(0, 5);
    if (how == 0) continue;
    if (how == 5) {
      command[key] = pick(in, addressee);
      continue;
    }
    std::string_view k = key;
    if (k == "id") command[key] = "6f9619ff-8b86-d011-b42d-00c04fc964ff";
    if (k == "to") command[key] = addressee;
    if (k == "v") command[key] = in.ConsumeBool() ? json(4) : json(4.0);
    if (k == "type") command[key] = in.PickValueInArray({"job", "answer", "stop"});
    if (k == "expiresAt") command[key] = in.ConsumeBool() ? json(in.ConsumeIntegral<std::int64_t>()) : pick(in, addressee);
    if (k == "askId") command[key] = in.ConsumeRandomLengthString(16);
    if (k == "decision") command[key] = in.PickValueInArray({"yes", "no", "none"});
    if (k == "receipt") command[key] = "inner";
  }
  json payload = json::object();
  if (in.ConsumeProbability<double>() < 0.9) {
    payload["command"] = command;
  } else {
    payload["command"] = pick(in, addressee);
  }
  if (in.ConsumeBool()) payload["receipt"] = in.ConsumeBool() ? json("r") : pick(in, addressee);
  (void)tovi::readPush(payload, credential);
  return 0;
}
