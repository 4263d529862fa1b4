// Linux: every getpwnam_r and getgrouplist reads the passwd and group files
// again (and asks systemd's user database), so a spool of thousands of users
// would cost more in lookups than in measuring. Once a process has asked
// for a few names, it reads all accounts and all groups once, with the C
// library's own enumeration (the same parser, the sources in the same
// order), and answers from memory. That read is taken only where it gives
// exactly what the per-name calls give:
//
// - every source of the passwd and group lines lists all its entries
//   (files; systemd where its user database holds nothing it cannot list),
//   and no line carries action items, so a name is found in the first
//   source that has it: the first entry of the enumeration wins;
// - getgrouplist, without an initgroups line, joins the groups of every
//   source, as the enumeration does; an initgroups line stops at the first
//   source that knows the user, so it must name the one source of the
//   group line;
// - names systemd makes up when asked for them by name (root and nobody,
//   which its enumeration leaves out) and names the files source never
//   gives by name (+ and - entries) are still asked for by name; so are
//   the uids systemd makes up (0 and 65534) and those of + and - entries,
//   by uid;
// - a uid's name is its first entry's: the files source gives the first
//   line with that uid, and a later source only where no earlier one has it;
// - no name service cache daemon answers in the files' place.
//
// An enumeration that fails leaves every name to the per-name calls.
#include "platform/accounts-posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/scratch-posix.h"

