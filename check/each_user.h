// One explanation for every user directory below a directory.
#pragma once

#include <cstdint>

#include "check/explain.h"
#include "check/list.h"
#include "text/text.h"

struct UserExplanation {
  Text user;  // the subdirectory's name, used as the login name
  Explanation explanation;
};

struct EachUser {
  Text directory;
  Text pattern;  // as handed to FindFirstFileA
  bool listed = false;
  win::Dword listingRefusal = 0;
  List<UserExplanation> users;  // largest used size first, then by name
  std::uint32_t boxesDue = 0;
  ByteCount bytes;  // of all users, exact
};

// Called after each user: done of found measured.
struct Progress {
  void* context;
  void (*report)(void* context, std::uint32_t done, std::uint32_t found);
};

// Lists directory completely first (the listing is process-wide, so a
// user's measurement would end it), taking every subdirectory that is
// neither hidden nor system as a user; then explains tail for each in turn,
// with that user's name as the login name.
EachUser ExplainEachUser(const Text& directory, const Text& pmuserValue, const Text& tail,
                         const Progress& progress);
