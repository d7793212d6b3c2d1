#pragma once
// The card reader maker's library for the DR300 dip reader, as this system
// calls it: its records and its 25 functions, exported by name with C
// linkage. Every function returns a RETURN_VALUE. Records are little-endian
// with natural alignment; their sizes and offsets are fixed by the library and
// checked below.
//
// Threads: the library may be called from any thread; callers serialise the
// calls for one device id. Every call blocks until the reader has answered (or
// the library gave up). Buffers passed in stay owned by the caller.
#include <cstddef>
#include <cstdint>

#include "os/types.h"

// Result of every library function.
struct RETURN_VALUE {
  DWORD dwApiRetValue;           // library result code, below
  DWORD dwInternalFuncRetValue;  // secondary value (meaningful with result 11)
};

// Library result codes (dwApiRetValue).
enum : DWORD {
  DR300_SUCCESS = 0,
  DR300_DEVICE_NOT_CONNECTED_ERROR = 1,
  DR300_INITIALIZE_COMMAND_NOT_COMPLETE_ERROR = 2,
  DR300_USER_INITIALIZE_COMMAND_NOT_COMPLETE_ERROR = 4,
  DR300_TOO_BIG_SIZE_DATA_ERROR = 5,
  DR300_UNAVAILABLE_COMMAND_IN_SUPERVISOR_MODE_ERROR = 6,
  DR300_CANNOT_SEND_COMMAND_ERROR = 8,
  DR300_NEGATIVE_REPLY_RECEIVED = 9,
  DR300_INTERNAL_ERROR = 10,
  DR300_INTERNAL_FUNCTION_ERROR = 11,
  DR300_SHUTTER_NOT_CLOSE_ERROR = 13,
  DR300_SHUTTER_NOT_OPEN_ERROR = 14,
  DR300_INTERNAL_EXCEPTION_ERROR = 15,
  DR300_UPCA_PARAMETER_ERROR = 16,   // UPCA functions: invalid parameter code
  DR300_UPCA_DATA_EXIST_ERROR = 32,  // UPCA functions: data given to a call that takes none
};

// Parameters of the initialise and LED commands (passed by value).
struct SET_PARAM {
  DWORD uiMode;
  DWORD dwLEDColor;
  BOOL fShowReadResult;
  DWORD dwInterval;
};

// Kind of reply the reader gave. Stored as 32 bits; values outside the list
// can occur and must be handled as "undefined".
enum RESULT_TYPE : DWORD {
  NullReply = 0,
  PositiveReply = 1,
  NegativeReply = 2,
  StatusReply = 3,
  UnsolicitedMessage = 4,
  IncorrectCRC = 5,
  IncorrectBCC = 6,
  ReplyReceiveFailure = 7,
};

inline constexpr std::size_t kReplyDataCapacity = 1024;

struct REPLY_DATA {
  DWORD uiSize;                          // valid bytes in bDataBody
  BYTE bDataBody[kReplyDataCapacity];
};

struct REPLY_MESSAGE {
  DWORD uiCommandCode;    // cm
  DWORD uiParameterCode;  // pm
  // Positive reply: the two status characters (card position, card data
  // status); negative reply: the two error characters. Each pair is packed so
  // that "%02x" renders the two characters ("71" for position '7', data '1').
  DWORD uiStatusCode;
  REPLY_DATA Data;
};

// The reader's reply to one command; callers zero it before each call.
struct REPLY {
  WORD wDeviceId;
  RESULT_TYPE resultType;
  REPLY_MESSAGE message;
};

// The library's communication parameters.
struct CRD_PARAMETER {
  DWORD uiReplyForCommandSendingTimeout;
  DWORD uiReplyForCommandExecutionTimeout;
  DWORD uiMaxCommandRetry;
  BOOL fCommandMessageCheck;
  BOOL fReplyMessageCheck;
  DWORD uiMaxReplyRequire;
  DWORD uiCharacterTimeout;
  DWORD uiDelayTimeForReaction;
  BOOL fCrdModeCheck;
};

// One track of the magnetic data record.
inline constexpr std::size_t kMagTrackCapacity = 128;

struct MAG_TRACK {
  DWORD dwTrackStatus;                   // 0 when the track was read
  BYTE bTrackData[kMagTrackCapacity];
  DWORD dwTrackLength;                   // bytes of track data
};

// The captured magnetic tracks, filled by GetMagData. The caller sets
// dwTrackSelect to 0xFFFFFFFF (all tracks).
struct MAG_DATA {
  DWORD dwTrackSelect;
  MAG_TRACK track[3];
};

// The library information record filled by GetDllInformation. The version
// text is a zero-terminated wide text of at most 127 characters.
inline constexpr std::size_t kDllVersionChars = 128;

struct DLL_INFORMATION {
  DWORD dwInfoSize;        // sizeof(DLL_INFORMATION)
  char szFileName[260];    // the library's file name, ANSI
  BYTE bReserved[824];
  wchar_t szVersion[kDllVersionChars];
};

static_assert(sizeof(RETURN_VALUE) == 8);
static_assert(sizeof(SET_PARAM) == 16);
static_assert(sizeof(RESULT_TYPE) == 4);
static_assert(sizeof(REPLY_MESSAGE) == 1040);
static_assert(sizeof(REPLY) == 1048);
static_assert(offsetof(REPLY, resultType) == 4);
static_assert(offsetof(REPLY, message) == 8);
static_assert(offsetof(REPLY, message.uiCommandCode) == 8);
static_assert(offsetof(REPLY, message.uiParameterCode) == 12);
static_assert(offsetof(REPLY, message.uiStatusCode) == 16);
static_assert(offsetof(REPLY, message.Data.uiSize) == 20);
static_assert(offsetof(REPLY, message.Data.bDataBody) == 24);
static_assert(sizeof(CRD_PARAMETER) == 36);
static_assert(offsetof(CRD_PARAMETER, fCrdModeCheck) == 32);
static_assert(sizeof(MAG_TRACK) == 136);
static_assert(sizeof(MAG_DATA) == 412);
static_assert(offsetof(MAG_DATA, track) == 4);
static_assert(sizeof(wchar_t) == 4, "the information record assumes 4-byte wide characters");
static_assert(offsetof(DLL_INFORMATION, szVersion) == 1088);
static_assert(sizeof(DLL_INFORMATION) == 1600);

