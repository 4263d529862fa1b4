/*
 * Turns command-line words into a CheckOptions, one word per ReadWord call, with all state between
 * calls kept in the OptionReader. A word is a flag, the name of an option in kValueOptions, or the
 * value that pendingOption waits for; the table's function checks the value and stores it. A
 * non-empty reader->error marks a refusal, and from then on ReadWord hands its words to
 * ReadAfterRefusal. FinishWords must come after the last word, since defaults and conflicts depend
 * on the options as a whole. ReadRawOptions drives these steps over an unsplit command line, and
 * CheckOptionIn reuses ReadWord to spot option names inside a tail.
 */
#include "check/options.h"

#include "check/reports/output.h"
#include "text/number_text.h"

// An option that takes a value, and what it does with the value.
struct ValueOption {
  // With its leading dashes: it is compared with the whole word up to "=" and quoted in messages.
  const char* name;
  // kOption, or kBad with reader->error set.
  WordRead (*take)(OptionReader* reader, const char* name, const Text& value);
};

namespace {

bool StartsWith(const Text& text, const char* prefix) {
  const Text start(prefix);
  return TextEquals(Substring(text, 1, static_cast<std::int32_t>(start.Length())), start);
}

// A whole number from least to most, in plain decimal digits, into *number;
// false otherwise.
bool WholeNumber(const Text& value, std::uint32_t least, std::uint32_t most,
                 std::uint32_t* number) {
  // The test against most after each digit also keeps n from overflowing: with the largest most
  // passed here, 1000000, n * 10 + 9 stays far below 2^32. For --jobs 99999999999 the loop ends at
  // the third digit, as 999 > 256.
  std::uint32_t n = 0;
  for (std::uint32_t i = 0; i < value.Length(); ++i) {
    const unsigned char digit = value.Bytes()[i];
    if (digit < '0' || digit > '9') return false;
    n = n * 10 + (digit - '0');
    if (n > most) return false;
  }
  // An empty value passes the loop with n at 0, so it needs its own test: where least is 0,
  // "--timeout=" would otherwise mean no limit.
  if (value.Length() == 0 || n < least) return false;
  *number = n;
  return true;
}

// Joins the pieces without adding blanks or quotes, so callers put the quotes into before and
// after. Setting the error is what switches ReadWord to its refused state.
WordRead Bad(OptionReader* reader, const char* before, const Text& option, const Text& after) {
  reader->error =
      Concat(Concat(Concat(before, option), after), " ('fendrako-check --help' lists the options)");
  return WordRead::kBad;
}

// An unknown name leaves the format chosen so far in place, and the refusal is then reported in
// that one.
WordRead TakeFormat(OptionReader* reader, const char*, const Text& value) {
  const ReportFormat* format = FormatNamed(value);
  if (format == nullptr) {
    return Bad(reader, "unknown format '", value, Concat(Concat("' (", FormatNames()), ")"));
  }
  reader->options.format = format;
  return WordRead::kOption;
}

WordRead TakeJobs(OptionReader* reader, const char* name, const Text& value) {
  if (WholeNumber(value, 1, kMostJobs, &reader->options.jobs)) return WordRead::kOption;
  // WholeNumber leaves its target alone on failure, so without this "--jobs 3 --jobs x" would keep
  // the 3.
  reader->options.jobs = 0;
  return Bad(reader, "option '", name,
             Concat("' takes a whole number from 1 to ", IntegerText(kMostJobs)));
}

// A time limit in whole seconds into *seconds, 0 for none.
WordRead TakeSeconds(OptionReader* reader, const char* name, const Text& value,
                     std::uint32_t* seconds) {
  // kUnset lies above kLongestTimeout, so no accepted value can be mistaken for a limit not given.
  if (WholeNumber(value, 0, kLongestTimeout, seconds)) return WordRead::kOption;
  return Bad(reader, "option '", name,
             Concat(Concat("' takes a whole number from 0 to ", IntegerText(kLongestTimeout)),
                    " (seconds, 0 for none)"));
}

WordRead TakeTimeout(OptionReader* reader, const char* name, const Text& value) {
  return TakeSeconds(reader, name, value, &reader->options.timeout);
}

WordRead TakeUserTimeout(OptionReader* reader, const char* name, const Text& value) {
  return TakeSeconds(reader, name, value, &reader->options.userTimeout);
}

WordRead TakeUser(OptionReader* reader, const char*, const Text& value) {
  // Kept apart from the name because --user "" is given too, and counts in the conflict with
  // --each-user.
  reader->options.userGiven = true;
  reader->options.user = value;
  return WordRead::kOption;
}

// Source and value change together here and at --no-pmuser, so the rightmost of the two options
// decides. An empty value still counts as given.
WordRead TakePmuser(OptionReader* reader, const char*, const Text& value) {
  reader->options.pmuserSource = PmuserSource::kGiven;
  reader->options.pmuser = value;
  return WordRead::kOption;
}

WordRead TakeEachUser(OptionReader* reader, const char* name, const Text& value) {
  // Refused before anything is stored, so eachUser being set implies a directory that is not
  // empty.
  if (value.Length() == 0) return Bad(reader, "option '", name, "' needs a directory");
  reader->options.eachUser = true;
  reader->options.eachUserDirectory = value;
  return WordRead::kOption;
}

// A mail option's value, into its field of the options.
template <Text MailOptions::*field>
WordRead TakeMailText(OptionReader* reader, const char*, const Text& value) {
  // The field is a template argument because the table holds plain function pointers, which cannot
  // carry it along. An empty value is stored as it is and counts as not given in
  // FinishMailOptions.
  reader->options.mail.*field = value;
  return WordRead::kOption;
}

// pendingOption points into this table and ReadAfterRefusal compares such pointers, so the entries
// must stay at fixed addresses. "--format" must remain in it: ReadAfterRefusal uses that entry
// without a null test.
const ValueOption kValueOptions[] = {
    {"--user", TakeUser},
    {"--pmuser", TakePmuser},
    {"--each-user", TakeEachUser},
    {"--format", TakeFormat},
    {"--jobs", TakeJobs},
    {"--timeout", TakeTimeout},
    {"--user-timeout", TakeUserTimeout},
    {"--mail-to", TakeMailText<&MailOptions::to>},
    {"--mail-from", TakeMailText<&MailOptions::from>},
    {"--envelope-from", TakeMailText<&MailOptions::envelopeFrom>},
    {"--mail-admin", TakeMailText<&MailOptions::admin>},
    {"--sendmail", TakeMailText<&MailOptions::sendmail>},
    {"--mail-as", TakeMailText<&MailOptions::mailAs>},
};

// The option named name that takes a value; nullptr when none is.
const ValueOption* ValueOptionNamed(const Text& name) {
  // Names must match in full: "--user" does not find --user-timeout, and shortened names find
  // nothing.
  for (const ValueOption& option : kValueOptions) {
    if (TextEquals(name, option.name)) return &option;
  }
  return nullptr;
}

WordRead SetValue(OptionReader* reader, const ValueOption& option, const Text& value) {
  return option.take(reader, option.name, value);
}

// After a refused word: only --format still counts, so that a monitoring run
// reports the refusal in the format it asked for. kBad while option words
// follow, kEnd where they end.
WordRead ReadAfterRefusal(OptionReader* reader, const Text& word) {
  const ValueOption& format = *ValueOptionNamed("--format");
  // SetValue below may refuse a format and overwrite the error, so the first message is put aside.
  const Text error = reader->error;
  WordRead read = WordRead::kBad;
  if (reader->pendingOption == &format) {
    // The word is the value whatever it looks like, so even "--" does not end the options here.
    SetValue(reader, format, word);
  } else if (TextEquals(word, format.name)) {
    reader->pendingOption = &format;
    // Returns at once because the shared ending clears pendingOption, which has just been set for
    // the next word.
    return read;
  } else if (StartsWith(word, "--format=")) {
    // Positions count from 1 and "--format=" has nine characters, so the value starts at 10; -1
    // takes the rest.
    SetValue(reader, format, Substring(word, 10, -1));
  } else if (TextEquals(word, "--") || !StartsWith(word, "--")) {
    read = WordRead::kEnd;
  }
  reader->pendingOption = nullptr;
  reader->error = error;  // the first refusal is the one reported
  return read;
}

// Only the space separates words. A tab is part of its word, so "--json\t-Px" is one unknown
// option.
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
  // Inside quotes a blank is an ordinary byte, and a quote left open takes everything up to the
  // end of the line.
  for (; *at != '\0' && (quoted || *at != ' '); ++at) {
    if (*at != '"') continue;
    // Takes the bytes before the quote and starts a new run after it: --user="John Smith" is
    // joined from "--user=" and "John Smith". A bare "" gives an empty word, though at has moved
    // two bytes.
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
    // The error is already set, so ReadWord answers as ReadAfterRefusal does: kBad means go on,
    // kEnd means the option words are over. What remains of this pass is the format it may have
    // set.
    if (ReadWord(reader, word) != WordRead::kBad) return;
    at = SkipBlanks(end);
  }
}

