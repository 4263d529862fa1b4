#include "platform/dialog-gtk.h"

#include <dlfcn.h>

#include <cstdlib>

#include "text/utf8.h"

namespace desktop {
namespace {

// The few GTK 3 entry points the dialog needs, declared here so that no GTK
// header is needed to build. Widgets are opaque, gboolean and the enums are int.
struct Gtk {
  int (*initCheck)(int* argc, char*** argv);
  void* (*messageDialogNew)(void* parent, int flags, int type, int buttons, const char* format,
                            ...);
  void (*windowSetTitle)(void* window, const char* title);
  void (*windowSetPosition)(void* window, int position);
  void (*windowSetSkipTaskbarHint)(void* window, int skip);
  int (*dialogRun)(void* dialog);
  void (*widgetDestroy)(void* widget);
  int (*eventsPending)();
  int (*mainIteration)();
};

// Values from the GTK 3 ABI.
constexpr int kDialogModal = 1;     // GTK_DIALOG_MODAL
constexpr int kMessageOther = 4;    // GTK_MESSAGE_OTHER: no icon
constexpr int kButtonsOk = 1;       // GTK_BUTTONS_OK
constexpr int kPositionCenter = 1;  // GTK_WIN_POS_CENTER, where a box without owner goes

// The entry point name of library into function; false when it has none.
template <typename Function>
bool Find(void* library, const char* name, Function*& function) {
  function = reinterpret_cast<Function*>(dlsym(library, name));
  return function != nullptr;
}

// Loads GTK 3 and finds its entry points. It is never unloaded: GTK cannot be.
bool LoadGtk(Gtk& gtk) {
  void* library = dlopen("libgtk-3.so.0", RTLD_NOW | RTLD_LOCAL);
  return library != nullptr && Find(library, "gtk_init_check", gtk.initCheck) &&
         Find(library, "gtk_message_dialog_new", gtk.messageDialogNew) &&
         Find(library, "gtk_window_set_title", gtk.windowSetTitle) &&
         Find(library, "gtk_window_set_position", gtk.windowSetPosition) &&
         Find(library, "gtk_window_set_skip_taskbar_hint", gtk.windowSetSkipTaskbarHint) &&
         Find(library, "gtk_dialog_run", gtk.dialogRun) &&
         Find(library, "gtk_widget_destroy", gtk.widgetDestroy) &&
         Find(library, "gtk_events_pending", gtk.eventsPending) &&
         Find(library, "gtk_main_iteration", gtk.mainIteration);
}

bool IsSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

// Without a session bus, GTK's accessibility bridge would have D-Bus start
// one (dbus-launch --autolaunch), leaving a daemon behind and files under
// the home directory; with no bus there is no assistive technology to reach.
void KeepAccessibilityOffWithoutSessionBus() {
  if (!IsSet("DBUS_SESSION_BUS_ADDRESS")) setenv("NO_AT_BRIDGE", "1", 1);
}

}  // namespace

bool ShowDialog(const char* text, const char* title) {
  // Checked before loading anything: without a display GTK would only cost time.
  if (!IsSet("DISPLAY") && !IsSet("WAYLAND_DISPLAY")) return false;
  KeepAccessibilityOffWithoutSessionBus();
  Gtk gtk;
  if (!LoadGtk(gtk) || !gtk.initCheck(nullptr, nullptr)) return false;

  const NulTerminated dialogText(Utf8Lines(text));
  const NulTerminated dialogTitle(Utf8Lines(title));
  // The text goes through "%s": it may hold a '%' and is no format.
  void* dialog = gtk.messageDialogNew(nullptr, kDialogModal, kMessageOther, kButtonsOk, "%s",
                                      dialogText.Get());
  if (dialog != nullptr) {
    gtk.windowSetTitle(dialog, dialogTitle.Get());
    gtk.windowSetPosition(dialog, kPositionCenter);
    // Message dialogs keep off the taskbar by default; a box without owner
    // has a taskbar button there, so that it cannot get lost behind windows.
    gtk.windowSetSkipTaskbarHint(dialog, 0);
    gtk.dialogRun(dialog);  // until OK, Escape or the window is closed
    gtk.widgetDestroy(dialog);
    // Lets the window go from the screen before the program goes on.
    while (gtk.eventsPending()) gtk.mainIteration();
  }
  return dialog != nullptr;
}

}  // namespace desktop
