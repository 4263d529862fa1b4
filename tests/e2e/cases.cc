#include "tests/e2e/cases.h"

#include <cstdio>
#include <fstream>

#include "tests/expected_usage.h"

namespace e2e {
namespace {

constexpr std::uint64_t kMiB = 1048576;

using expected::kUsageText;
using expected::kUsageTitle;

const char* const kWarningTitle = "Your mail directory needs clearing";

// A mail directory of 16 MiB in two files.
const std::vector<Entry> kSixteenMiB = {
    {"MAIL\\inbox", 10 * kMiB, kFile},
    {"MAIL\\sent", 6 * kMiB, kFile},
};

}  // namespace

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      // The usage box: a tail without any "-".
      {"usage_no_arguments", "fendrako.exe", {}, {}, false, false, kUsageTitle, kUsageText},
      {"usage_word", "fendrako.exe help", {}, {}, false, false, kUsageTitle, kUsageText},
      {"usage_slash_question", "fendrako.exe /?", {}, {}, false, false, kUsageTitle, kUsageText},
      {"usage_blanks_only", "fendrako.exe   ", {}, {}, false, false, kUsageTitle, kUsageText},
      // The name's closing quote is followed directly by the tail.
      {"usage_quoted_name_then_word",
       "\"C:\\a b\\fendrako.exe\"help",
       {},
       {},
       false,
       true,
       kUsageTitle,
       kUsageText},

      // No path: the files directly in the drive's root are measured, and
      // without -W the box always shows.
      {"dash_x_measures_drive_root",
       "fendrako.exe -x",
       {},
       {{"inbox", 3 * kMiB, kFile}, {"MAIL\\sent", 8 * kMiB, kFile}},
       true,
       false,
       kWarningTitle,
       "Your mailbox is limited to   0.0  Mbytes. You have used   3.0 Mbytes!"},

      // The login script's run: ~u is the login name, 16 MiB against -W15.
      {"typical_run",
       "fendrako.exe -Pmail\\~u -S20 -W15",
       {},
       {{"MAIL\\~U\\inbox", 10 * kMiB, kFile},
        {"MAIL\\~U\\sent", 6 * kMiB, kFile},
        {"MAIL\\other", 3 * kMiB, kFile}},
       false,
       false,
       kWarningTitle,
       "Your mailbox is limited to  20.0  Mbytes. You have used  16.0 Mbytes!"},

      // Program names as Windows passes them.
      {"quoted_name_with_blank",
       "\"C:\\Program Files\\fendrako.exe\" -Pmail -S20 -W15",
       {},
       kSixteenMiB,
       false,
       false,
       kWarningTitle,
       "Your mailbox is limited to  20.0  Mbytes. You have used  16.0 Mbytes!"},
      // The tail starts right after the quote, so field 1 is "Pmail ".
      {"quoted_name_directly_followed_by_option",
       "\"C:\\a b\\fendrako.exe\"Pmail -S20 -W15",
       {},
       kSixteenMiB,
       false,
       true,
       kWarningTitle,
       "Your mailbox is limited to  20.0  Mbytes. You have used  16.0 Mbytes!"},
      // The tail starts at the tab, so field 1 is "\tPmail ", no option, and
      // the drive's root is measured. Natively no argument vector gives this
      // line: a program name holding a tab is quoted.
      {"tab_after_name",
       "fendrako.exe\tPmail -S20",
       {},
       kSixteenMiB,
       true,
       true,
       kWarningTitle,
       "Your mailbox is limited to  20.0  Mbytes. You have used   0.0 Mbytes!"},
      // Bytes above 127 belong to the name: the tail starts at " -Pmail", so
      // the "-W99" inside the name's folder is no option.
      {"name_holding_byte_233",
       "\xe9-W99\\fendrako.exe -Pmail -S20",
       {},
       kSixteenMiB,
       false,
       false,
       kWarningTitle,
       "Your mailbox is limited to  20.0  Mbytes. You have used  16.0 Mbytes!"},
      // A leading blank keeps the program's name in the tail: "pmail " is
      // field 1 and names the directory.
      {"leading_blank_keeps_name_in_tail",
       " pmail -S20 -W15",
       {},
       kSixteenMiB,
       false,
       true,
       kWarningTitle,
       "Your mailbox is limited to  20.0  Mbytes. You have used  16.0 Mbytes!"},

