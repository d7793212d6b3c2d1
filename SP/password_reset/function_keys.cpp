#include "function_keys.h"

#include <string>

#include "PX7100DLL.h"
#include "reset_globals.h"

namespace {

constexpr DWORD kKeyPollMs = 50;

struct KeyCode {
  BYTE code;
  std::wstring_view name;
};

// The board numbers the keys down the left side 16..19 and up the right side
// 24..27.
constexpr KeyCode kKeyCodes[] = {
    {16, L"F1"}, {17, L"F3"}, {18, L"F5"}, {19, L"F7"},
    {24, L"F8"}, {25, L"F6"}, {26, L"F4"}, {27, L"F2"},
};

}  // namespace

std::wstring_view KeyEventName(BYTE code) {
  for (const auto& key : kKeyCodes) {
    if (key.code == code) return key.name;
  }
  return {};
}

DWORD FunctionKeyThread() {
  ClearFunctionKeyBuffer();
  while (g_bKeyThreadRun.load()) {
    if (WaitOnEvent(kKeyPollMs)) continue;
    std::wstring_view name = KeyEventName(GetFunctionKeyCode());
    if (!name.empty()) g_Vistra.SetKeyEvent(std::wstring(name));
  }
  return 0;
}
