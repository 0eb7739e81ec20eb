#pragma once
// Files of JSON lines (the fake tool's calls, the stand-in's record): the lines that parse, in order.

#include <nlohmann/json.hpp>

#include <filesystem>
#include <vector>

namespace tovi::testing {

std::vector<nlohmann::json> readJsonLines(const std::filesystem::path& file);

}  // namespace tovi::testing