// The mail options hold together: only with --format=mbox, which needs
// --mail-to and --mail-from; addresses that are addresses; --mail-admin
// with --each-user; an absolute --sendmail.
WordRead FinishMailOptions(OptionReader* reader) {
  // Relies on format and eachUser being final, hence its place at the end of FinishWords. The
  // checks run in order and the first that fails gives the message.
  const CheckOptions& options = reader->options;
  const MailOptions& mail = options.mail;
  const bool mbox = TextEquals(options.format->name, "mbox");
  if (!mbox) {
    const Text given[] = {mail.to,    mail.from,     mail.envelopeFrom,
                          mail.admin, mail.sendmail, mail.mailAs};
    // --send is a flag without a text, so it starts the tally that the lengths continue; an empty
    // value such as "--mail-to=" does not count.
    bool any = mail.send;
    for (const Text& value : given) any = any || value.Length() > 0;
    if (any) return Bad(reader, "the mail options go only with '", "--format=mbox", "'");
    return WordRead::kEnd;
  }
  if (mail.to.Length() == 0) return Bad(reader, "option '", "--format=mbox", "' needs --mail-to");
  if (mail.from.Length() == 0) {
    return Bad(reader, "option '", "--format=mbox", "' needs --mail-from");
  }
  // --mail-to is a template that may hold %u, so it has a check of its own instead of a row in the
  // table below. An empty answer means accepted.
  const Text refused = TemplateRefusal(mail.to);
  if (refused.Length() > 0)
    return Bad(reader, "option '--mail-to' refuses its value: ", refused, "");
  const struct {
    const char* name;
    const Text& value;
  } addresses[] = {{"--mail-from", mail.from},
                   {"--envelope-from", mail.envelopeFrom},
                   {"--mail-admin", mail.admin}};
  for (const auto& address : addresses) {
    // An empty --envelope-from or --mail-admin is one not given.
    if (address.value.Length() == 0) continue;
    const Text why = AddressRefusal(address.value);
    if (why.Length() > 0) {
      return Bad(reader, "option '", address.name, Concat("' takes an address: ", why));
    }
  }
  if (mail.admin.Length() > 0 && !options.eachUser) {
    return Bad(reader, "option '--mail-admin' goes only with '", "--each-user",
               "': the summary is a spool's");
  }
  // The length is tested first, so the first byte is read only where there is one.
  if (mail.sendmail.Length() > 0 && mail.sendmail.Bytes()[0] != '/') {
    return Bad(reader, "option '", "--sendmail", "' takes an absolute path");
  }
  return WordRead::kEnd;
}

}  // namespace

