#pragma once
// File facts for the runner's tests: each path answers what it was scripted to, any other path
// the `otherwise` facts (by default: a readable plain file). nullopt scripts a fact that cannot
// be read. A path resolves to its lexically normal form unless `resolvedPaths` scripts it.
//
//   facts->byPath["/home/u/Tool.app"] = {.application = true, .directory = true};
//   facts->byPath["/home/u/odd"] = FakeFileFacts::unreadable();
//   facts->resolvedPaths["/home/u/up"] = "/";             // a link to the root folder

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "runner/file_facts.h"

namespace tovi::testing {

class FakeFileFacts final : public FileFacts {
 public:
  struct Facts {
    std::optional<bool> application = false;
    std::optional<bool> executable = false;
    std::optional<bool> directory = false;
    std::optional<bool> alias = false;
    std::optional<bool> package = false;
  };
  static Facts unreadable() { return {std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt}; }

  std::map<std::string, Facts> byPath;
  std::map<std::string, std::optional<std::filesystem::path>> resolvedPaths;
  Facts otherwise;
  // Every question, as "<fact> <path>".
  std::vector<std::string> asked;

  std::optional<bool> isApplication(const std::filesystem::path& file) override {
    return of(file, "application").application;
  }
  std::optional<bool> isExecutable(const std::filesystem::path& file) override {
    return of(file, "executable").executable;
  }
  std::optional<bool> isDirectory(const std::filesystem::path& file) override {
    return of(file, "directory").directory;
  }
  std::optional<bool> isAliasFile(const std::filesystem::path& file) override { return of(file, "alias").alias; }
  std::optional<bool> isPackage(const std::filesystem::path& file) override { return of(file, "package").package; }
  std::optional<std::filesystem::path> resolved(const std::filesystem::path& file) override {
    asked.push_back("resolved " + file.string());
    auto found = resolvedPaths.find(file.string());
    return found == resolvedPaths.end() ? file.lexically_normal() : found->second;
  }

 private:
  const Facts& of(const std::filesystem::path& file, const std::string& fact) {
    asked.push_back(fact + " " + file.string());
    auto found = byPath.find(file.string());
    return found == byPath.end() ? otherwise : found->second;
  }
};

}  // namespace tovi::testing
