/*
 * Sets up, locks and reads back real files through POSIX calls and std::filesystem. Setup calls
 * report no failure, so a test notices one by an empty path, a missing file or a false held.
 * Snapshot instead fails the running test when the tree cannot be walked to its end.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tests/support/test_directory.h"

namespace fs = std::filesystem;

const char kSeparator = '/';

TemporaryDirectory::TemporaryDirectory() {
  // mkdtemp replaces the six X in place, so it needs this writable string. If it fails, path stays
  // empty and the destructor removes nothing.
  std::string pattern = std::filesystem::temp_directory_path().string() + "/measure-XXXXXX";
  if (mkdtemp(pattern.data()) != nullptr) path = pattern;
}

TemporaryDirectory::~TemporaryDirectory() {
  std::error_code error;
  // The overload with an error code keeps a failed removal from throwing out of the destructor.
  if (!path.empty()) std::filesystem::remove_all(path, error);
}

void MakeFile(const std::string& path, std::uint64_t size) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  char head[512];
  for (std::size_t i = 0; i < sizeof head; ++i) head[i] = static_cast<char>('a' + i % 26);
  const std::uint64_t written = size < sizeof head ? size : sizeof head;
  if (write(fd, head, written) == static_cast<ssize_t>(written)) {
    // Extends the file past the written head without storing data: for 1000 bytes, 512 are written
    // and 488 are a hole. If that fails the file is removed, so that no test measures a wrong
    // size.
    if (ftruncate(fd, static_cast<off_t>(size)) != 0) unlink(path.c_str());
  }
  close(fd);
}

void MakeHidden(const std::string&) {}

void MakeReadOnly(const std::string& path) { chmod(path.c_str(), 0444); }

void RemoveFile(const std::string& path) { unlink(path.c_str()); }

ExclusiveHold::ExclusiveHold(const std::string& path)
    : held(false), handle(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
  // flock locks belong to the opening, not to the process, so two holds in one test conflict as
  // two programs would. LOCK_NB makes a conflict return at once instead of waiting.
  held = handle >= 0 && flock(static_cast<int>(handle), LOCK_EX | LOCK_NB) == 0;
}

ExclusiveHold::~ExclusiveHold() {
  // Closing the descriptor also drops the lock; a file that opened but could not be locked is
  // closed here too.
  if (handle >= 0) close(static_cast<int>(handle));
}

bool CanHoldExclusively(const std::string& path) { return ExclusiveHold(path).held; }

void MakeDirectory(const std::string& path) { mkdir(path.c_str(), 0755); }

std::vector<EntryState> Snapshot(const std::string& directory) {
  std::vector<EntryState> states;
  const fs::path root = fs::u8path(directory);
  std::error_code error;
  for (fs::recursive_directory_iterator it(root, error), end; !error && it != end;
       it.increment(error)) {
    const fs::directory_entry& entry = *it;
    std::error_code entryError;  // a dangling link has no time
    // Size 0 and no bytes stand for whatever is not a regular file, such as a directory.
    EntryState state{entry.path().lexically_relative(root).u8string(), 0,
                     entry.last_write_time(entryError).time_since_epoch().count(), ""};
    if (entry.is_regular_file(entryError)) {
      state.size = entry.file_size(entryError);
      std::ifstream in(entry.path(), std::ios::binary);
      char head[4096];
      in.read(head, sizeof head);
      state.firstBytes.assign(head, static_cast<std::size_t>(in.gcount()));
    }
    states.push_back(state);
  }
  if (error) ADD_FAILURE() << directory << ": " << error.message();
  SortByPath(&states);
  return states;
}
