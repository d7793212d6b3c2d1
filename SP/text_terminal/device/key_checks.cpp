// The key checks of the keyboard read.
#include <cstring>

#include "CQLSimulator4TTUDev.h"

LONG CQLSimulator4TTUDev::CheckActiveKeys(const char* text, const char* keyList) {
  if (text == nullptr) return WFS_ERR_TTU_NOACTIVEKEYS;
  LONG result = WFS_SUCCESS;
  bool onlyDigits = true;
  for (const char* key = text; *key != '\0'; ++key) {
    if (*key == ' ') continue;
    if (keyList == nullptr || std::strchr(keyList, *key) == nullptr) {
      result = WFS_ERR_TTU_KEYINVALID;
      break;
    }
    if (*key < '0' || *key > '9') onlyDigits = false;
  }
  // The simulator offers a numeric keyboard when only digits were accepted.
  m_byKeyMode = onlyDigits ? 10 : 12;
  return result;
}

LONG CQLSimulator4TTUDev::CheckCommandKey(WORD key, const WORD* list) {
  if (key == 0) return WFS_SUCCESS;
  if (list == nullptr) return WFS_ERR_TTU_KEYINVALID;
  for (; *list != 0; ++list) {
    if (*list == key) return WFS_SUCCESS;
  }
  return WFS_ERR_TTU_KEYINVALID;
}
