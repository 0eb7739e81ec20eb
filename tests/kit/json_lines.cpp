/*
 * Collects the parsed lines of a file, skipping the others.
 */
#include "kit/json_lines.h"

#include <fstream>
#include <string>

#include "support/json.h"

namespace tovi::testing {

std::vector<nlohmann::json> readJsonLines(const std::filesystem::path& file) {
  std::vector<nlohmann::json> out;
  // A file that cannot be opened yields no lines and an empty result.
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    if (auto j = parseJson(line)) out.push_back(*j);
  }
  return out;
}

}  // namespace tovi::testing
