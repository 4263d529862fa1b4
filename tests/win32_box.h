// Reading a program's boxes back from their windows, for the test programs
// that start fendrako.exe in wine and check what the user would see.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace win32_box {

// A window's text: the title of a top-level window, the contents of a control.
inline std::string WindowText(HWND window) {
  const int length = GetWindowTextLengthA(window);
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  text.resize(static_cast<std::size_t>(GetWindowTextA(window, text.data(), length + 1)));
  return text;
}

inline std::string ClassName(HWND window) {
  char name[256] = {};
  GetClassNameA(window, name, sizeof name);
  return name;
}

// A top-level window of the program, as read back before it was answered.
struct Box {
  std::string windowClass;
  std::string title;
  std::string text;  // of the message control
  bool owned = false;
  int buttons = 0;  // visible buttons
  int buttonId = 0;
  std::string buttonText;
  bool icon = false;  // an icon control that holds an icon
};

// For ReadBox: counts a visible button, notes an icon that is set.
inline BOOL CALLBACK NoteControl(HWND child, LPARAM parameter) {
  Box& box = *reinterpret_cast<Box*>(parameter);
  const std::string name = ClassName(child);
  if (name == "Button" && IsWindowVisible(child)) {
    ++box.buttons;
    box.buttonId = GetDlgCtrlID(child);
    box.buttonText = WindowText(child);
  }
  const LONG style = GetWindowLongA(child, GWL_STYLE);
  if (name == "Static" && (style & SS_TYPEMASK) == SS_ICON) {
    DWORD_PTR icon = 0;
    SendMessageTimeoutA(child, STM_GETICON, 0, 0, SMTO_ABORTIFHUNG, 1000, &icon);
    box.icon = box.icon || icon != 0;
  }
  return TRUE;
}

inline Box ReadBox(HWND window) {
  Box box;
  box.windowClass = ClassName(window);
  box.title = WindowText(window);
  box.owned = GetWindow(window, GW_OWNER) != nullptr;
  const HWND message = GetDlgItem(window, 0xFFFF);
  if (message != nullptr) box.text = WindowText(message);
  EnumChildWindows(window, NoteControl, reinterpret_cast<LPARAM>(&box));
  return box;
}

// For VisibleWindowsOf: which process, and what it found so far.
struct ProcessWindows {
  DWORD processId;
  std::vector<HWND> windows;
};

inline BOOL CALLBACK NoteWindow(HWND window, LPARAM parameter) {
  ProcessWindows& search = *reinterpret_cast<ProcessWindows*>(parameter);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner == search.processId && IsWindowVisible(window)) search.windows.push_back(window);
  return TRUE;
}

// The visible top-level windows of the process, in the order EnumWindows lists them.
inline std::vector<HWND> VisibleWindowsOf(DWORD processId) {
  ProcessWindows search{processId, {}};
  EnumWindows(NoteWindow, reinterpret_cast<LPARAM>(&search));
  return search.windows;
}

}  // namespace win32_box
