/*
 * Names the result values as signed constants. Zero is success and every error listed is negative,
 * so the sign alone separates the two.
 */
#pragma once
// XFS result codes (32-bit signed).
#include "os/types.h"

using HRESULT_XFS = LONG;

inline constexpr LONG WFS_SUCCESS = 0;
inline constexpr LONG WFS_ERR_CANCELED = -4;
inline constexpr LONG WFS_ERR_DEV_NOT_READY = -13;
inline constexpr LONG WFS_ERR_HARDWARE_ERROR = -14;
inline constexpr LONG WFS_ERR_INTERNAL_ERROR = -15;
inline constexpr LONG WFS_ERR_TIMEOUT = -48;
inline constexpr LONG WFS_ERR_UNSUPP_COMMAND = -50;
inline constexpr LONG WFS_ERR_INVALID_DATA = -52;
inline constexpr LONG WFS_ERR_SOFTWARE_ERROR = -53;
inline constexpr LONG WFS_ERR_CONNECTION_LOST = -54;

// Class-specific errors are grouped by service class number times 100: the card reader is class 2,
// hence -201 to -215, and the text terminal is class 7, hence the -7xx values below.
inline constexpr LONG WFS_ERR_IDC_NOMEDIA = -201;
inline constexpr LONG WFS_ERR_IDC_INVALIDDATA = -204;
inline constexpr LONG WFS_ERR_IDC_INVALIDMEDIA = -205;
inline constexpr LONG WFS_ERR_IDC_PROTOCOLNOTSUPP = -211;
inline constexpr LONG WFS_ERR_IDC_CHIPPOWERNOTSUPP = -215;

inline constexpr LONG WFS_ERR_TTU_INVALIDLED = -707;
inline constexpr LONG WFS_ERR_TTU_KEYCANCELED = -708;
inline constexpr LONG WFS_ERR_TTU_RESNOTSUPP = -710;
inline constexpr LONG WFS_ERR_TTU_KEYINVALID = -712;
inline constexpr LONG WFS_ERR_TTU_NOACTIVEKEYS = -714;
