// Real directories for the measurement tests, built with each platform's own
// calls so that the program under test is not used to set them up.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A fresh directory under the system's temporary directory; it and all it
// holds are removed at the end.
struct TemporaryDirectory {
  TemporaryDirectory();
  ~TemporaryDirectory();
  TemporaryDirectory(const TemporaryDirectory&) = delete;
  TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
  std::string path;  // native form, no separator at the end
};

// The platform's own separator between a directory and a name.
extern const char kSeparator;
std::string JoinPath(const std::string& directory, const std::string& name);

// A file of size bytes: the first bytes a repeating pattern, the rest a hole.
void MakeFile(const std::string& path, std::uint64_t size);
void MakeDirectory(const std::string& path);
// Directories made under base until the innermost one's path has length
// bytes; that path. length must exceed base's by 2 or more.
std::string MakeDirectoryOfLength(const std::string& base, std::size_t length);
// Hidden in the platform's own way: the name begins with "." on POSIX, which
// the caller gives; the hidden attribute on Windows.
void MakeHidden(const std::string& path);
void MakeReadOnly(const std::string& path);
void RemoveFile(const std::string& path);

// The file opened elsewhere without sharing, as another program would hold
// it, until the end of the hold.
struct ExclusiveHold {
  explicit ExclusiveHold(const std::string& path);
  ~ExclusiveHold();
  ExclusiveHold(const ExclusiveHold&) = delete;
  ExclusiveHold& operator=(const ExclusiveHold&) = delete;
  bool held;
  std::intptr_t handle;
};
// Whether the file can be opened without sharing right now.
bool CanHoldExclusively(const std::string& path);

// What the measurement must leave alone: every entry of a directory tree
// with its size, modification time and first bytes.
struct EntryState {
  std::string relativePath;
  std::uint64_t size;
  std::int64_t modified;
  std::string firstBytes;
  bool operator==(const EntryState& other) const;
};
std::vector<EntryState> Snapshot(const std::string& directory);
// In the order of relativePath, so that two snapshots compare entry by entry.
void SortByPath(std::vector<EntryState>* states);
