// Any bytes that parse as JSON go to the action reader, which must only ever return.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "jobs/mac_action.h"
#include "support/json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto parsed = tovi::parseJson(std::string_view(reinterpret_cast<const char*>(data), size));
  if (parsed) (void)tovi::readAction(*parsed);
  return 0;
}
