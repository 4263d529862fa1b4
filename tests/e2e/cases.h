// The end-to-end cases: a command line, its environment and a small mail
// directory, and the box the program must show for them. The native suite
// and the Windows suite both run this one table against the real program.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace e2e {

// How a fixture entry is made, beyond its name and size.
enum EntryFlag : unsigned {
  kFile = 0,
  kDirectory = 1,
  // Windows: the hidden attribute. Native: hidden means the name begins with
  // ".", so such an entry needs a dot name to run natively.
  kHidden = 2,
  // Windows: the system attribute. Native: a FIFO stands in its place.
  kSystem = 4,
  // Windows: the read-only attribute. Native: mode 0444.
  kReadOnly = 8,
  // Held open by the test while the program runs, without sharing (native:
  // under an exclusive flock).
  kHeldOpen = 16,
};

struct Entry {
  const char* path;    // relative to the program's current directory, "\" between
                       // components; "~U" stands for the login name
  std::uint64_t size;  // bytes, made sparse; unused for directories and FIFOs
  unsigned flags;      // EntryFlag values
};

struct Variable {
  const char* name;
  const char* value;
};

struct Case {
  const char* name;         // a test name: letters, digits and "_"
  const char* commandLine;  // exact, as Windows hands it over: the program's name, then the tail
  std::vector<Variable> environment;  // added to the program's environment; PMUSER is absent
                                      // unless it is listed here
  std::vector<Entry> fixture;         // made in the program's current directory; parents of
                                      // an entry are made as directories first
  // The command line names no path, so the root folder of the current drive
  // is measured. The Windows suite runs every case with the current directory
  // at the root of a drive of its own; natively the root is "/", whose
  // content is unknown, so there the used figure is not compared.
  bool measuresDriveRoot;
  bool windowsOnly;      // the command line or an entry has no native form
  const char* boxTitle;  // nullptr when no box is due
  const char* boxText;   // the message text, CR LF line ends
};

// Names the case in test reports.
void PrintTo(const Case& c, std::ostream* out);

// Every case, in the order the suites run them.
const std::vector<Case>& Cases();

// The box as the native program writes it: the title, a line end, the text
// with every CR LF turned into a line end, and a line end after the text
// unless it already ends with one.
std::string TerminalForm(const std::string& title, const std::string& text);

// The text with the used figure of a warning box (what stands between
// "You have used " and " Mbytes!") replaced by "#"; other texts unchanged.
std::string WithoutUsedFigure(const std::string& text);

// path with every "~U" replaced by loginName.
std::string WithLoginName(const std::string& path, const std::string& loginName);

// text as a JSON string.
std::string JsonString(const std::string& text);

// Keeps what fendrako-check said for case c, for tests/e2e/check_equality.py
// to hold against the box the case calls for: the check's standard output
// (its JSON report) as DIR/NAME.json, and as DIR/NAME.expected.json the
// box, whether the drive root was measured, the check's exit status and
// its standard error. Removes both files first, so a case that no longer
// runs leaves nothing stale behind.
void ForgetCheckResult(const std::string& directory, const Case& c);
void KeepCheckResult(const std::string& directory, const Case& c, const std::string& out,
                     int exitStatus, const std::string& err);

}  // namespace e2e