WordRead ReadWord(OptionReader* reader, const Text& word) {
  // Comes before every other case, so a refusal lasts for the reader's lifetime.
  if (reader->error.Length() > 0) return ReadAfterRefusal(reader, word);
  CheckOptions& options = reader->options;
  if (reader->pendingOption != nullptr) {
    const ValueOption& option = *reader->pendingOption;
    // Cleared before the value is judged, so a refused value leaves no option waiting. This case
    // precedes the tests for "--" and for the tail, so a waiting option takes any word: "--jobs
    // -Px" tries -Px as the number.
    reader->pendingOption = nullptr;
    return SetValue(reader, option, word);
  }
  if (TextEquals(word, "--")) return WordRead::kEnd;
  // One dash is not enough: -Px starts the tail, as does a plain word like "help".
  if (!StartsWith(word, "--")) return WordRead::kTail;

  const std::int32_t equals = FindText(1, word, "=");
  // Splits at the first "=", so "--user=a=b" gives the value "a=b".
  const Text option = equals > 0 ? Substring(word, 1, equals - 1) : word;
  if (const ValueOption* valueOption = ValueOptionNamed(option)) {
    // With "=" the value is taken at once, even when empty; "--user=" does not wait for the next
    // word.
    if (equals > 0) return SetValue(reader, *valueOption, Substring(word, equals + 1, -1));
    reader->pendingOption = valueOption;
    return WordRead::kOption;
  }
  // Value options have returned by now, so "--json=1" ends here.
  if (equals > 0) return Bad(reader, "option '", option, "' takes no value");
  if (TextEquals(option, "--help")) {
    options.help = true;
  } else if (TextEquals(option, "--version")) {
    options.version = true;
  } else if (TextEquals(option, "--json")) {
    // Writes the same field as --format, so the rightmost of the two wins.
    options.format = FormatNamed("json");
  } else if (TextEquals(option, "--all")) {
    options.allEntries = true;
  } else if (TextEquals(option, "--as-caller")) {
    options.asCaller = true;
  } else if (TextEquals(option, "--send")) {
    options.mail.send = true;
  } else if (TextEquals(option, "--no-pmuser")) {
    options.pmuserSource = PmuserSource::kNone;
    // Drops the value of an earlier --pmuser.
    options.pmuser = Text();
  } else {
    return Bad(reader, "unknown option '", option, "'");
  }
  return WordRead::kOption;
}

