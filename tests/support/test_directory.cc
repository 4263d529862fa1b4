/*
 * Builds and orders paths for the tests on top of the platform's kSeparator and MakeDirectory.
 */
#include "tests/support/test_directory.h"

#include <algorithm>

std::string JoinPath(const std::string& directory, const std::string& name) {
  return directory + kSeparator + name;
}

std::string MakeDirectoryOfLength(const std::string& base, std::size_t length) {
  std::string path = base;
  while (path.size() + 1 < length) {
    // Bytes left after the separator. From 10 bytes to 212, room is 201: a component of 150 gives
    // 161, then one of 50 gives 212. Taking 200 would stop at 211, with space for a separator
    // only.
    const std::size_t room = length - path.size() - 1;
    // Components of up to 200 bytes, never leaving less than one for the next.
    const std::size_t componentLength = room <= 200 ? room : room == 201 ? 150 : 200;
    path = JoinPath(path, std::string(componentLength, 'p'));
    MakeDirectory(path);
  }
  return path;
}

bool EntryState::operator==(const EntryState& other) const {
  return relativePath == other.relativePath && size == other.size && modified == other.modified &&
         firstBytes == other.firstBytes;
}

void SortByPath(std::vector<EntryState>* states) {
  std::sort(states->begin(), states->end(), [](const EntryState& a, const EntryState& b) {
    return a.relativePath < b.relativePath;
  });
}
