#include "run/notice.h"

#include "platform/win32.h"

void ShowNotice(const Text& text, const Text& title) {
  win::Sleep(5);
  const NulTerminated textString(text);
  const NulTerminated titleString(title);
  win::MessageBoxA(nullptr, textString.Get(), titleString.Get(), 0);
}
