// The bytes of a message box as a desktop dialog wants them.
#pragma once

namespace desktop {

// A malloc'd UTF-8 copy of a NUL-terminated ANSI string. Valid UTF-8 (as on
// a UTF-8 locale, and all ASCII) is kept as it is; anything else is read byte
// by byte as Windows-1252. nullptr when memory runs out.
char* Utf8Text(const char* ansi);
// Utf8Text with CR LF line ends made "\n".
char* DialogText(const char* ansi);

}  // namespace desktop
