#pragma once
// Command codes (cm), parameter codes (pm) and error codes of the simulated
// dip reader. They are this stand-in's own; the service only passes and
// compares them.
//
//   Function             cm           pm
//   CRWInitialize        0x30 '0'     the initialise mode ('2')
//   CRWHardwareReset     0x30 '0'     0x39 '9'
//   UPCAInitialize       0x30 '0'     as given
//   UPCAStatus           0x31 '1'     as given: '0' status, '9' extended status
//   UPCAOpenShutter      0x33 '3'     as given ('0' unlatches)
//   CRWLEDControl        0x35 '5'     the LED colour character
//   GetMagData           0x36 '6'     0x30 '0'
//   UPCARevision         0x41 'A'     as given ('1' firmware version)
//   UPCAReadLatchMotion  0x40 '@'     as given ('D')
//   UPCASetLatchMotion   0x40 '@'     as given ('D')
//   CRWDownload          0x44 'D'     0x30 '0'
//   ICCardActivate       0x49 'I'     as given ('0')
//   ICCardDeactivate     0x49 'I'     0x31 '1'
//   ICCardEject          0x49 'I'     0x32 '2'
//   ICCardTransmit       0x49 'I'     0x33 '3'
//   ICCardSwallow        0x49 'I'     0x34 '4'
//   UPCAIccWarmReset     0x49 'I'     as given ('8')
//
// Error codes in negative replies (result 9, status = the two characters):
//   "04"  chip command data invalid (an APDU shorter than 4 bytes)
//   "10"  command out of sequence (a chip command while the chip is off)
//   "61"  the chip does not answer (no ATR)
//   "62"  no card inside for a chip command
//
// Positive replies carry the card position and card data status characters.
// Extended status (UPCAStatus pm '9') data: position, data status, latch
// motion character, LED colour character.
#include "os/types.h"

namespace reader_sim {

inline constexpr DWORD kCmInitialize = 0x30;
inline constexpr DWORD kCmStatus = 0x31;
inline constexpr DWORD kCmOpenShutter = 0x33;
inline constexpr DWORD kCmLed = 0x35;
inline constexpr DWORD kCmMagData = 0x36;
inline constexpr DWORD kCmLatchMotion = 0x40;
inline constexpr DWORD kCmRevision = 0x41;
inline constexpr DWORD kCmDownload = 0x44;
inline constexpr DWORD kCmChip = 0x49;

inline constexpr DWORD kPmHardwareReset = 0x39;
inline constexpr DWORD kPmDeactivate = 0x31;
inline constexpr DWORD kPmEject = 0x32;
inline constexpr DWORD kPmTransmit = 0x33;
inline constexpr DWORD kPmSwallow = 0x34;
inline constexpr DWORD kPmMagData = 0x30;
inline constexpr DWORD kPmDownload = 0x30;

inline constexpr const char* kErrInvalidChipData = "04";
inline constexpr const char* kErrSequence = "10";
inline constexpr const char* kErrChipMute = "61";
inline constexpr const char* kErrNoCard = "62";

// ConnectDevice failure codes.
inline constexpr DWORD kConnectUnknownPort = 0x10;  // the reader is not on that port
inline constexpr DWORD kConnectNoAnswer = 0x20;     // the reader is unplugged

// DisconnectDevice result for an id that is not connected.
inline constexpr DWORD kDisconnectUnknownId = 16;

}  // namespace reader_sim
