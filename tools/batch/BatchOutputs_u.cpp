/*
 * Staged files sit under temporary names beside their targets until Commit renames each into place
 * and clears the list; the destructor deletes whatever is still staged, so a run that stops before
 * Commit leaves the targets untouched.
 */
#include "BatchOutputs_u.h"

#include <unistd.h>

#include <filesystem>

TStagedOutputs::~TStagedOutputs() {
  for (const auto& [temporary, target] : FStaged) std::filesystem::remove(temporary, FIgnored);
}

std::string TStagedOutputs::Stage(const std::string& target) {
  const std::filesystem::path path(target);
  // The pid and the count staged so far keep names apart: the first file staged for out/map.tif by
  // process 1234 is out/map.part1234_0.tif.
  const std::string temporary = (path.parent_path() / (path.stem().string() + ".part" + std::to_string(::getpid()) + "_" +
                                                       std::to_string(FStaged.size()) + path.extension().string()))
                                    .string();
  FStaged.emplace_back(temporary, target);
  return temporary;
}

std::vector<std::string> TStagedOutputs::Commit() {
  std::vector<std::string> targets;
  for (const auto& [temporary, target] : FStaged) {
    std::filesystem::rename(temporary, target);
    targets.push_back(target);
  }
  FStaged.clear();
  return targets;
}

std::string TStagedOutputs::Renamed(std::string message, const std::string& temporary, const std::string& target) {
  for (size_t pos; (pos = message.find(temporary)) != std::string::npos;) message.replace(pos, temporary.size(), target);
  return message;
}
