/*
 * Runs the directory measurement, the listing calls and the single-file open against real files in
 * temporary directories, and compares totals and names exactly. The measuring tests lay out files,
 * call MeasureDirectory and, in several cases, compare a Snapshot from before with one from after,
 * so a measurement that changed the directory would fail. The listing behind FirstEntryName and
 * NextEntryName is one state shared by the whole process, so call order matters: a new start
 * replaces the listing in progress, and a refused start leaves none.
 */
#include "measure/directory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "measure/file_access.h"
#include "tests/support/test_directory.h"
#include "tests/text_util.h"

namespace {

constexpr std::uint64_t kMebibyte = 1048576;

// How Populate lays an entry out. A kHeld file stays open through an ExclusiveHold while the
// measurement runs, so that opening it is refused.
enum class Kind { kFile, kHidden, kReadOnly, kHeld, kSubdirectory };

struct Entry {
  std::string name;
  // For kSubdirectory this is the size of the file put inside it.
  std::uint64_t size;
  Kind kind;
};

struct DirectoryCase {
  const char* what;
  std::vector<Entry> entries;
  // Compared without a tolerance: byte counts here are whole numbers far below 2^53, which a
  // double holds exactly.
  double byteTotal;
};

// Lays out the entries in directory; the holds of held files are kept in *holds.
void Populate(const std::string& directory, const std::vector<Entry>& entries,
              std::vector<std::unique_ptr<ExclusiveHold>>* holds) {
  for (const Entry& entry : entries) {
    const std::string path = JoinPath(directory, entry.name);
    if (entry.kind == Kind::kSubdirectory) {
      MakeDirectory(path);
      // Gives a measurement that wrongly entered the subdirectory something to find: 9 MiB inside
      // "f" would turn the expected 0 into 9437184.
      MakeFile(JoinPath(path, "inside.dat"), entry.size);
      continue;
    }
    MakeFile(path, entry.size);
    if (entry.kind == Kind::kHidden) MakeHidden(path);
    if (entry.kind == Kind::kReadOnly) MakeReadOnly(path);
    if (entry.kind == Kind::kHeld) {
      holds->push_back(std::make_unique<ExclusiveHold>(path));
      // A fatal assertion returns from the function it stands in, which is why Populate returns
      // void and hands the holds back through a pointer.
      ASSERT_TRUE(holds->back()->held) << path;
    }
  }
}

TEST(MeasureDirectory, CountsTheFilesLyingDirectlyInTheDirectory) {
  // The large sizes need both 32-bit halves of a file size. 4294967296 has a low half of 0 and a
  // high half of 1, so without the high half the 4 GiB case would come to 4294967295 instead of
  // 8589934591.
  const DirectoryCase cases[] = {
      {"empty", {}, 0},
      {"two files",
       {{"a.txt", kMebibyte, Kind::kFile}, {"b.txt", kMebibyte / 2, Kind::kFile}},
       1572864},
      {"hidden file left out",
       {{"c.dat", 3000, Kind::kFile}, {".d.dat", 2000, Kind::kHidden}},
       3000},
      {"subdirectory neither counted nor entered",
       {{"e.dat", 0, Kind::kFile}, {"f", 9 * kMebibyte, Kind::kSubdirectory}},
       0},
      {"5 GiB", {{"g.dat", 5 * (1024 * kMebibyte), Kind::kFile}}, 5368709120.0},
      {"read-only counted, held by another opener not",
       {{"h.dat", 700, Kind::kReadOnly}, {"i.dat", 300, Kind::kHeld}},
       700},
      {"either side of 4 GiB",
       {{"j.dat", 4294967295u, Kind::kFile}, {"k.dat", 4294967296u, Kind::kFile}},
       8589934591.0},
      {"names without a dot", {{"plain", 10, Kind::kFile}, {"x.y.z", 20, Kind::kFile}}, 30},
  };
  for (const DirectoryCase& c : cases) {
    SCOPED_TRACE(c.what);
    TemporaryDirectory directory;
    ASSERT_FALSE(directory.path.empty());
    // Declared after directory and therefore destroyed before it, so the holds end while the
    // directory object still exists.
    std::vector<std::unique_ptr<ExclusiveHold>> holds;
    Populate(directory.path, c.entries, &holds);
    const std::vector<EntryState> before = Snapshot(directory.path);

    const double total = MeasureDirectory(Txt(directory.path));
    EXPECT_EQ(total, c.byteTotal);
    // Dividing by a power of two is exact in a double, so this needs no tolerance either: 1572864
    // bytes give exactly 1.5.
    EXPECT_EQ(total / kMebibyte, c.byteTotal / kMebibyte);
    EXPECT_EQ(Snapshot(directory.path), before);
  }
}

TEST(MeasureDirectory, GivesZeroForPathsThatNameNoDirectory) {
  TemporaryDirectory directory;
  ASSERT_FALSE(directory.path.empty());
  // The 1000 bytes in "sub" would show up in the total if "su*" or "s?b" were resolved to it.
  MakeDirectory(JoinPath(directory.path, "sub"));
  MakeFile(JoinPath(JoinPath(directory.path, "sub"), "inside.dat"), 1000);
  MakeFile(JoinPath(directory.path, "file.dat"), 1000);
  const std::vector<EntryState> before = Snapshot(directory.path);
  const std::string paths[] = {
      JoinPath(directory.path, "missing"),  JoinPath(JoinPath(directory.path, "missing"), "deeper"),
      JoinPath(directory.path, "file.dat"), JoinPath(directory.path, "su*"),
      JoinPath(directory.path, "s?b"),
  };
  for (const std::string& path : paths) {
    EXPECT_EQ(MeasureDirectory(Txt(path)), 0) << path;
  }
  EXPECT_EQ(Snapshot(directory.path), before);
  // The last refused listing left none in progress.
  EXPECT_EQ(Str(NextEntryName()), "");
}

TEST(MeasureDirectory, FindsTheDirectoryUnderAnUpperCasedPath) {
  TemporaryDirectory directory;
  ASSERT_FALSE(directory.path.empty());
  const std::string mail = JoinPath(directory.path, "mail");
  MakeDirectory(mail);
  MakeDirectory(JoinPath(mail, "jsmith"));
  MakeFile(JoinPath(JoinPath(mail, "jsmith"), "inbox.mbx"), 4096);
  // The directories were made in lower case, so 4096 comes back only if the path is matched
  // without regard to case.
  const Text upper = UpperCase(Txt(JoinPath(mail, "jsmith")));
  EXPECT_EQ(MeasureDirectory(upper), 4096) << Str(upper);
}

TEST(MeasureDirectory, CountsManyFilesInListingOrderIndependentTotal) {
  TemporaryDirectory directory;
  ASSERT_FALSE(directory.path.empty());
  constexpr int kFiles = 1500;
  double expected = 0;
  for (int i = 0; i < kFiles; ++i) {
    // Sizes run from 0 to 96 and start over, 70830 bytes in all. Whole numbers of this size add up
    // exactly in a double, so the listing order cannot change the sum.
    MakeFile(JoinPath(directory.path, "m" + std::to_string(i) + ".eml"), i % 97);
    expected += i % 97;
  }
  EXPECT_EQ(MeasureDirectory(Txt(directory.path)), expected);
}

// Where the pattern and the full names are cut, the directory path's length
// decides which names are listed and which are opened under their own name.
TEST(MeasureDirectory, LongPathsCutThePatternAndTheFullNames) {
  struct Case {
    // Length without the separator. A full name is the path, one "\" and the file name, cut to 255
    // bytes: at 249, "y.txt" just fits (249 + 1 + 5 = 255); at 251 it would need 257 and loses its
    // last two bytes.
    std::size_t pathLength;
    double byteTotal;
  };
  // "x" (100 bytes) has no dot, "y.txt" (1000 bytes) has one.
  const Case cases[] = {
      {249, 1100},  // "\*.*" fits, and so do the full names "\x" and "\y.txt"
      {251, 100},   // "y.txt" is opened as "y.t", which does not exist
      {253, 100},   // the pattern ends in "\*.", "y.txt" opened as "y" if listed
      {254, 0},     // the full names end at the "\"
      {255, 0},     // the full names are the directory itself
      {300, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pathLength);
    TemporaryDirectory directory;
    ASSERT_FALSE(directory.path.empty());
    const std::string path = MakeDirectoryOfLength(directory.path, c.pathLength);
    // The expected totals hold for these exact lengths; one byte more or less moves the cut.
    ASSERT_EQ(path.size(), c.pathLength);
    MakeFile(JoinPath(path, "x"), 100);
    MakeFile(JoinPath(path, "y.txt"), 1000);
    const std::vector<EntryState> before = Snapshot(directory.path);
    EXPECT_EQ(MeasureDirectory(Txt(path)), c.byteTotal);
    EXPECT_EQ(Snapshot(directory.path), before);
  }
}

TEST(EntryNames, ListOnlyCountableEntriesAndEndEmpty) {
  TemporaryDirectory directory;
  ASSERT_FALSE(directory.path.empty());
  MakeFile(JoinPath(directory.path, "one.dat"), 1);
  MakeFile(JoinPath(directory.path, "two"), 2);
  MakeFile(JoinPath(directory.path, ".three"), 3);
  MakeHidden(JoinPath(directory.path, ".three"));
  MakeDirectory(JoinPath(directory.path, "four"));

  std::vector<std::string> names;
  // FirstEntryName has to come first, since it starts the listing that NextEntryName continues. An
  // empty name marks the end.
  for (Text name = FirstEntryName(Txt(directory.path + "\\")); name.Length() > 0;
       name = NextEntryName()) {
    names.push_back(Str(name));
  }
  // The order of a listing is up to the file system, so the names are sorted before they are
  // compared.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"one.dat", "two"}));
  // The listing stays in progress after running out and keeps giving empty.
  EXPECT_EQ(Str(NextEntryName()), "");
  EXPECT_EQ(Str(NextEntryName()), "");
}

TEST(EntryNames, ANewListingEndsTheOneInProgress) {
  TemporaryDirectory first;
  TemporaryDirectory second;
  ASSERT_FALSE(first.path.empty());
  ASSERT_FALSE(second.path.empty());
  // Five files leave entries unfetched in the first listing. If it survived the second start, the
  // next fetch would give another "f" name instead of an empty one.
  for (int i = 0; i < 5; ++i) MakeFile(JoinPath(first.path, "f" + std::to_string(i)), 1);
  MakeFile(JoinPath(second.path, "only"), 1);

  EXPECT_NE(Str(FirstEntryName(Txt(JoinPath(first.path, "*.*")))), "");
  EXPECT_EQ(Str(FirstEntryName(Txt(JoinPath(second.path, "*.*")))), "only");
  EXPECT_EQ(Str(NextEntryName()), "");
  // A refused listing leaves none in progress.
  EXPECT_EQ(Str(FirstEntryName(Txt(JoinPath(first.path, "missing\\*.*")))), "");
  EXPECT_EQ(Str(NextEntryName()), "");
}

TEST(EntryNames, AFileRemovedAfterTheListingAddsNothingAndStaysGone) {
  TemporaryDirectory directory;
  ASSERT_FALSE(directory.path.empty());
  MakeFile(JoinPath(directory.path, "gone.dat"), 5000);
  // The name is taken while the file exists and opened after its removal, as when a file
  // disappears between listing and opening.
  const Text name = FirstEntryName(Txt(JoinPath(directory.path, "*.*")));
  ASSERT_EQ(Str(name), "gone.dat");
  RemoveFile(JoinPath(directory.path, "gone.dat"));

  const OpenFile file = OpenForSize(Concat(Txt(directory.path + "\\"), name));
  EXPECT_EQ(file.handle, win::InvalidHandle());
  EXPECT_EQ(FileSize(file), 0);
  CloseFile(file);
  // Opening must not bring the file back: an open that creates missing files would leave an entry
  // here.
  EXPECT_TRUE(Snapshot(directory.path).empty());
}

}  // namespace
