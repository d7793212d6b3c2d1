/*
 * Declares plain records and WORD constants for a text terminal: its status, its capabilities, its
 * key lists and the text read from it. Text is held through pointers to narrow and wide strings,
 * and the records do nothing to allocate or free it. As plain structs they can be copied, but both
 * copies then point at the same strings and lists.
 */
#pragma once
// XFS text terminal unit (TTU) records and values. Field order and types follow
// the published standard; take record sizes from sizeof.
#include "os/types.h"
#include "xfs/xfs_common.h"
#include "xfs/xfs_results.h"

inline constexpr int WFS_TTU_LEDS_MAX = 8;

struct WFSTTUSTATUS {
  WORD fwDevice;
  WORD wKeyboard;
  WORD wKeylock;
  // The array has a fixed length, so code that indexes it must stay below WFS_TTU_LEDS_MAX: valid
  // indexes are 0 to 7.
  WORD wLEDs[WFS_TTU_LEDS_MAX];
  WORD wDisplaySizeX;
  WORD wDisplaySizeY;
  char* lpszExtra;
};

struct WFSTTURESOLUTION {
  WORD wSizeX;
  WORD wSizeY;
};

struct WFSTTUCAPS {
  WORD wClass;
  WORD fwType;
  // Points to an array of pointers, not to an array of records, so reaching one size takes two
  // dereferences.
  WFSTTURESOLUTION** lppResolutions;
  WORD wNumOfLEDs;
  BOOL bKeyLock;
  BOOL bDisplayLight;
  BOOL bCursor;
  BOOL bForms;
  WORD fwCharSupport;
  char* lpszExtra;
};

struct WFSTTUKEYDETAIL {
  char* lpszKeys;
  wchar_t* lpwszUNICODEKeys;
  // The zero terminator works because no WFS_TTU_CK_ value below is 0.
  WORD* lpwCommandKeys;  // zero-terminated list
};

struct WFSTTUREADIN {
  char* lpszInput;
  wchar_t* lpszUNICODEInput;
};

inline constexpr WORD WFS_SERVICE_CLASS_TTU = 7;

// Keyboard and lock states use the same numbers 0, 1 and 2, so a value has meaning only together
// with the field it came from.
inline constexpr WORD WFS_TTU_KBDNA = 0;
inline constexpr WORD WFS_TTU_KBDON = 1;
inline constexpr WORD WFS_TTU_KBDOFF = 2;
inline constexpr WORD WFS_TTU_KBDLOCKNA = 0;
inline constexpr WORD WFS_TTU_KBDLOCKON = 1;
inline constexpr WORD WFS_TTU_KBDLOCKOFF = 2;

// Each LED state is a separate bit, so one WORD can hold several of them.
inline constexpr WORD WFS_TTU_LEDOFF = 0x0001;
inline constexpr WORD WFS_TTU_LEDSLOWFLASH = 0x0002;
inline constexpr WORD WFS_TTU_LEDMEDIUMFLASH = 0x0004;
inline constexpr WORD WFS_TTU_LEDQUICKFLASH = 0x0008;
inline constexpr WORD WFS_TTU_LEDCONTINUOUS = 0x0080;

inline constexpr WORD WFS_TTU_CK_ENTER = 1;
inline constexpr WORD WFS_TTU_CK_CANCEL = 2;
inline constexpr WORD WFS_TTU_CK_CLEAR = 3;
inline constexpr WORD WFS_TTU_CK_BACKSPACE = 4;
// The eight FDK codes are consecutive, so key n has code 23 + n: FDK05 is 28.
inline constexpr WORD WFS_TTU_CK_FDK01 = 24;
inline constexpr WORD WFS_TTU_CK_FDK02 = 25;
inline constexpr WORD WFS_TTU_CK_FDK03 = 26;
inline constexpr WORD WFS_TTU_CK_FDK04 = 27;
inline constexpr WORD WFS_TTU_CK_FDK05 = 28;
inline constexpr WORD WFS_TTU_CK_FDK06 = 29;
inline constexpr WORD WFS_TTU_CK_FDK07 = 30;
inline constexpr WORD WFS_TTU_CK_FDK08 = 31;

inline constexpr WORD WFS_TTU_ECHOTEXT = 0;
inline constexpr WORD WFS_TTU_ECHOINVISIBLE = 1;
inline constexpr WORD WFS_TTU_ECHOPASSWORD = 2;

inline constexpr WORD WFS_TTU_TEXTUNDERLINE = 0x0001;
inline constexpr WORD WFS_TTU_TEXTINVERTED = 0x0002;
inline constexpr WORD WFS_TTU_TEXTFLASH = 0x0004;

inline constexpr WORD WFS_TTU_CHARSUPPORT_ASCII = 0x0001;
