// fendrako-check's own options on any bytes: as one raw command line (the
// Windows program) and as argument words (the Linux one).
#include <cstdint>
#include <cstring>
#include <string>

#include "check/options.h"
#include "check/reports/visible.h"
#include "fuzz/input.h"
#include "tests/text_util.h"

namespace {

// A refusal reaches the terminal as one line without a control character.
void CheckRefusal(const OptionReader& reader) {
  const std::string shown = Str(TerminalText(reader.error));
  FUZZ_CHECK(!shown.empty());
  for (unsigned char byte : shown) FUZZ_CHECK(byte >= 0x20 && byte != 0x7F);
}

// What accepted options always hold.
void CheckAccepted(const CheckOptions& options) {
  FUZZ_CHECK(options.eachUser == (options.eachUserDirectory.Length() > 0));
  FUZZ_CHECK(!(options.eachUser && (options.userGiven || options.allEntries)));
  FUZZ_CHECK(options.userGiven || options.user.Length() == 0);
  FUZZ_CHECK(options.pmuserSource == PmuserSource::kGiven || options.pmuser.Length() == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The raw line: the options end where the tail starts, inside the line.
  const std::string line(reinterpret_cast<const char*>(data),
                         strnlen(reinterpret_cast<const char*>(data), size));
  {
    OptionReader reader;
    WordRead read;
    const char* tail = ReadRawOptions(&reader, line.c_str(), &read);
    FUZZ_CHECK(tail >= line.c_str() && tail <= line.c_str() + line.size());
    FUZZ_CHECK(read == WordRead::kEnd || read == WordRead::kBad);
    if (read == WordRead::kBad) {
      CheckRefusal(reader);
    } else {
      CheckAccepted(reader.options);
      // The tail starts after blanks, at a word that is no option, or
      // behind "--".
      FUZZ_CHECK(tail == line.c_str() || tail[-1] == ' ' || *tail == '\0');
    }
  }

  // The words: the bytes cut at every NUL, read as the Linux program does.
  FuzzInput in{data, size};
  OptionReader reader;
  WordRead read = WordRead::kOption;
  bool refused = false;
  while (in.left > 0) {
    const Text word = TakeText(in);
    read = ReadWord(&reader, word);
    if (read == WordRead::kBad) {
      refused = true;
      continue;  // the words after a refusal are read for --format only
    }
    if (read != WordRead::kOption) break;
  }
  const ReportFormat* format = reader.options.format;
  const WordRead finished = FinishWords(&reader);
  FUZZ_CHECK(!refused || finished == WordRead::kBad);
  FUZZ_CHECK(reader.options.format == format);
  // Whatever was read, the format is a row of the table.
  FUZZ_CHECK(format >= kFormats && format < kFormats + kFormatCount);
  if (finished == WordRead::kBad) {
    CheckRefusal(reader);
  } else {
    FUZZ_CHECK(finished == WordRead::kEnd && reader.error.Length() == 0);
    CheckAccepted(reader.options);
  }
  return 0;
}
