// The scratch of the account lookups: doubled while the lookup answers
// ERANGE, up to its limit, any other answer given back at once, and kept,
// with what the lookup wrote in it, for the next lookup.
#include "platform/scratch-posix.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

namespace {

// A lookup whose entry takes needed bytes: ERANGE for less room, else the
// answer fails (0: the entry found, "found" written). It fills the room it
// is given, so that a sanitizer sees room the scratch does not have.
// The scratch a test's lookups grow, freed however the test ends.
struct OwnedScratch {
  posix_layer::Scratch scratch;
  OwnedScratch() = default;
  ~OwnedScratch() { std::free(scratch.bytes); }
  OwnedScratch(const OwnedScratch&) = delete;
  OwnedScratch& operator=(const OwnedScratch&) = delete;
};

struct FakeLookup {
  std::size_t needed;
  int fails;
  std::vector<std::size_t> rooms;  // asked with, in order
  int operator()(char* bytes, std::size_t room) {
    rooms.push_back(room);
    std::memset(bytes, 'x', room);
    if (room < needed) return ERANGE;
    if (fails == 0) std::memcpy(bytes, "found", sizeof "found");
    return fails;
  }
};

TEST(LookUpWithScratch, DoublesTheRoomWhileTheLookupAnswersErangeBelowTheLimit) {
  struct Case {
    std::size_t first, most, needed;
    int fails;
    int error;
    std::vector<std::size_t> rooms;
  };
  const Case cases[] = {
      {4096, 1 << 20, 100, 0, 0, {4096}},
      {16, 1024, 100, 0, 0, {16, 32, 64, 128}},
      {16, 1024, 1024, 0, 0, {16, 32, 64, 128, 256, 512, 1024}},
      // The limit stops the growth: once the room reaches it, ERANGE is the answer.
      {16, 64, 1000, 0, ERANGE, {16, 32, 64}},
      {48, 100, 1000, 0, ERANGE, {48, 96, 192}},
      // Any other answer comes back as it is, grown or not.
      {16, 1024, 1, ENOENT, ENOENT, {16}},
      {16, 1024, 40, EIO, EIO, {16, 32, 64}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.first << " " << c.most << " " << c.needed);
    OwnedScratch owned;
    posix_layer::Scratch& scratch = owned.scratch;
    FakeLookup lookup{c.needed, c.fails, {}};
    EXPECT_EQ(posix_layer::LookUpWithScratch(&scratch, c.first, c.most, std::ref(lookup)), c.error);
    EXPECT_EQ(lookup.rooms, c.rooms);
    ASSERT_NE(scratch.bytes, nullptr);
    EXPECT_EQ(scratch.room, c.rooms.back());
  }
}

TEST(LookUpWithScratch, KeepsTheScratchAndWhatTheLookupFoundForTheNextLookup) {
  OwnedScratch owned;
  posix_layer::Scratch& scratch = owned.scratch;
  FakeLookup large{100, 0, {}};
  ASSERT_EQ(posix_layer::LookUpWithScratch(&scratch, 16, 1024, std::ref(large)), 0);
  EXPECT_STREQ(scratch.bytes, "found");
  // The next lookup starts from the room kept, not from first.
  FakeLookup small{1, 0, {}};
  ASSERT_EQ(posix_layer::LookUpWithScratch(&scratch, 16, 1024, std::ref(small)), 0);
  EXPECT_EQ(small.rooms, std::vector<std::size_t>{128});
  EXPECT_EQ(scratch.room, 128u);
}

}  // namespace
