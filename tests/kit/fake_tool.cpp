/*
 * Prepares a folder with two copied programs and a world file, then reads what was recorded there
 * back as calls. Nothing is cached: the world and the calls are read from disk each time they are
 * asked for.
 */
#include "kit/fake_tool.h"

#include <fstream>
#include <stdexcept>

#include "kit/json_lines.h"
#include "sim/world_file.h"
#include "support/json.h"

namespace tovi::testing {
namespace {

namespace fs = std::filesystem;

void copyProgram(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
  if (ec) throw std::runtime_error("cannot copy " + from.string() + ": " + ec.message());
}

}  // namespace

FakeTool::FakeTool(const nlohmann::json& world, const fs::path& binDir, int) {
  copyProgram(binDir / "platform" / "fake-agent-desktop", dir() / "agent-desktop");
  copyProgram(binDir / "platform" / "fake-open", dir() / "open");
  setWorld(world);
}

void FakeTool::setWorld(const nlohmann::json& world) const {
  if (!WorldFile(worldFile()).write(world)) throw std::runtime_error("cannot write the world");
}

nlohmann::json FakeTool::world() const {
  auto read = WorldFile(worldFile()).read();
  if (!read.world) throw std::runtime_error("cannot read the world: " + read.error);
  return read.world->raw;
}

std::vector<nlohmann::json> FakeTool::calls() const { return readJsonLines(dir() / "calls.jsonl"); }

std::vector<std::vector<std::string>> FakeTool::commandLines() const {
  std::vector<std::vector<std::string>> out;
  for (const auto& call : calls()) {
    std::vector<std::string> args;
    // A call without "args" adds an empty list, so the result stays index for index with calls();
    // an argument that is not a string throws.
    for (const auto& a : call.value("args", nlohmann::json::array())) args.push_back(a.get<std::string>());
    out.push_back(std::move(args));
  }
  return out;
}

void FakeTool::clearCalls() const {
  // The error code goes unread, so a record that does not exist yet is no failure.
  std::error_code ec;
  fs::remove(dir() / "calls.jsonl", ec);
  fs::remove(dir() / "open-calls.jsonl", ec);
}

std::vector<nlohmann::json> FakeTool::openCalls() const { return readJsonLines(dir() / "open-calls.jsonl"); }

std::string FakeTool::script(const std::string& name, const std::string& body) const {
  fs::path path = dir() / name;
  {
    // The inner block closes the file before the path is returned, since Linux refuses to execute
    // a file still open for writing.
    std::ofstream out(path, std::ios::trunc);
    out << "#!/bin/sh\n" << body << "\n";
  }
  fs::permissions(path, fs::perms::owner_all, fs::perm_options::replace);
  return path.string();
}

}  // namespace tovi::testing