      // The -W boundary: equality shows the box; the comparison uses the
      // unrounded used size.
      {"warn_at_exactly_ten",
       "fendrako.exe -Pmail -S20 -W10",
       {},
       {{"MAIL\\inbox", 6 * kMiB, kFile}, {"MAIL\\sent", 4 * kMiB, kFile}},
       false,
       false,
       kWarningTitle,
       "Your mailbox is limited to  20.0  Mbytes. You have used  10.0 Mbytes!"},
      {"warn_one_byte_under_ten",
       "fendrako.exe -Pmail -S20 -W10",
       {},
       {{"MAIL\\inbox", 6 * kMiB, kFile}, {"MAIL\\sent", 4 * kMiB - 1, kFile}},
       false,
       false,
       nullptr,
       nullptr},
      {"warn_one_byte_over_ten",
       "fendrako.exe -Pmail -S20 -W10",
       {},
       {{"MAIL\\inbox", 6 * kMiB, kFile}, {"MAIL\\sent", 4 * kMiB + 1, kFile}},
       false,
       false,
       kWarningTitle,
       "Your mailbox is limited to  20.0  Mbytes. You have used  10.0 Mbytes!"},
      // 10,443,817 bytes are 9.96 MiB, shown as 10.0 but below the warning size.
      {"warn_9_96_below_ten",
       "fendrako.exe -Pmail -S20 -W10",
       {},
       {{"MAIL\\inbox", 10443817, kFile}},
       false,
       false,
       nullptr,
       nullptr},

      // Without -W the warning size is 0: the box shows every time.
      {"no_w_empty_directory",
       "fendrako.exe -Pmail -S20",
       {},
       {{"MAIL", 0, kDirectory}},
       false,
       false,
       kWarningTitle,
       "Your mailbox is limited to  20.0  Mbytes. You have used   0.0 Mbytes!"},
      {"no_w_missing_directory",
       "fendrako.exe -Pnothere -S20",
       {},
       {},
       false,
       false,
       kWarningTitle,
       "Your mailbox is limited to  20.0  Mbytes. You have used   0.0 Mbytes!"},
      {"missing_directory_below_w",
       "fendrako.exe -Pnothere -S20 -W1",
       {},
       {},
       false,
       false,
       nullptr,
       nullptr},

      // ~e is the value of PMUSER, inserted with its own case.
      {"pmuser_placeholder",
       "fendrako.exe -Pmail\\~e -S20 -W1",
       {{"PMUSER", "box7"}},
       {{"MAIL\\box7\\inbox", 2 * kMiB, kFile}, {"MAIL\\other", 5 * kMiB, kFile}},
       false,
       false,
       kWarningTitle,
       "Your mailbox is limited to  20.0  Mbytes. You have used   2.0 Mbytes!"},
      // Quotes and blanks at the path's ends go, the blank inside stays, a
      // trailing backslash goes; option letters in either case.
      {"quoted_path_with_blank",
       "fendrako.exe -P\"my mail\\~e\\\" -s 20.5 -w 18",
       {{"PMUSER", "JS01"}},
       {{"MY MAIL\\JS01\\inbox", 18 * kMiB, kFile}, {"MY MAIL\\other", 1 * kMiB, kFile}},
       false,
       false,
       kWarningTitle,
       "Your mailbox is limited to  20.5  Mbytes. You have used  18.0 Mbytes!"},
      {"rightmost_option_wins",
       "fendrako.exe -Pnothere -Pmail -S1 -S20 -W99 -W16",
       {},
       kSixteenMiB,
       false,
       false,
       kWarningTitle,
       "Your mailbox is limited to  20.0  Mbytes. You have used  16.0 Mbytes!"},
      // The path ends at its "-"; "store" is an -S whose value reads as 0.
      {"path_holding_dash",
       "fendrako.exe -Pmail-store -W1",
       {},
       {{"MAIL\\inbox", 1 * kMiB, kFile}, {"MAIL-STORE\\inbox", 7 * kMiB, kFile}},
       false,
       false,
       kWarningTitle,
       "Your mailbox is limited to   0.0  Mbytes. You have used   1.0 Mbytes!"},

