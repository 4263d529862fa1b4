#include "check/options.h"

#include "check/output.h"
#include "text/number_text.h"

namespace {

bool StartsWith(const Text& text, const char* prefix) {
  const Text start(prefix);
  return TextEquals(Substring(text, 1, static_cast<std::int32_t>(start.Length())), start);
}

// A whole number from 1 to kMostJobs, in plain decimal digits; 0 otherwise.
std::uint32_t JobCount(const Text& value) {
  std::uint32_t count = 0;
  for (std::uint32_t i = 0; i < value.Length(); ++i) {
    const unsigned char digit = value.Bytes()[i];
    if (digit < '0' || digit > '9') return 0;
    count = count * 10 + (digit - '0');
    if (count > kMostJobs) return 0;
  }
  return count;
}

WordRead Bad(OptionReader* reader, const char* before, const Text& option, const char* after) {
  reader->error =
      Concat(Concat(Concat(before, option), after), " ('fendrako-check --help' lists the options)");
  return WordRead::kBad;
}

WordRead SetValue(OptionReader* reader, const Text& option, const Text& value) {
  CheckOptions* options = &reader->options;
  if (TextEquals(option, "--format")) {
    static const char* const kNames[] = {"text", "json", "tsv", "prometheus", "nagios"};
    for (int i = 0; i < 5; ++i) {
      if (TextEquals(value, kNames[i])) {
        options->format = static_cast<Format>(i);
        return WordRead::kOption;
      }
    }
    return Bad(reader, "unknown format '", value, "' (text, json, tsv, prometheus or nagios)");
  }
  if (TextEquals(option, "--jobs")) {
    options->jobs = JobCount(value);
    if (options->jobs > 0) return WordRead::kOption;
    reader->error =
        Concat(Concat(Concat(Concat("option '", option), "' takes a whole number from 1 to "),
                      IntegerText(kMostJobs)),
               " ('fendrako-check --help' lists the options)");
    return WordRead::kBad;
  }
  if (TextEquals(option, "--user")) {
    options->userGiven = true;
    options->user = value;
  } else if (TextEquals(option, "--pmuser")) {
    options->pmuserSource = PmuserSource::kGiven;
    options->pmuser = value;
  } else {
    if (value.Length() == 0) return Bad(reader, "option '", option, "' needs a directory");
    options->eachUser = true;
    options->eachUserDirectory = value;
  }
  return WordRead::kOption;
}

bool TakesValue(const Text& option) {
  return TextEquals(option, "--user") || TextEquals(option, "--pmuser") ||
         TextEquals(option, "--each-user") || TextEquals(option, "--format") ||
         TextEquals(option, "--jobs");
}

}  // namespace

namespace {

// After a refused word: only --format still counts, so that a monitoring run
// reports the refusal in the format it asked for. kBad while option words
// follow, kEnd where they end.
WordRead ReadAfterRefusal(OptionReader* reader, const Text& word) {
  const Text error = reader->error;
  WordRead read = WordRead::kBad;
  if (TextEquals(reader->pendingOption, "--format")) {
    SetValue(reader, reader->pendingOption, word);
  } else if (TextEquals(word, "--format")) {
    reader->pendingOption = word;
    return read;
  } else if (StartsWith(word, "--format=")) {
    SetValue(reader, "--format", Substring(word, 10, -1));
  } else if (TextEquals(word, "--") || !StartsWith(word, "--")) {
    read = WordRead::kEnd;
  }
  reader->pendingOption = Text();
  reader->error = error;  // the first refusal is the one reported
  return read;
}

}  // namespace

WordRead ReadWord(OptionReader* reader, const Text& word) {
  if (reader->error.Length() > 0) return ReadAfterRefusal(reader, word);
  CheckOptions& options = reader->options;
  if (reader->pendingOption.Length() > 0) {
    const Text option = reader->pendingOption;
    reader->pendingOption = Text();
    return SetValue(reader, option, word);
  }
  if (TextEquals(word, "--")) return WordRead::kEnd;
  if (!StartsWith(word, "--")) return WordRead::kTail;

  const std::int32_t equals = FindText(1, word, "=");
  const Text option = equals > 0 ? Substring(word, 1, equals - 1) : word;
  if (TakesValue(option)) {
    if (equals > 0) return SetValue(reader, option, Substring(word, equals + 1, -1));
    reader->pendingOption = option;
    return WordRead::kOption;
  }
  if (equals > 0) return Bad(reader, "option '", option, "' takes no value");
  if (TextEquals(option, "--help")) {
    options.help = true;
  } else if (TextEquals(option, "--version")) {
    options.version = true;
  } else if (TextEquals(option, "--json")) {
    options.format = Format::kJson;
  } else if (TextEquals(option, "--all")) {
    options.allEntries = true;
  } else if (TextEquals(option, "--as-caller")) {
    options.asCaller = true;
  } else if (TextEquals(option, "--no-pmuser")) {
    options.pmuserSource = PmuserSource::kNone;
    options.pmuser = Text();
  } else {
    return Bad(reader, "unknown option '", option, "'");
  }
  return WordRead::kOption;
}

