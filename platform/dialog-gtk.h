// The desktop form of the POSIX backend's message box: a GTK 3 dialog,
// loaded at run time only when a box is due, so the program neither links
// to GTK nor needs it installed.
#pragma once

namespace desktop {

// A modal dialog with title, text, one OK button and no icon; returns true
// once the user has pressed OK or closed it. Returns false, having shown
// nothing, when no display is set or GTK 3 cannot be loaded or started.
bool ShowDialog(const char* text, const char* title);

}  // namespace desktop