      // What counts: files directly in the directory that are neither hidden
      // nor system, whatever else they are.
      {"hidden_and_system_files_not_counted",
       "fendrako.exe -Pmail -S20",
       {},
       {{"MAIL\\c.dat", 3 * kMiB, kFile},
        {"MAIL\\.d.dat", 2 * kMiB, kHidden},
        {"MAIL\\e.dat", 4 * kMiB, kSystem}},
       false,
       false,
       kWarningTitle,
       "Your mailbox is limited to  20.0  Mbytes. You have used   3.0 Mbytes!"},
      {"attributes_hidden_and_system_not_counted",
       "fendrako.exe -Pmail -S20",
       {},
       {{"MAIL\\c.dat", 3 * kMiB, kFile},
        {"MAIL\\d.dat", 2 * kMiB, kHidden},
        {"MAIL\\e.dat", 4 * kMiB, kSystem},
        {"MAIL\\f.dat", 8 * kMiB, kHidden | kSystem}},
       false,
       true,
       kWarningTitle,
       "Your mailbox is limited to  20.0  Mbytes. You have used   3.0 Mbytes!"},
      {"subdirectory_not_counted",
       "fendrako.exe -Pmail -S20",
       {},
       {{"MAIL\\e.dat", 1 * kMiB, kFile}, {"MAIL\\f\\g.dat", 9 * kMiB, kFile}},
       false,
       false,
       kWarningTitle,
       "Your mailbox is limited to  20.0  Mbytes. You have used   1.0 Mbytes!"},
      {"read_only_counts_held_open_adds_nothing",
       "fendrako.exe -Pmail -S20",
       {},
       {{"MAIL\\h.dat", 2 * kMiB, kReadOnly}, {"MAIL\\i.dat", 1 * kMiB, kHeldOpen}},
       false,
       false,
       kWarningTitle,
       "Your mailbox is limited to  20.0  Mbytes. You have used   2.0 Mbytes!"},
      {"file_of_five_gib",
       "fendrako.exe -Pmail -S20",
       {},
       {{"MAIL\\g.dat", 5368709120, kFile}},
       false,
       false,
       kWarningTitle,
       "Your mailbox is limited to  20.0  Mbytes. You have used 5120.0 Mbytes!"},
      // 4,294,967,295 + 4,294,967,296 bytes: both high parts count.
      {"files_either_side_of_four_gib",
       "fendrako.exe -Pmail -S20",
       {},
       {{"MAIL\\below", 4294967295, kFile}, {"MAIL\\at", 4294967296, kFile}},
       false,
       false,
       kWarningTitle,
       "Your mailbox is limited to  20.0  Mbytes. You have used 8192.0 Mbytes!"},
  };
  return cases;
}

// The command line with every byte that is not printable ASCII as \xNN, so
// that test logs stay plain text.
void PrintTo(const Case& c, std::ostream* out) {
  static const char kHex[] = "0123456789abcdef";
  *out << c.name << " [";
  for (const char* p = c.commandLine; *p != '\0'; ++p) {
    const unsigned char byte = static_cast<unsigned char>(*p);
    if (byte >= 0x20 && byte < 0x7f) {
      *out << *p;
    } else {
      *out << "\\x" << kHex[byte >> 4] << kHex[byte & 0xf];
    }
  }
  *out << "]";
}

std::string TerminalForm(const std::string& title, const std::string& text) {
  std::string out = title + "\n";
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  if (out.back() != '\n') out += '\n';
  return out;
}

std::string WithoutUsedFigure(const std::string& text) {
  const std::string before = "You have used ";
  const std::size_t start = text.find(before);
  if (start == std::string::npos) return text;
  const std::size_t figure = start + before.size();
  const std::size_t end = text.find(" Mbytes!", figure);
  if (end == std::string::npos) return text;
  return text.substr(0, figure) + "#" + text.substr(end);
}

std::string WithLoginName(const std::string& path, const std::string& loginName) {
  std::string out;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path.compare(i, 2, "~U") == 0) {
      out += loginName;
      ++i;
    } else {
      out += path[i];
    }
  }
  return out;
}

std::string JsonString(const std::string& text) {
  static const char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (const char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      out += "\\u00";
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    } else {
      out += c;
    }
  }
  return out + "\"";
}

namespace {

std::string ResultPath(const std::string& directory, const Case& c, const char* suffix) {
  return directory + "/" + c.name + suffix;
}

}  // namespace

void ForgetCheckResult(const std::string& directory, const Case& c) {
  // A result that is not there is as good as one removed.
  (void)std::remove(ResultPath(directory, c, ".json").c_str());
  (void)std::remove(ResultPath(directory, c, ".expected.json").c_str());
}

void KeepCheckResult(const std::string& directory, const Case& c, const std::string& out,
                     int exitStatus, const std::string& err) {
  std::ofstream(ResultPath(directory, c, ".json"), std::ios::binary) << out;
  std::ofstream expected(ResultPath(directory, c, ".expected.json"), std::ios::binary);
  expected << "{\"case\":" << JsonString(c.name)
           << ",\"title\":" << (c.boxTitle != nullptr ? JsonString(c.boxTitle) : "null")
           << ",\"text\":" << (c.boxText != nullptr ? JsonString(c.boxText) : "null")
           << ",\"driveRoot\":" << (c.measuresDriveRoot ? "true" : "false")
           << ",\"exit\":" << exitStatus << ",\"stderr\":" << JsonString(err) << "}\n";
}

}  // namespace e2e
