/*
 * Joins paths, compares entry states field by field and sorts them by path.
 */
#include "measure/test_directory.h"

#include <algorithm>
#include <filesystem>

std::string JoinPath(const std::string& directory, const std::string& name) {
  // The separator is added even when directory is empty or ends in one.
  return directory + kSeparator + name;
}

bool EntryState::operator==(const EntryState& other) const {
  return relativePath == other.relativePath && size == other.size && modified == other.modified &&
         firstBytes == other.firstBytes;
}

void SortByPath(std::vector<EntryState>* states) {
  // Not a stable sort: entries with equal paths end up in unspecified order.
  std::sort(states->begin(), states->end(), [](const EntryState& a, const EntryState& b) {
    return a.relativePath < b.relativePath;
  });
}