namespace {

// Lookups made one by one before the rest come from one read. A lookup by
// name reads the passwd file up to the name and the group file whole, one
// by uid the passwd file up to the uid: past a few lookups the one read of
// both pays.
int lookupsBeforeOneRead = 4;
constexpr uid_t kNobody = 65534;
constexpr std::size_t kFirstRoom = 4096;
constexpr std::size_t kMostRoom = std::size_t{1} << 24;
constexpr std::size_t kMostConfiguration = std::size_t{1} << 16;
constexpr const char* kConfiguration = "/etc/nsswitch.conf";

// Scratch for the C library's entry calls, kept for the process: a name
// found stays in it until the next lookup.
posix_layer::Scratch scratch;

// call(bytes, room)'s error, with the scratch grown as far as kMostRoom.
template <typename Call>
int WithRoom(Call call) {
  return posix_layer::LookUpWithScratch(&scratch, kFirstRoom, kMostRoom, call);
}

AccountLookup ByName(const char* name, Account* account) {
  passwd entry;
  passwd* found = nullptr;
  const int error = WithRoom(
      [&](char* room, std::size_t size) { return getpwnam_r(name, &entry, room, size, &found); });
  // 0, ENOENT and ESRCH are how the C libraries say "no such name".
  if (found == nullptr && (error == 0 || error == ENOENT || error == ESRCH)) {
    return AccountLookup::kNoSuchAccount;
  }
  if (error != 0 || found == nullptr) return AccountLookup::kFailed;
  const uid_t user = found->pw_uid;
  const gid_t group = found->pw_gid;
  for (int count = 16;;) {
    gid_t* groups = static_cast<gid_t*>(std::malloc(sizeof(gid_t) * count));
    if (groups == nullptr) return AccountLookup::kFailed;
    int wanted = count;
    if (getgrouplist(name, group, groups, &wanted) >= 0) {
      *account = Account{user, group, groups, wanted};
      return AccountLookup::kFound;
    }
    std::free(groups);
    if (wanted <= count) return AccountLookup::kFailed;
    count = wanted;
  }
}

// getpwuid_r's name for uid, in the scratch until the next lookup.
AccountLookup ByUid(uid_t uid, const char** name) {
  passwd entry;
  passwd* found = nullptr;
  const int error = WithRoom(
      [&](char* room, std::size_t size) { return getpwuid_r(uid, &entry, room, size, &found); });
  if (found == nullptr && (error == 0 || error == ENOENT || error == ESRCH)) {
    return AccountLookup::kNoSuchAccount;
  }
  if (error != 0 || found == nullptr) return AccountLookup::kFailed;
  *name = found->pw_name;
  return AccountLookup::kFound;
}

// Every account, read once.
struct Entry {
  std::size_t name;  // offset in names
  uid_t user;
  gid_t group;
  std::uint32_t firstGroup;  // in groups, the supplementary ones
  std::uint32_t groupCount;
};

struct Membership {
  std::uint32_t entry;
  gid_t group;
};

// Grows *items (of *room) to hold one more than count; false without memory.
template <typename T, typename Count>
bool MakeRoom(T** items, Count* room, Count count) {
  if (count < *room) return true;
  const Count grown = *room == 0 ? 1024 : *room * 2;
  T* moved = static_cast<T*>(std::realloc(*items, sizeof(T) * grown));
  if (moved == nullptr) return false;
  *items = moved;
  *room = grown;
  return true;
}

// A uid and the entry whose name it has.
struct UidSlot {
  uid_t user;
  std::uint32_t entry;  // entry index + 1; 0 for a free slot, kAskedByUid
};
// A uid whose first entry is a + or - entry: asked by uid.
constexpr std::uint32_t kAskedByUid = UINT32_MAX;

struct Database {
  char* names = nullptr;
  std::size_t namesUsed = 0, namesRoom = 0;
  Entry* entries = nullptr;
  std::uint32_t count = 0, room = 0;
  std::uint32_t* slots = nullptr;  // entry index + 1, 0 for a free slot
  std::uint32_t slotCount = 0;     // a power of two, at least twice count
  UidSlot* uidSlots = nullptr;     // every uid of the enumeration, at its first entry
  std::uint32_t uidCount = 0;
  std::uint32_t uidSlotCount = 0;  // a power of two, at least twice uidCount
  gid_t* groups = nullptr;         // supplementary groups, entry by entry
};

std::uint32_t Hash(const char* name) {
  std::uint32_t hash = 2166136261u;
  for (; *name != '\0'; ++name) hash = (hash ^ static_cast<unsigned char>(*name)) * 16777619u;
  return hash;
}

// The slot that holds name, or the free slot where it would go.
std::uint32_t* SlotOf(const Database& db, const char* name) {
  const std::uint32_t mask = db.slotCount - 1;
  for (std::uint32_t i = Hash(name) & mask;; i = (i + 1) & mask) {
    std::uint32_t* slot = &db.slots[i];
    if (*slot == 0 || std::strcmp(db.names + db.entries[*slot - 1].name, name) == 0) return slot;
  }
}

bool GrowSlots(Database* db) {
  const std::uint32_t slotCount = db->slotCount == 0 ? 2048 : db->slotCount * 2;
  std::uint32_t* slots = static_cast<std::uint32_t*>(std::calloc(slotCount, sizeof *slots));
  if (slots == nullptr) return false;
  std::free(db->slots);
  db->slots = slots;
  db->slotCount = slotCount;
  for (std::uint32_t i = 0; i < db->count; ++i) {
    *SlotOf(*db, db->names + db->entries[i].name) = i + 1;
  }
  return true;
}

// The slot that holds uid, or the free slot where it would go.
UidSlot* UidSlotOf(const Database& db, uid_t uid) {
  const std::uint32_t mask = db.uidSlotCount - 1;
  for (std::uint32_t i = (static_cast<std::uint32_t>(uid) * 2654435761u) & mask;;
       i = (i + 1) & mask) {
    UidSlot* slot = &db.uidSlots[i];
    if (slot->entry == 0 || slot->user == uid) return slot;
  }
}

bool GrowUidSlots(Database* db) {
  const std::uint32_t slotCount = db->uidSlotCount == 0 ? 2048 : db->uidSlotCount * 2;
  UidSlot* slots = static_cast<UidSlot*>(std::calloc(slotCount, sizeof *slots));
  if (slots == nullptr) return false;
  UidSlot* const old = db->uidSlots;
  const std::uint32_t oldCount = db->uidSlotCount;
  db->uidSlots = slots;
  db->uidSlotCount = slotCount;
  for (std::uint32_t i = 0; i < oldCount; ++i) {
    if (old[i].entry != 0) *UidSlotOf(*db, old[i].user) = old[i];
  }
  std::free(old);
  return true;
}

bool PlusOrMinus(const char* name) { return name[0] == '+' || name[0] == '-'; }

// Adds the account unless an earlier source or line gave its name already,
// and its uid unless an earlier one gave that: with the name of that uid's
// first line, which is an earlier line's where the name came before.
bool AddAccount(Database* db, const passwd& account) {
  if (db->count * 2 >= db->slotCount && !GrowSlots(db)) return false;
  if (db->uidCount * 2 >= db->uidSlotCount && !GrowUidSlots(db)) return false;
  std::uint32_t* slot = SlotOf(*db, account.pw_name);
  if (*slot == 0) {
    const std::size_t length = std::strlen(account.pw_name) + 1;
    while (db->namesUsed + length > db->namesRoom) {  // doubled until the name fits
      if (!MakeRoom(&db->names, &db->namesRoom, db->namesRoom)) return false;
    }
    if (!MakeRoom(&db->entries, &db->room, db->count)) return false;
    std::memcpy(db->names + db->namesUsed, account.pw_name, length);
    db->entries[db->count] = Entry{db->namesUsed, account.pw_uid, account.pw_gid, 0, 0};
    db->namesUsed += length;
    *slot = ++db->count;
  }
  UidSlot* uidSlot = UidSlotOf(*db, account.pw_uid);
  if (uidSlot->entry == 0) {
    *uidSlot = UidSlot{account.pw_uid, PlusOrMinus(account.pw_name) ? kAskedByUid : *slot};
    ++db->uidCount;
  }
  return true;
}

// Calls take(entry) for every entry that next(&entry, room, size, &result)
// enumerates; false when the enumeration or take fails.
template <typename Record, typename Next, typename Take>
bool Enumerate(Next next, Take take) {
  for (;;) {
    Record entry;
    Record* result = nullptr;
    const int error =
        WithRoom([&](char* room, std::size_t size) { return next(&entry, room, size, &result); });
    if (result == nullptr) return error == 0 || error == ENOENT;
    if (!take(*result)) return false;
  }
}

// The supplementary groups of every account from the group enumeration,
// sorted into each entry's run of db->groups.
bool AddGroups(Database* db) {
  Membership* memberships = nullptr;
  std::uint32_t count = 0, room = 0;
  setgrent();
  const bool read = Enumerate<group>(getgrent_r, [&](const group& entry) {
    for (char** member = entry.gr_mem; *member != nullptr; ++member) {
      const std::uint32_t slot = *SlotOf(*db, *member);
      if (slot == 0 || db->entries[slot - 1].group == entry.gr_gid) continue;
      if (!MakeRoom(&memberships, &room, count)) return false;
      memberships[count++] = Membership{slot - 1, entry.gr_gid};
    }
    return true;
  });
  endgrent();
  db->groups = static_cast<gid_t*>(std::malloc(sizeof(gid_t) * (count + 1)));
  if (!read || db->groups == nullptr) {
    std::free(memberships);
    return false;
  }
  for (std::uint32_t i = 0; i < count; ++i) ++db->entries[memberships[i].entry].groupCount;
  std::uint32_t first = 0;
  for (std::uint32_t i = 0; i < db->count; ++i) {
    db->entries[i].firstGroup = first;
    first += db->entries[i].groupCount;
    db->entries[i].groupCount = 0;
  }
  for (std::uint32_t i = 0; i < count; ++i) {
    Entry& entry = db->entries[memberships[i].entry];
    db->groups[entry.firstGroup + entry.groupCount++] = memberships[i].group;
  }
  std::free(memberships);
  return true;
}

void Forget(Database* db) {
  std::free(db->names);
  std::free(db->entries);
  std::free(db->slots);
  std::free(db->uidSlots);
  std::free(db->groups);
  *db = Database();
}

bool ReadAll(Database* db) {
  setpwent();
  const bool read =
      Enumerate<passwd>(getpwent_r, [&](const passwd& entry) { return AddAccount(db, entry); });
  endpwent();
  if (read && db->count > 0 && AddGroups(db)) return true;
  Forget(db);
  return false;
}

AccountLookup FromMemory(const Database& db, const char* name, Account* account) {
  const std::uint32_t slot = *SlotOf(db, name);
  if (slot == 0) return AccountLookup::kNoSuchAccount;
  const Entry& entry = db.entries[slot - 1];
  gid_t* groups = static_cast<gid_t*>(std::malloc(sizeof(gid_t) * (entry.groupCount + 1)));
  if (groups == nullptr) return AccountLookup::kFailed;
  int count = 0;
  groups[count++] = entry.group;
  for (std::uint32_t i = 0; i < entry.groupCount; ++i) {
    const gid_t group = db.groups[entry.firstGroup + i];
    bool known = false;
    for (int j = 0; j < count && !known; ++j) known = groups[j] == group;
    if (!known) groups[count++] = group;
  }
  *account = Account{entry.user, entry.group, groups, count};
  return AccountLookup::kFound;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// The sources of a line of nsswitch.conf.
struct LineSources {
  int count;  // 0 unless every source is files or systemd
  bool files, systemd;
};

LineSources SourcesOf(const char* from, const char* to) {
  LineSources sources{0, false, false};
  for (const char* at = from; at < to;) {
    if (IsSpace(*at)) {
      ++at;
      continue;
    }
    const char* word = at;
    while (at < to && !IsSpace(*at)) ++at;
    const std::size_t length = static_cast<std::size_t>(at - word);
    if (length == 5 && std::memcmp(word, "files", 5) == 0) {
      sources.files = true;
    } else if (length == 7 && std::memcmp(word, "systemd", 7) == 0) {
      sources.systemd = true;
    } else {
      return LineSources{0, false, false};  // another source, an action item or a comment
    }
    ++sources.count;
  }
  return sources;
}

// What the configuration says about one read.
struct Verdict {
  bool exact;
  bool systemd;  // systemd's user database among the sources
};

// Read as the C library reads nsswitch.conf: blanks before a database's
// name, the name ended by a blank or a colon, blanks and colons after it;
// a later line for the same database replaces an earlier one.
Verdict ReadConfiguration(const char* text, std::size_t length) {
  struct Line {
    const char* name;
    bool given;
    LineSources sources;
  } lines[] = {{"passwd", false, {}}, {"group", false, {}}, {"initgroups", false, {}}};
  const char* const end = text + length;
  for (const char* at = text; at < end;) {
    const char* lineEnd = static_cast<const char*>(std::memchr(at, '\n', end - at));
    if (lineEnd == nullptr) lineEnd = end;
    while (at < lineEnd && IsSpace(*at)) ++at;
    const char* name = at;
    while (at < lineEnd && !IsSpace(*at) && *at != ':') ++at;
    const std::size_t nameLength = static_cast<std::size_t>(at - name);
    while (at < lineEnd && (IsSpace(*at) || *at == ':')) ++at;
    for (Line& line : lines) {
      if (std::strlen(line.name) == nameLength && std::memcmp(line.name, name, nameLength) == 0) {
        line.given = true;
        line.sources = SourcesOf(at, lineEnd);
      }
    }
    at = lineEnd + 1;
  }
  const LineSources& passwd = lines[0].sources;
  const LineSources& group = lines[1].sources;
  const LineSources& initgroups = lines[2].sources;
  // A database without a line takes the C library's default, which may be
  // compat or nis.
  bool exact = lines[0].given && lines[1].given && passwd.count > 0 && group.count > 0;
  // An initgroups line stops at the first source that knows the user: one
  // read matches it only where that is the group line's one source.
  if (lines[2].given) {
    exact = exact && initgroups.count == 1 && group.count == 1 && initgroups.files == group.files &&
            initgroups.systemd == group.systemd;
  }
  return Verdict{exact, passwd.systemd || group.systemd};
}

// systemd's user database holds nothing its enumeration leaves out: no
// user or group records of its own and no service besides its dynamic
// users (which it lists whole) and the multiplexer and name service bridge
// that serve them. Home directories and containers' users are asked for by
// name.
bool SystemdListsWhole() {
  static const char* const kRecords[] = {"/etc/userdb", "/run/userdb", "/run/host/userdb",
                                         "/usr/local/lib/userdb", "/usr/lib/userdb"};
  static const char* const kServices[] = {"io.systemd.DynamicUser", "io.systemd.Multiplexer",
                                          "io.systemd.NameServiceSwitch"};
  const auto holdsOnly = [](const char* path, const char* const* allowed, std::size_t count) {
    DIR* directory = opendir(path);
    if (directory == nullptr) return errno == ENOENT || errno == ENOTDIR;
    bool only = true;
    for (dirent* entry; only && (entry = readdir(directory)) != nullptr;) {
      if (entry->d_name[0] == '.') continue;
      only = false;
      for (std::size_t i = 0; i < count; ++i)
        only = only || std::strcmp(entry->d_name, allowed[i]) == 0;
    }
    closedir(directory);
    return only;
  };
  for (const char* records : kRecords) {
    if (!holdsOnly(records, nullptr, 0)) return false;
  }
  return holdsOnly("/run/systemd/userdb", kServices, sizeof kServices / sizeof *kServices);
}

// nscd answers getpwnam_r and getgrouplist from its cache where it runs.
bool CacheDaemonAnswers() {
  return access("/run/nscd/socket", F_OK) == 0 || access("/var/run/nscd/socket", F_OK) == 0;
}

enum class Source { kUndecided, kMemory, kByName };

Source source = Source::kUndecided;
bool systemdNamed = false;
int lookups = 0;
Database database;

// Whether the configuration makes one read exact; *systemd when systemd is
// among its sources.
bool OneReadHere(bool* systemd) {
  char text[kMostConfiguration];
  const int fd = open(kConfiguration, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::size_t length = 0;
  for (ssize_t got; length < sizeof text; length += static_cast<std::size_t>(got)) {
    got = read(fd, text + length, sizeof text - length);
    if (got < 0 && errno == EINTR)
      got = 0;
    else if (got <= 0)
      break;
  }
  close(fd);
  if (length == sizeof text) return false;
  const Verdict verdict = ReadConfiguration(text, length);
  *systemd = verdict.systemd;
  return verdict.exact && !CacheDaemonAnswers() && (!verdict.systemd || SystemdListsWhole());
}

// Names the one read cannot answer: those systemd makes up only when asked
// by name, and + and - entries, which the files source gives by name never.
bool AskedByName(const char* name) {
  if (PlusOrMinus(name)) return true;
  return systemdNamed && (std::strcmp(name, "root") == 0 || std::strcmp(name, "nobody") == 0);
}

// Whether the lookups are answered from memory from now on: decided, once
// a few have been made one by one (none where many are expected), by
// reading the configuration and, where that allows it, every account and
// group.
bool FromMemoryNow() {
  if (source == Source::kUndecided && ++lookups > lookupsBeforeOneRead) {
    source = OneReadHere(&systemdNamed) && ReadAll(&database) ? Source::kMemory : Source::kByName;
  }
  return source == Source::kMemory;
}

}  // namespace

AccountLookup FindAccount(const char* name, Account* account) {
  if (FromMemoryNow() && !AskedByName(name)) return FromMemory(database, name, account);
  return ByName(name, account);
}

AccountLookup FindUidName(uid_t uid, const char** name) {
  if (FromMemoryNow() && !(systemdNamed && (uid == 0 || uid == kNobody))) {
    const UidSlot& slot = *UidSlotOf(database, uid);
    if (slot.entry == 0) return AccountLookup::kNoSuchAccount;
    if (slot.entry != kAskedByUid) {
      *name = database.names + database.entries[slot.entry - 1].name;
      return AccountLookup::kFound;
    }
  }
  return ByUid(uid, name);
}

void ExpectManyLookups() { lookupsBeforeOneRead = 0; }

bool OneReadIsExact(const char* configuration, std::size_t length) {
  return ReadConfiguration(configuration, length).exact;
}
