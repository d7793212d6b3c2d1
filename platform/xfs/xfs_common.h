#pragma once
// XFS device states shared by every service class.
#include "os/types.h"

inline constexpr WORD WFS_STAT_DEVONLINE = 0;
inline constexpr WORD WFS_STAT_DEVOFFLINE = 1;
inline constexpr WORD WFS_STAT_DEVPOWEROFF = 2;
inline constexpr WORD WFS_STAT_DEVNODEVICE = 3;
inline constexpr WORD WFS_STAT_DEVHWERROR = 4;
inline constexpr WORD WFS_STAT_DEVUSERERROR = 5;
inline constexpr WORD WFS_STAT_DEVBUSY = 6;
