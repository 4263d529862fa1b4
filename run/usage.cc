/*
 * Builds the usage text anew on each call from a fixed table of lines, so a line added to the
 * table needs no change to the loop.
 */
#include "run/usage.h"

Text UsageText() {
  static const char* const kLines[] = {
      "Warns users if their mailbox is approaching a maximum size",
      "",
      "Usage: FENDRAKO -Ppathname -Smaxsize -Wwarnsize",
      ("pathname: Specify username with ~U for Windows Username or ~E for  PMUSER environment "
       "variable "),
      "maxsize: in Megabytes - maximum size of directory (for display in messagebox)",
      "warnsize: in Megabytes - trigger size of directory (to trigger message box)",
      "",
      "Copyright (C) 2026 the fendrako authors",
      "https://fendrako.example.org/",
  };
  const Text lineEnd = Concat(CharFromCode(13), CharFromCode(10));
  Text text;
  // An empty entry becomes a bare CR LF, and the text itself ends in one.
  for (const char* line : kLines) text = Concat(Concat(text, line), lineEnd);
  return text;
}
