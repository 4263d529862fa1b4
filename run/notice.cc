#include "run/notice.h"

#include "platform/win32.h"
#include "run/decision.h"

void ShowNotice(const Text& text, const Text& title) {
  win::Sleep(5);
  const NulTerminated textString(text);
  const NulTerminated titleString(title);
  win::MessageBoxA(nullptr, textString.Get(), titleString.Get(), 0);
}

// Here rather than beside Decide: fendrako-check decides without a box, and
// so links neither this file nor the box's system calls.
void ShowDecision(const Decision& decision) {
  if (decision.boxDue) ShowNotice(decision.boxText, decision.boxTitle);
}
