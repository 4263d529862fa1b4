// The usage box as the user must see it, byte for byte: the unit test of the
// text and both end-to-end suites compare against this one copy.
#pragma once

namespace expected {

inline const char* const kUsageTitle = "FENDRAKO.EXE";
inline const char* const kUsageText =
    "Warns users if their mailbox is approaching a maximum size\r\n"
    "\r\n"
    "Usage: FENDRAKO -Ppathname -Smaxsize -Wwarnsize\r\n"
    "pathname: Specify username with ~U for Windows Username or ~E for  PMUSER environment "
    "variable \r\n"
    "maxsize: in Megabytes - maximum size of directory (for display in messagebox)\r\n"
    "warnsize: in Megabytes - trigger size of directory (to trigger message box)\r\n"
    "\r\n"
    "Copyright (C) 2026 the fendrako authors\r\n"
    "https://fendrako.example.org/\r\n";

}  // namespace expected
