#include "platform/path-posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/calls-posix.h"
#include "platform/directory-stream-posix.h"
#include "text/text.h"

namespace posix_layer {
namespace {

constexpr int kDirectoryFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
constexpr int kListingFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

bool StartsWithDrive(const char* name, std::size_t length) {
  if (length < 2 || name[1] != ':') return false;
  const unsigned char letter = static_cast<unsigned char>(name[0]) | 0x20;
  return letter >= 'a' && letter <= 'z';
}

bool FoldedEqual(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    if (UpperCaseByte(static_cast<unsigned char>(*a)) !=
        UpperCaseByte(static_cast<unsigned char>(*b))) {
      return false;
    }
  }
  return *a == *b;
}

bool IsDotName(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

enum class Listed { kAsWanted, kFolded, kNot };

// How directory lists wanted: under that very spelling, or only under one
// that equals it after case folding, which goes into found (the least in
// byte order when several do). Folding keeps the length, so a name found
// fits as wanted does. *complete when the directory could be listed to the
// answer, which then is every reader's.
Listed FindSpelling(int directory, const char* wanted, char (&found)[kLongestName + 1],
                    bool* complete) {
  *complete = false;
  const int listing = fileCalls.openAt(directory, ".", kListingFlags);
  if (listing < 0) return Listed::kNot;
  DirectoryStream entries;
  OpenDirectoryStream(&entries, listing);
  Listed listed = Listed::kNot;
  for (;;) {
    errno = 0;
    const dirent* entry = fileCalls.readDirectory(&entries);
    if (entry == nullptr) {
      *complete = errno == 0;
      break;
    }
    if (std::strcmp(entry->d_name, wanted) == 0) {
      listed = Listed::kAsWanted;
      *complete = true;
      break;
    }
    if (FoldedEqual(entry->d_name, wanted) &&
        (listed == Listed::kNot || std::strcmp(entry->d_name, found) < 0)) {
      std::strcpy(found, entry->d_name);
      listed = Listed::kFolded;
    }
  }
  CloseDirectoryStream(&entries);
  return listed;
}

// The directory's casefold attribute, which ext4, f2fs and tmpfs give
// directories one by one; *known when it could be read.
bool HasCasefoldAttribute(int directory, bool* known) {
  const int opened = fileCalls.openAt(directory, ".", kListingFlags);
  *known = opened >= 0;
  if (opened < 0) return false;
  int flags = 0;
  const bool casefold = ioctl(opened, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_CASEFOLD_FL);
  close(opened);
  return casefold;
}

// MayFoldCase; *known when the answer is every identity's: taken from the
// file system's type, or from an attribute that could be read.
bool FoldingOf(int directory, bool* known) {
  *known = true;
  struct statfs fileSystem;
  if (fileCalls.statFileSystem(directory, &fileSystem) != 0) {
    *known = false;
    return true;
  }
  switch (static_cast<unsigned long>(fileSystem.f_type)) {
    case EXT4_SUPER_MAGIC:  // also ext2 and ext3
    case F2FS_SUPER_MAGIC:
    case TMPFS_MAGIC:
      return HasCasefoldAttribute(directory, known);
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case OVERLAYFS_SUPER_MAGIC:
    case RAMFS_MAGIC:
    case SQUASHFS_MAGIC:
    case EROFS_SUPER_MAGIC_V1:
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
      return false;
    default:
      return true;
  }
}

// What walks learnt about the directories they passed, for later walks of
// the process (RememberWalks): each keyed by the directory's path as walked
// (its anchor, "/" or ".", and its components as typed, each after a "/"),
// a NUL and the component asked for, none for the directory's folding.
constexpr std::size_t kLongestWalked = 1024;
constexpr int kAnswersKept = 16;

struct Answer {
  unsigned lastUse;  // 0 for a free slot
  std::size_t keyLength;
  char key[kLongestWalked + 1 + kLongestName];
  bool mayFoldCase;  // the directory's
  Listed listed;     // the component's, as a reader of the directory finds it
  char spelling[kLongestName + 1];
};

struct Answers {
  bool kept = false;
  unsigned uses = 0;
  Answer slots[kAnswersKept];
  int anchors[2] = {-1, -1};  // "/" and ".", opened by the first walk from each
};
Answers answers;

// A new look at the root or the working directory.
int OpenNewAnchor(bool fromRoot) { return open(fromRoot ? "/" : ".", kDirectoryFlags); }

// Where a walk starts, "/" or ".": opened once where walks are remembered,
// since a look at either checks no permission and the process never changes
// its root or its directory. *owned when the walk is to close it.
int OpenAnchor(bool fromRoot, bool* owned) {
  *owned = !answers.kept;
  if (*owned) return OpenNewAnchor(fromRoot);
  int& anchor = answers.anchors[fromRoot ? 0 : 1];
  if (anchor < 0) anchor = OpenNewAnchor(fromRoot);
  return anchor;
}

// A directory's path as walked; length 0 where it is not known or too long.
struct Walked {
  char path[kLongestWalked];
  std::size_t length;
};

// The answer kept for component of walked, else nullptr.
Answer* Recall(const Walked* walked, const char* component, std::size_t length) {
  if (!answers.kept || walked == nullptr || walked->length == 0) return nullptr;
  const std::size_t keyLength = walked->length + 1 + length;
  for (Answer& answer : answers.slots) {
    if (answer.lastUse != 0 && answer.keyLength == keyLength &&
        std::memcmp(answer.key, walked->path, walked->length) == 0 &&
        answer.key[walked->length] == '\0' &&
        std::memcmp(answer.key + walked->length + 1, component, length) == 0) {
      answer.lastUse = ++answers.uses;
      return &answer;
    }
  }
  return nullptr;
}

// A slot for component of walked, the least recently used one; nullptr
// where nothing is kept.
Answer* Keep(const Walked* walked, const char* component, std::size_t length) {
  if (!answers.kept || walked == nullptr || walked->length == 0) return nullptr;
  Answer* slot = &answers.slots[0];
  for (Answer& answer : answers.slots) {
    if (answer.lastUse < slot->lastUse) slot = &answer;
  }
  std::memcpy(slot->key, walked->path, walked->length);
  slot->key[walked->length] = '\0';
  std::memcpy(slot->key + walked->length + 1, component, length);
  slot->keyLength = walked->length + 1 + length;
  slot->lastUse = ++answers.uses;
  return slot;
}

// MayFoldCase for the directory walked, as an earlier walk found it.
bool WalkedMayFoldCase(int directory, const Walked* walked) {
  if (const Answer* known = Recall(walked, "", 0)) return known->mayFoldCase;
  bool known = false;
  const bool mayFold = FoldingOf(directory, &known);
  Answer* kept = known ? Keep(walked, "", 0) : nullptr;
  if (kept != nullptr) kept->mayFoldCase = mayFold;
  return mayFold;
}

// FindSpelling for the directory walked, as an earlier walk found it where
// this identity may list the directory too.
Listed WalkedSpelling(int directory, const Walked* walked, const char* wanted, std::size_t length,
                      char (&found)[kLongestName + 1]) {
  if (const Answer* known = Recall(walked, wanted, length)) {
    const int listing = fileCalls.openAt(directory, ".", kListingFlags);
    if (listing < 0) return Listed::kNot;
    close(listing);
    std::memcpy(found, known->spelling, sizeof found);
    return known->listed;
  }
  bool complete = false;
  const Listed listed = FindSpelling(directory, wanted, found, &complete);
  Answer* kept = complete ? Keep(walked, wanted, length) : nullptr;
  if (kept != nullptr) {
    kept->listed = listed;
    std::memcpy(kept->spelling, found, sizeof found);
  }
  return listed;
}

// OpenFoldedEntry in the directory walked. A name that opens as written is
// listed so on every case-sensitive file system, which is asked first, so
// these cost no listing; the rest list the directory once per component.
int OpenWalkedEntry(int directory, const Walked* walked, const char* name, std::size_t length,
                    int flags) {
  if (length > kLongestName) {
    errno = ENAMETOOLONG;
    return -1;
  }
  char component[kLongestName + 1];
  std::memcpy(component, name, length);
  component[length] = '\0';
  const int fd = fileCalls.openAt(directory, component, flags);
  if (fd < 0 && errno != ENOENT) return fd;
  if (fd >= 0 && (IsDotName(component) || !WalkedMayFoldCase(directory, walked))) return fd;
  char spelling[kLongestName + 1];
  const Listed listed = WalkedSpelling(directory, walked, component, length, spelling);
  if (fd < 0) {
    if (listed == Listed::kFolded) return fileCalls.openAt(directory, spelling, flags);
    errno = ENOENT;  // whatever the scan met, the name is not there
    return -1;
  }
  if (listed != Listed::kFolded) return fd;
  const int onDisk = fileCalls.openAt(directory, spelling, flags);
  if (onDisk < 0) return fd;  // gone since: the entry opened as written stands
  close(fd);
  return onDisk;
}

// The components from at to end joined by "/" into joined, where earlier
// walks found each directory on the way, walked being the first, one that
// does not fold case, and no component is "." or "..": one open of that
// name then finds what the walk component by component would, each
// directory still searched with the identity in force. false where that is
// not known, and for a single component, which gains nothing.
bool JoinKnownPath(const char* at, const char* end, Walked walked, char (&joined)[kLongestWalked]) {
  std::size_t length = 0;
  int components = 0;
  for (;; ++components) {
    while (at < end && IsSeparator(*at)) ++at;
    const char* component = at;
    while (at < end && !IsSeparator(*at)) ++at;
    const std::size_t n = static_cast<std::size_t>(at - component);
    if (n == 0) break;
    const Answer* folding = Recall(&walked, "", 0);
    const bool dots = component[0] == '.' && (n == 1 || (n == 2 && component[1] == '.'));
    if (folding == nullptr || folding->mayFoldCase || dots || n > kLongestName ||
        length + 1 + n >= sizeof joined || walked.length + 1 + n > sizeof walked.path) {
      return false;
    }
    if (length > 0) joined[length++] = '/';
    std::memcpy(joined + length, component, n);
    length += n;
    walked.path[walked.length] = '/';
    std::memcpy(walked.path + walked.length + 1, component, n);
    walked.length += 1 + n;
  }
  joined[length] = '\0';
  return components > 1;
}

}  // namespace

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

std::size_t DirectoryPartLength(const char* name, std::size_t length) {
  std::size_t end = length;
  while (end > 0 && !IsSeparator(name[end - 1])) --end;
  if (end == 0 && StartsWithDrive(name, length)) end = 2;
  return end;
}

bool MayFoldCase(int directory) {
  bool known = false;
  return FoldingOf(directory, &known);
}

int OpenFoldedEntry(int directory, const char* name, std::size_t length, int flags) {
  return OpenWalkedEntry(directory, nullptr, name, length, flags);
}

namespace {

// OpenDirectory; where forListing, a path opened at once (JoinKnownPath) is
// opened for reading as well, which *readable tells.
int Walk(const char* name, std::size_t length, bool forListing, bool* readable) {
  *readable = false;
  const char* at = name;
  const char* end = name + length;
  bool fromRoot = length > 0 && IsSeparator(name[0]);
  if (StartsWithDrive(name, length)) {
    fromRoot = true;
    at += 2;
  }
  bool owned = true;
  int directory = OpenAnchor(fromRoot, &owned);
  Walked walked;
  walked.path[0] = fromRoot ? '/' : '.';
  walked.length = answers.kept ? 1 : 0;
  char joined[kLongestWalked];
  if (directory >= 0 && walked.length > 0 && JoinKnownPath(at, end, walked, joined)) {
    const int whole =
        fileCalls.openAt(directory, joined, forListing ? kListingFlags : kDirectoryFlags);
    if (whole >= 0) {
      if (owned) close(directory);
      *readable = forListing;
      return whole;
    }
  }
  while (directory >= 0) {
    while (at < end && IsSeparator(*at)) ++at;
    const char* component = at;
    while (at < end && !IsSeparator(*at)) ++at;
    if (at == component) break;
    const std::size_t componentLength = static_cast<std::size_t>(at - component);
    const int next =
        OpenWalkedEntry(directory, &walked, component, componentLength, kDirectoryFlags);
    const int error = errno;
    if (owned) close(directory);
    errno = error;
    directory = next;
    owned = true;
    if (walked.length == 0 || walked.length + 1 + componentLength > sizeof walked.path) {
      walked.length = 0;
    } else {
      walked.path[walked.length] = '/';
      std::memcpy(walked.path + walked.length + 1, component, componentLength);
      walked.length += 1 + componentLength;
    }
  }
  // The caller owns what it gets: a kept anchor is not handed out.
  if (!owned && directory >= 0) directory = OpenNewAnchor(fromRoot);
  return directory;
}

}  // namespace

int OpenDirectory(const char* name, std::size_t length) {
  bool readable = false;
  return Walk(name, length, false, &readable);
}

int OpenDirectoryToList(const char* name, std::size_t length, bool* readable) {
  return Walk(name, length, true, readable);
}

void RememberWalks(bool remember) {
  for (const int anchor : answers.anchors) {
    if (anchor >= 0) close(anchor);
  }
  answers = Answers();
  answers.kept = remember;
}

}  // namespace posix_layer