WordRead FinishWords(OptionReader* reader) {
  if (reader->error.Length() > 0) return WordRead::kBad;
  if (reader->pendingOption.Length() > 0) {
    return Bad(reader, "option '", reader->pendingOption, "' needs a value");
  }
  const CheckOptions& options = reader->options;
  if (options.eachUser && options.userGiven) {
    return Bad(reader, "option '--user' cannot go with '", "--each-user",
               "', which names each user");
  }
  if (options.eachUser && options.allEntries) {
    return Bad(reader, "option '--all' cannot go with '", "--each-user",
               "', which lists no entries");
  }
  return WordRead::kEnd;
}

OptionReader::~OptionReader() = default;

bool NamesCheckOption(const Text& word) {
  const std::int32_t equals = FindText(1, word, "=");
  OptionReader reader;
  return StartsWith(word, "--") &&
         ReadWord(&reader, equals > 0 ? Substring(word, 1, equals - 1) : word) == WordRead::kOption;
}

const char* HelpText() {
  return "Usage: fendrako-check [OPTION]... [--] [FENDRAKO-OPTIONS]\n"
         "Shows why fendrako would or would not show its box for the command tail\n"
         "FENDRAKO-OPTIONS (such as -Pc:\\mail\\~U -S20 -W15), without showing any box\n"
         "and without writing anything.\n"
         "\n"
         "  --user NAME       the login name to use in place of the caller's\n"
         "  --pmuser VALUE    the PMUSER value to use in place of the environment's\n"
         "  --no-pmuser       use no PMUSER value\n"
         "  --each-user DIR   every subdirectory of DIR that is neither hidden nor system\n"
         "                    is a user: measure each with its name as the login name\n"
         "  --jobs N          --each-user: measure N users at a time (Linux; default 1)\n"
         "  --as-caller       measure with the caller's identity; run as root, the check\n"
         "                    otherwise measures as the account of the login name\n"
         "  --format FORMAT   text (the report), json, tsv, prometheus or nagios\n"
         "  --json            the same as --format=json\n"
         "  --all             list every entry (the report lists the first 50)\n"
         "  --help            show this text\n"
         "  --version         show the version\n"
         "  --                end of these options\n"
         "\n"
         "Exit status: 0 no box would show, 1 a box would show (for any user),\n"
         "2 a directory cannot be listed (for any user), 64 a bad option, 71 out of\n"
         "memory; with --format=nagios 0 OK, 1 WARNING, 2 CRITICAL (at the maximum\n"
         "size), 3 UNKNOWN.\n";
}

namespace {

const char* SkipBlanks(const char* at) {
  while (*at == ' ') ++at;
  return at;
}

// The word at at (no blank there): its bytes up to a blank outside double
// quotes, without the quotes. Returns where it ends.
const char* RawWord(const char* at, Text* word) {
  Text bytes;
  bool quoted = false;
  const char* run = at;  // bytes not yet taken
  for (; *at != '\0' && (quoted || *at != ' '); ++at) {
    if (*at != '"') continue;
    bytes = Concat(bytes, Text(reinterpret_cast<const unsigned char*>(run),
                               static_cast<std::uint32_t>(at - run)));
    run = at + 1;
    quoted = !quoted;
  }
  *word = Concat(bytes, Text(reinterpret_cast<const unsigned char*>(run),
                             static_cast<std::uint32_t>(at - run)));
  return at;
}

// The option words after a refused one, for their --format.
void ReadPastRefusal(OptionReader* reader, const char* at) {
  while (*at != '\0') {
    Text word;
    const char* end = RawWord(at, &word);
    if (ReadWord(reader, word) != WordRead::kBad) return;
    at = SkipBlanks(end);
  }
}

}  // namespace

const char* ReadRawOptions(OptionReader* reader, const char* afterName, WordRead* result) {
  const char* at = SkipBlanks(afterName);
  while (*at != '\0') {
    Text word;
    const char* end = RawWord(at, &word);
    const WordRead read = ReadWord(reader, word);
    if (read == WordRead::kBad) {
      ReadPastRefusal(reader, SkipBlanks(end));
      *result = read;
      return at;
    }
    if (read == WordRead::kTail) {
      *result = FinishWords(reader);
      return at;
    }
    at = SkipBlanks(end);
    if (read == WordRead::kEnd) {
      *result = FinishWords(reader);
      return at;
    }
  }
  *result = FinishWords(reader);
  return at;
}