WordRead FinishWords(OptionReader* reader) {
  if (reader->error.Length() > 0) return WordRead::kBad;
  // The words ended right after an option such as "--user" that still needs one.
  if (reader->pendingOption != nullptr) {
    return Bad(reader, "option '", reader->pendingOption->name, "' needs a value");
  }
  CheckOptions& options = reader->options;
  // Waits for the last word because --format may follow --timeout, and precedes the user limit,
  // which is derived from this one.
  if (options.timeout == kUnset) {
    options.timeout = options.format->timeout;
  }
  if (options.userTimeout == kUnset) {
    // For nagios 50 / 2 gives 25. A run limit of 1 halves to 0, which would mean no limit, so it
    // is raised to 1.
    const std::uint32_t half = options.timeout / 2 > 0 ? options.timeout / 2 : 1;
    // A run limit of 1000 has the half 500, so 120 applies; a run limit of 0 gives 120 as well.
    options.userTimeout = options.timeout > 0 && half < kUserTimeout ? half : kUserTimeout;
  }
  // Tested here and not as the words arrive, so the order of the two options does not matter.
  if (options.eachUser && options.userGiven) {
    return Bad(reader, "option '--user' cannot go with '", "--each-user",
               "', which names each user");
  }
  if (options.eachUser && options.allEntries) {
    return Bad(reader, "option '--all' cannot go with '", "--each-user",
               "', which lists no entries");
  }
  return FinishMailOptions(reader);
}

OptionReader::~OptionReader() = default;

namespace {

// Whether word, up to any "=", names one of the check's own options.
bool NamesCheckOption(const Text& word) {
  const std::int32_t equals = FindText(1, word, "=");
  // A fresh reader for each word, so neither a refusal nor a waiting option carries over. Only the
  // name is passed on: "--jobs=4" is asked as "--jobs", which answers kOption by starting to wait,
  // and its value is never judged.
  OptionReader reader;
  return StartsWith(word, "--") &&
         ReadWord(&reader, equals > 0 ? Substring(word, 1, equals - 1) : word) == WordRead::kOption;
}

}  // namespace