extern "C" {

// UPCA functions take: device id, parameter code (an ASCII character), data
// size, data bytes (may be null when the size is 0), reply.
RETURN_VALUE CRWInitialize(WORD wDeviceId, SET_PARAM param, REPLY* reply);
RETURN_VALUE ICCardEject(WORD wDeviceId, REPLY* reply);
RETURN_VALUE ICCardTransmit(WORD wDeviceId, WORD wSendLength, const BYTE* sendData,
                            WORD wReceiveCapacity, WORD* receiveLength, BYTE* receiveData,
                            REPLY* reply);
RETURN_VALUE ICCardActivate(WORD wDeviceId, WORD wParameterCode, WORD* atrLength, BYTE* atr,
                            REPLY* reply);
RETURN_VALUE ICCardDeactivate(WORD wDeviceId, REPLY* reply);
RETURN_VALUE CRWHardwareReset(WORD wDeviceId, REPLY* reply);
RETURN_VALUE CRWLEDControl(WORD wDeviceId, SET_PARAM param, REPLY* reply);
RETURN_VALUE WaitCommandCancel(WORD wDeviceId);
RETURN_VALUE GetDllInformation(BOOL fShowMessageBox, DLL_INFORMATION* info);
RETURN_VALUE ConnectDevice(const wchar_t* szCommDevice, LONG* lpParameter, WORD* deviceId);
RETURN_VALUE DisconnectDevice(WORD wDeviceId);
RETURN_VALUE DisconnectAllDevices();
RETURN_VALUE UPCAStatus(WORD wDeviceId, WORD wParameterCode, WORD wDataSize, const BYTE* data,
                        REPLY* reply);
RETURN_VALUE UPCARevision(WORD wDeviceId, WORD wParameterCode, WORD wDataSize, const BYTE* data,
                          REPLY* reply);
RETURN_VALUE UPCAOpenShutter(WORD wDeviceId, WORD wParameterCode, WORD wDataSize,
                             const BYTE* data, REPLY* reply);
RETURN_VALUE UPCAIccWarmReset(WORD wDeviceId, WORD wParameterCode, WORD wDataSize,
                              const BYTE* data, REPLY* reply);
RETURN_VALUE ICCardSwallow(WORD wDeviceId, REPLY* reply);
RETURN_VALUE SetErrorParameter(WORD wDeviceId, DWORD dwParameter);
RETURN_VALUE InquireCrdParameter(WORD wDeviceId, CRD_PARAMETER* param);
RETURN_VALUE SetCrdParameter(WORD wDeviceId, CRD_PARAMETER param);
RETURN_VALUE UPCAInitialize(WORD wDeviceId, WORD wParameterCode, WORD wDataSize,
                            const BYTE* data, REPLY* reply);
RETURN_VALUE CRWDownload(WORD wDeviceId, const wchar_t* firmwarePath, REPLY* reply);
RETURN_VALUE GetMagData(WORD wDeviceId, MAG_DATA* data, REPLY* reply);
RETURN_VALUE UPCAReadLatchMotion(WORD wDeviceId, WORD wParameterCode, WORD wDataSize,
                                 const BYTE* data, REPLY* reply);
RETURN_VALUE UPCASetLatchMotion(WORD wDeviceId, WORD wParameterCode, WORD wDataSize,
                                const BYTE* data, REPLY* reply);

}  // extern "C"

// Function pointer types for run-time binding, one per export.
namespace dr300 {
using CRWInitializeFn = RETURN_VALUE (*)(WORD, SET_PARAM, REPLY*);
using DeviceReplyFn = RETURN_VALUE (*)(WORD, REPLY*);  // ICCardEject, ICCardDeactivate, ...
using ICCardTransmitFn = RETURN_VALUE (*)(WORD, WORD, const BYTE*, WORD, WORD*, BYTE*, REPLY*);
using ICCardActivateFn = RETURN_VALUE (*)(WORD, WORD, WORD*, BYTE*, REPLY*);
using CRWLEDControlFn = RETURN_VALUE (*)(WORD, SET_PARAM, REPLY*);
using DeviceFn = RETURN_VALUE (*)(WORD);  // WaitCommandCancel, DisconnectDevice
using GetDllInformationFn = RETURN_VALUE (*)(BOOL, DLL_INFORMATION*);
using ConnectDeviceFn = RETURN_VALUE (*)(const wchar_t*, LONG*, WORD*);
using NoArgFn = RETURN_VALUE (*)();  // DisconnectAllDevices
using UpcaFn = RETURN_VALUE (*)(WORD, WORD, WORD, const BYTE*, REPLY*);
using SetErrorParameterFn = RETURN_VALUE (*)(WORD, DWORD);
using InquireCrdParameterFn = RETURN_VALUE (*)(WORD, CRD_PARAMETER*);
using SetCrdParameterFn = RETURN_VALUE (*)(WORD, CRD_PARAMETER);
using CRWDownloadFn = RETURN_VALUE (*)(WORD, const wchar_t*, REPLY*);
using GetMagDataFn = RETURN_VALUE (*)(WORD, MAG_DATA*, REPLY*);
}  // namespace dr300
