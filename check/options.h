// fendrako-check's own options, GNU style, in front of fendrako's command tail.
#pragma once

#include <cstdint>

#include "check/reports/formats.h"
#include "check/reports/mail.h"
#include "text/text.h"

enum class PmuserSource { kEnvironment, kGiven, kNone };

// A value not given yet.
constexpr std::uint32_t kUnset = UINT32_MAX;

struct CheckOptions {
  bool help = false;
  bool version = false;
  const ReportFormat* format = &kFormats[0];  // what the report is written as (--format)
  bool allEntries = false;
  bool userGiven = false;
  Text user;
  PmuserSource pmuserSource = PmuserSource::kEnvironment;
  Text pmuser;
  bool eachUser = false;
  Text eachUserDirectory;
  bool asCaller = false;   // measure with the caller's identity, also as root
  std::uint32_t jobs = 1;  // --each-user: users measured at a time
  // Time limits in seconds, 0 for none: a user's measurement, the whole run.
  // Until FinishWords, kUnset where not given.
  std::uint32_t userTimeout = kUnset;
  std::uint32_t timeout = kUnset;
  MailOptions mail;  // --format=mbox and --send
};

// The most users --jobs measures at a time.
constexpr std::uint32_t kMostJobs = 256;
// The longest time limit, in seconds (over eleven days).
constexpr std::uint32_t kLongestTimeout = 1000000;
// The default limit of a user's measurement.
constexpr std::uint32_t kUserTimeout = 120;

// What a word of the command line was to the options.
enum class WordRead {
  kOption,  // taken; more options may follow
  kEnd,     // "--": the tail starts after it
  kTail,    // no option: the tail starts at this word
  kBad,     // an unknown option, or one without its value
};

// Reads the words in front of the tail one by one. An option that takes a
// value takes the next word, or the text after "=" of its own word.
struct ValueOption;
struct OptionReader {
  CheckOptions options;
  const ValueOption* pendingOption = nullptr;  // an option still waiting for its value
  Text error;                                  // the one-line message for kBad
  // Out of line: the Windows build's link-time optimisation and the tests'
  // plain objects would otherwise each define it.
  ~OptionReader();
};
// Once a word was refused, the words that follow are read only for
// --format (kBad while option words go on), so that the refusal can be
// reported in the format asked for; reader->error stays the first refusal.
WordRead ReadWord(OptionReader* reader, const Text& word);
// After the last option word: kBad when a word was refused, an option still
// waits for its value, or two options cannot go together (--each-user with
// --user or --all). Sets the time limits not given: --timeout the format's
// (ReportFormat), --user-timeout half of --timeout where that is shorter than
// kUserTimeout (at least 1 s), else kUserTimeout.
WordRead FinishWords(OptionReader* reader);

// The first word of the tail, between blanks, that names one of the check's
// own options (up to any "="); empty when none does.
Text CheckOptionIn(const Text& tail);

// The text of --help.
const char* HelpText();

// Reads the options from a raw command line (Windows: what follows the
// program's name): words between blanks, double quotes grouping and
// dropped. Returns where fendrako's tail starts, byte for byte: the first
// word that is no option, or what follows "--" and its blanks. *result is
// kEnd, or kBad with reader->error set.
const char* ReadRawOptions(OptionReader* reader, const char* afterName, WordRead* result);
