// CountFields, ExtractField and the field cursor on any text, any delimiter
// of one to three bytes and any index.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/input.h"
#include "tests/text_util.h"
#include "text/fields.h"

namespace {

// Non-overlapping occurrences, leftmost first, counted without the code under test.
std::int64_t Occurrences(const std::string& text, const std::string& delimiter) {
  std::int64_t count = 0;
  for (std::size_t at = text.find(delimiter); at != std::string::npos;
       at = text.find(delimiter, at + delimiter.size())) {
    ++count;
  }
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput in{data, size};
  std::string delimiterBytes;
  for (int n = 1 + TakeByte(in) % 3; n > 0; --n)
    delimiterBytes.push_back(static_cast<char>(TakeByte(in)));
  const Text delimiter = Txt(delimiterBytes);
  const std::int32_t index = TakeInteger(in, static_cast<std::int64_t>(in.left));
  const Text text = TakeRest(in);
  const std::string bytes = Str(text);

  const std::int32_t count = CountFields(text, delimiter);
  FUZZ_CHECK(count == Occurrences(bytes, delimiterBytes) + 1);

  std::vector<std::string> fields;
  FieldCursor cursor(text, delimiter);
  for (Text field; cursor.Next(&field);) fields.push_back(Str(field));
  FUZZ_CHECK(static_cast<std::int64_t>(fields.size()) == count);

  // The fields joined by the delimiter give the text back, and none holds it.
  std::string joined;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) joined += delimiterBytes;
    joined += fields[i];
    FUZZ_CHECK(fields[i].find(delimiterBytes) == std::string::npos);
  }
  FUZZ_CHECK(joined == bytes);

  // ExtractField agrees with the walk: every field while that stays cheap,
  // otherwise the first, the last and the one the input asks for.
  std::vector<std::int32_t> indexes = {1, count, count / 2 + 1};
  if (count <= 64) {
    for (std::int32_t i = 1; i <= count; ++i) indexes.push_back(i);
  }
  for (const std::int32_t i : indexes)
    FUZZ_CHECK(Str(ExtractField(text, delimiter, i)) == fields[i - 1]);
  for (const std::int32_t i : indexes) {
    FUZZ_CHECK(Str(ExtractField(text, delimiter, -i)) == fields[count - i]);
  }

  std::int64_t wanted = index;
  if (wanted < 0) wanted += std::int64_t{count} + 1;
  const std::string expected = wanted >= 1 && wanted <= count ? fields[wanted - 1] : std::string();
  FUZZ_CHECK(Str(ExtractField(text, delimiter, index)) == expected);

  for (const std::int64_t outside :
       {std::int64_t{0}, std::int64_t{count} + 1, -std::int64_t{count} - 1, std::int64_t{INT32_MAX},
        std::int64_t{INT32_MIN}}) {
    if (outside >= INT32_MIN && outside <= INT32_MAX) {
      FUZZ_CHECK(ExtractField(text, delimiter, static_cast<std::int32_t>(outside)).Length() == 0);
    }
  }
  return 0;
}