Text CheckOptionIn(const Text& tail) {
  std::int32_t start = 1;
  while (start <= static_cast<std::int32_t>(tail.Length())) {
    const std::int32_t blank = FindText(start, tail, " ");
    // Without a further blank, end is one past the last character. In "-Pmail --all" the first
    // word ends at the blank at 7; the second starts at 8 with end 13, so five characters are
    // taken.
    const std::int32_t end = blank > 0 ? blank : static_cast<std::int32_t>(tail.Length()) + 1;
    // Two blanks in a row give an empty word, which names no option.
    Text word = Substring(tail, start, end - start);
    if (NamesCheckOption(word)) return word;
    start = end + 1;
  }
  return Text();
}

// A literal that the caller must not free. It shows % signs as the user types them, so it must not
// serve as a printf format. The defaults in it are written out by hand: 120 has to follow
// kUserTimeout.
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
         "  --user-timeout S  report a user not measured within S seconds as timed out\n"
         "                    and go on with the others (Linux; default 120, 0 for none)\n"
         "  --timeout S       end within S seconds, the users not yet measured reported\n"
         "                    as timed out (Linux; default none, 50 for nagios)\n"
         "  --as-caller       measure with the caller's identity; run as root, the check\n"
         "                    otherwise measures as the account of the login name\n"
         "  --format FORMAT   text (the report), json, tsv, prometheus, nagios or mbox\n"
         "                    (the warnings each due user would be mailed)\n"
         "  --json            the same as --format=json\n"
         "  --all             list every entry (the report lists the first 50)\n"
         "  --mail-to TEMPLATE    mbox: a user's address, %u the login name, %% a %\n"
         "  --mail-from ADDRESS   mbox: the sender, and where bounces go\n"
         "  --envelope-from ADDRESS  mbox: where bounces go instead\n"
         "  --mail-admin ADDRESS  mbox, --each-user: the spool's summary to ADDRESS too\n"
         "  --send            mbox: submit the messages instead of writing them (Linux)\n"
         "  --sendmail PATH   --send: the submission program (default /usr/sbin/sendmail)\n"
         "  --mail-as ACCOUNT --send as root: the account it runs as (needed)\n"
         "  --help            show this text\n"
         "  --version         show the version\n"
         "  --                end of these options\n"
         "\n"
         "Exit status: 0 no box would show, 1 a box would show (for any user),\n"
         "2 a directory cannot be listed or a user was not measured (timed out, its\n"
         "measuring process ended) (for any user), 64 a bad option, 69 --send: no\n"
         "message could be sent, 71 out of memory, 74 the report cannot be written,\n"
         "75 --send: some messages were not sent; with --format=nagios 0 OK, 1 WARNING,\n"
         "2 CRITICAL (at the maximum size), 3 UNKNOWN.\n";
}

const char* ReadRawOptions(OptionReader* reader, const char* afterName, WordRead* result) {
  const char* at = SkipBlanks(afterName);
  while (*at != '\0') {
    Text word;
    const char* end = RawWord(at, &word);
    const WordRead read = ReadWord(reader, word);
    if (read == WordRead::kBad) {
      // Looks only for a later --format. FinishWords is not run on this path, so limits that were
      // not given stay kUnset.
      ReadPastRefusal(reader, SkipBlanks(end));
      *result = read;
      return at;
    }
    if (read == WordRead::kTail) {
      *result = FinishWords(reader);
      // at still points to the word's first raw byte, so quotes and blanks in the tail reach the
      // caller unchanged.
      return at;
    }
    // Skipping before the kEnd test puts the tail past the blanks after "--": "-- --json -Px"
    // leaves "--json -Px".
    at = SkipBlanks(end);
    if (read == WordRead::kEnd) {
      *result = FinishWords(reader);
      return at;
    }
  }
  *result = FinishWords(reader);
  // The line ended among the options, so the tail is the empty string at its end; FinishWords has
  // refused an option still waiting for its value.
  return at;
}
