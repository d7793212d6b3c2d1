/*
 * Declares plain records and WORD constants for a card reader: its status, its capabilities and a
 * block of chip data. The records have no constructors or destructors, so copying one copies its
 * pointers and not the text or bytes behind them. Some constants are plain numbers to compare for
 * equality, others are single bits to combine with OR, and the two kinds must not be mixed up.
 */
#pragma once
// XFS card reader (IDC) records and values. Field order and types follow the
// published standard; take record sizes from sizeof.
#include "os/types.h"
#include "xfs/xfs_common.h"
#include "xfs/xfs_results.h"

struct WFSIDCSTATUS {
  WORD fwDevice;
  WORD fwMedia;
  WORD fwRetainBin;
  WORD fwSecurity;
  USHORT usCards;
  WORD fwChipPower;
  char* lpszExtra;
};

struct WFSIDCCAPS {
  WORD wClass;
  WORD fwType;
  BOOL bCompound;
  WORD fwReadTracks;
  WORD fwWriteTracks;
  WORD fwChipProtocols;
  USHORT usCards;
  WORD fwSecType;
  WORD fwPowerOnOption;
  WORD fwPowerOffOption;
  BOOL bFluxSensorProgrammable;
  BOOL bReadWriteAccessFollowingEject;
  WORD fwWriteMode;
  WORD fwChipPower;
  char* lpszExtra;
};

// A counted buffer: chip data is binary and may contain zero bytes, so its end comes from
// ulChipDataLength and not from a terminator.
struct WFSIDCCHIPIO {
  WORD wChipProtocol;
  ULONG ulChipDataLength;
  BYTE* lpbChipData;
};

inline constexpr WORD WFS_SERVICE_CLASS_IDC = 2;

// Aliases of the shared device states, so a change in xfs_common.h carries over to the card
// reader.
inline constexpr WORD WFS_IDC_DEVONLINE = WFS_STAT_DEVONLINE;
inline constexpr WORD WFS_IDC_DEVOFFLINE = WFS_STAT_DEVOFFLINE;
inline constexpr WORD WFS_IDC_DEVPOWEROFF = WFS_STAT_DEVPOWEROFF;
inline constexpr WORD WFS_IDC_DEVNODEVICE = WFS_STAT_DEVNODEVICE;
inline constexpr WORD WFS_IDC_DEVHWERROR = WFS_STAT_DEVHWERROR;
inline constexpr WORD WFS_IDC_DEVUSERERROR = WFS_STAT_DEVUSERERROR;
inline constexpr WORD WFS_IDC_DEVBUSY = WFS_STAT_DEVBUSY;

// Numbering starts at 1, so a zero-filled status record matches none of these media states.
inline constexpr WORD WFS_IDC_MEDIAPRESENT = 1;
inline constexpr WORD WFS_IDC_MEDIANOTPRESENT = 2;
inline constexpr WORD WFS_IDC_MEDIAJAMMED = 3;
inline constexpr WORD WFS_IDC_MEDIANOTSUPP = 4;
inline constexpr WORD WFS_IDC_MEDIAUNKNOWN = 5;
inline constexpr WORD WFS_IDC_MEDIAENTERING = 6;
inline constexpr WORD WFS_IDC_MEDIALATCHED = 7;

// Unlike the media states, these start at 0, so a zero-filled record reads as chip online.
inline constexpr WORD WFS_IDC_CHIPONLINE = 0;
inline constexpr WORD WFS_IDC_CHIPPOWEREDOFF = 1;
inline constexpr WORD WFS_IDC_CHIPBUSY = 2;
inline constexpr WORD WFS_IDC_CHIPNODEVICE = 3;
inline constexpr WORD WFS_IDC_CHIPHWERROR = 4;
inline constexpr WORD WFS_IDC_CHIPNOCARD = 5;
inline constexpr WORD WFS_IDC_CHIPNOTSUPP = 6;
inline constexpr WORD WFS_IDC_CHIPUNKNOWN = 7;

inline constexpr WORD WFS_IDC_RETAINNOTSUPP = 2;
inline constexpr WORD WFS_IDC_SECNOTSUPP = 1;
inline constexpr WORD WFS_IDC_SECNOTREADY = 2;
inline constexpr WORD WFS_IDC_SECOPEN = 3;
inline constexpr WORD WFS_IDC_TYPEDIP = 3;

// Single bits that can be combined: tracks 1 and 2 plus chip give 0x0001 | 0x0002 | 0x0008 =
// 0x000B.
inline constexpr WORD WFS_IDC_TRACK1 = 0x0001;
inline constexpr WORD WFS_IDC_TRACK2 = 0x0002;
inline constexpr WORD WFS_IDC_TRACK3 = 0x0004;
inline constexpr WORD WFS_IDC_CHIP = 0x0008;

inline constexpr WORD WFS_IDC_CHIPT0 = 0x0001;
inline constexpr WORD WFS_IDC_CHIPT1 = 0x0002;

inline constexpr WORD WFS_IDC_CHIPPOWERCOLD = 0x0002;
inline constexpr WORD WFS_IDC_CHIPPOWERWARM = 0x0004;
inline constexpr WORD WFS_IDC_CHIPPOWEROFF = 0x0008;

inline constexpr WORD WFS_IDC_DATAOK = 0;
inline constexpr WORD WFS_IDC_DATAMISSING = 1;
inline constexpr WORD WFS_IDC_DATAINVALID = 2;
inline constexpr WORD WFS_IDC_DATATOOLONG = 3;
