#pragma once
// The protocol between the text terminal service and the terminal simulator
// program: the window messages in both directions and the layout of the
// named shared block through which display records and key codes travel.
//
// The service writes a record into the display part and then sends the
// matching message; the simulator stores each key in the input part and then
// posts a key message to the service window it was given. All numbers in the
// block are little-endian.
#include <cstddef>
#include <cstdint>

namespace ttu_sim {

inline constexpr const char* kSharedBlockName = "SharedMemoryOfVexboxul";
inline constexpr std::size_t kSharedBlockSize = 2076;

// Display part (service writes, simulator reads).
inline constexpr std::size_t kRecordType = 0;        // 1 byte, RecordType
inline constexpr std::size_t kRecordX = 4;           // int32 column (clear all: 0)
inline constexpr std::size_t kRecordY = 8;           // int32 row (clear all: 0)
inline constexpr std::size_t kRecordCount = 12;      // text: characters; clear: width
inline constexpr std::size_t kRecordHeight = 16;     // text: 1; clear: height
inline constexpr std::size_t kRecordAttributes = 20; // text: attribute bits; clear: 0
inline constexpr std::size_t kRecordText = 24;       // narrow text, NUL-terminated
inline constexpr std::size_t kRecordTextBytes = 1024;
inline constexpr std::size_t kDisplayPartBytes = 1048;

enum RecordType : std::uint8_t { kRecordTextType = 1, kRecordClearArea = 2, kRecordClearAll = 3 };

// Text attribute bits of a text record.
inline constexpr std::uint8_t kAttributeUnderline = 0x01;
inline constexpr std::uint8_t kAttributeInverted = 0x02;
inline constexpr std::uint8_t kAttributeFlash = 0x04;

// Input part (simulator writes; the service reads and trims it). The
// simulator stores a key's code at offset 1049 + n before it raises the count
// n (the raise has release order: whoever loads the count with acquire order
// sees the code), and it posts the key's message only after the raise, so a
// service that is told of a key and then loads the count sees that key. The
// service takes the codes in order and lowers the count only with a
// compare-and-swap, so a key stored meanwhile is never lost. The simulator
// raises the count with a compare-and-swap too and stores the code again
// when the service lowered it in between.
inline constexpr std::size_t kInputCount = 1048;  // 1 byte: number of keys n
inline constexpr std::size_t kInputKeys = 1049;   // the newest key is at 1048 + n
inline constexpr std::size_t kInputPartBytes = 1025;
// The count is one byte, so the input part holds at most this many keys.
inline constexpr std::size_t kInputCapacity = 255;

// Key codes of the command keys; a printable key stands for itself.
inline constexpr std::uint8_t kKeyCancel = 20;
inline constexpr std::uint8_t kKeyClear = 21;
inline constexpr std::uint8_t kKeyEnter = 22;

// Printable keys of the terminal keyboard: 32 to 91, 93, 94, 97 to 126.
constexpr bool IsPrintableKey(unsigned code) {
  return (code >= 32 && code <= 91) || code == 93 || code == 94 || (code >= 97 && code <= 126);
}

// Key modes and echo kinds of WM_SIM_READ_START.
inline constexpr std::uint32_t kKeyModeNumeric = 10;
inline constexpr std::uint32_t kKeyModeAny = 12;
inline constexpr std::uint32_t kEchoInvisible = 13;
inline constexpr std::uint32_t kEchoText = 14;
inline constexpr std::uint32_t kEchoFlashing = 15;

// Operator switch positions (wParam of WM_SP_OPERATOR_SWITCH).
inline constexpr std::uint64_t kSwitchSupervisor = 0x10;
inline constexpr std::uint64_t kSwitchInService = 0x11;

}  // namespace ttu_sim

// Service to simulator (and WM_SIM_READ_START/STOP also to the PIN pad window).
inline constexpr std::uint32_t WM_SIM_SP_HANDLE = 0x464;        // wParam: service window
inline constexpr std::uint32_t WM_SIM_RESOLUTION = 0x465;       // wParam columns, lParam rows
inline constexpr std::uint32_t WM_SIM_WRITE = 0x466;            // show the text record
inline constexpr std::uint32_t WM_SIM_CLEAR_AREA = 0x467;       // clear the record's area
inline constexpr std::uint32_t WM_SIM_CLEAR_ALL = 0x468;        // clear the screen
inline constexpr std::uint32_t WM_SIM_BEEP = 0x469;             // wParam: beep setting + 4
inline constexpr std::uint32_t WM_SIM_SET_LED = 0x46A;          // wParam LED 1-8, lParam 1 on / 0 off
inline constexpr std::uint32_t WM_SIM_CLOSE = 0x46B;            // the service closes
inline constexpr std::uint32_t WM_SIM_READ_START = 0x52C;       // wParam key mode, lParam echo kind
inline constexpr std::uint32_t WM_SIM_READ_STOP = 0x52D;        // the read ended
inline constexpr std::uint32_t WM_SIM_FLASH_READ_CLEAR = 0x52E;  // a flashing read's field was cleared

// Simulator to the service window. wParam of the key messages is the key code.
inline constexpr std::uint32_t WM_SP_OPERATOR_SWITCH = 0x4C8;   // wParam kSwitchSupervisor / kSwitchInService
inline constexpr std::uint32_t WM_SP_NUMBER_PRESS = 0x4CB;      // a digit key
inline constexpr std::uint32_t WM_SP_KEY_PRESS = 0x4CC;         // another printable key
inline constexpr std::uint32_t WM_SP_ENTER_PRESS = 0x4CD;       // Enter (handled as WM_SP_KEY_PRESS)
inline constexpr std::uint32_t WM_SP_COMMAND_PRESS = 0x4CE;     // Cancel or Clear (handled as WM_SP_KEY_PRESS)
inline constexpr std::uint32_t WM_SP_SIMULATOR_CLOSED = 0x4D0;  // the user closed the simulator
