// The board services library as the simulated board offers it: the 22
// exported functions over the NVRAM area files, the event log and the board
// state file of the device root.
//
// Test builds leave single functions out by defining PX7100_OMIT_<Name>, to
// show how callers cope with a library that lacks them.
#include "PX7100DLL.h"
#include "board_state.h"
#include "event_log.h"
#include "nvram_mappings.h"

namespace {

using board_files::AreaKind;
using board_files::BoardState;

// Takes a pointer to member, so one function serves all four switches. A state that cannot be read
// gives false, the same answer as a switch that is off.
bool ReadFlag(bool BoardState::*flag) {
  BoardState state;
  return board_files::ReadBoardState(state) && state.*flag;
}

// The update's result is dropped, so callers are not told when the flag could not be cleared.
void ClearFlag(bool BoardState::*flag) {
  board_files::UpdateBoardState([flag](BoardState& state) { state.*flag = false; });
}

// Reports whether the state file can be used; a missing file counts as readable because it stands
// for the defaults.
BOOL StateReadable() {
  BoardState state;
  return board_files::ReadBoardState(state) ? 1 : 0;
}

}  // namespace

extern "C" {

#ifndef PX7100_OMIT_NvramCopyMemory
// A null pointer or a zero length does nothing. The data has been passed to msync by the time this
// returns if the destination lies in a mapped area.
void NvramCopyMemory(void* destination, const void* source, DWORD length) {
  board_files::CopyIntoNvram(destination, source, length);
}
#endif

#ifndef PX7100_OMIT_NvramSetMemory
void NvramSetMemory(void* destination, int value, DWORD length) { board_files::FillNvram(destination, value, length); }
#endif

#ifndef PX7100_OMIT_SIUInit
// Opens nothing that lasts: each later call reads the state file afresh, so this only tells
// whether that would work now.
BOOL SIUInit() { return StateReadable(); }
#endif

#ifndef PX7100_OMIT_SIUDeInit
// Nothing is held between calls, so there is nothing to release.
BOOL SIUDeInit() { return 1; }
#endif

#ifndef PX7100_OMIT_IsSafeDoorOpen
// 0 means closed or unreadable; SIUInit can tell the two apart.
BOOL IsSafeDoorOpen() { return ReadFlag(&BoardState::safeDoorOpen) ? 1 : 0; }
#endif

#ifndef PX7100_OMIT_IsADASwitchOn
BOOL IsADASwitchOn() { return ReadFlag(&BoardState::adaSwitchOn) ? 1 : 0; }
#endif

#ifndef PX7100_OMIT_IsOperatorSwitchOn
BOOL IsOperatorSwitchOn() { return ReadFlag(&BoardState::operatorSwitchOn) ? 1 : 0; }
#endif

#ifndef PX7100_OMIT_IsShutdownSwitchOn
BOOL IsShutdownSwitchOn() { return ReadFlag(&BoardState::shutdownSwitchOn) ? 1 : 0; }
#endif

#ifndef PX7100_OMIT_ClearOperatorSwitch
// Changes only this flag; the rest of the state is read and written back under the same lock.
void ClearOperatorSwitch() { ClearFlag(&BoardState::operatorSwitchOn); }
#endif

#ifndef PX7100_OMIT_ClearShutdownSwitch
void ClearShutdownSwitch() { ClearFlag(&BoardState::shutdownSwitchOn); }
#endif

#ifndef PX7100_OMIT_SetGuideLight
void SetGuideLight(BYTE light, BYTE state) {
  // Both bytes are captured by value. Setting a light again replaces its entry, and state 0 is
  // stored as an entry too, not removed.
  board_files::UpdateBoardState([=](BoardState& board) { board.guideLights[light] = state; });
}
#endif

#ifndef PX7100_OMIT_FDKInit
BOOL FDKInit() { return StateReadable(); }
#endif

#ifndef PX7100_OMIT_FDKDeInit
BOOL FDKDeInit() { return 1; }
#endif

#ifndef PX7100_OMIT_GetFunctionKeyCode
// Takes the oldest pending key. 0 is returned when no key is waiting and also when the state file
// cannot be read.
BYTE GetFunctionKeyCode() {
  int code = 0;
  // Reading and removing the key happen in one locked update, so two callers cannot both take the
  // same key press.
  board_files::UpdateBoardState([&code](BoardState& state) {
    if (state.functionKeys.empty()) return;
    code = state.functionKeys.front();
    state.functionKeys.pop_front();
  });
  return static_cast<BYTE>(code);
}
#endif

#ifndef PX7100_OMIT_ClearFunctionKeyBuffer
void ClearFunctionKeyBuffer() {
  board_files::UpdateBoardState([](BoardState& state) { state.functionKeys.clear(); });
}
#endif

#ifndef PX7100_OMIT_GetSystemAddr
// The size is only checked against the area size and does not limit the mapping: a request for 100
// bytes still maps all 4096.
void* GetSystemAddr(int area, int size) {
  if (size <= 0 || static_cast<std::size_t>(size) > board_files::kNvramAreaSize) return nullptr;
  return board_files::MapNvramArea(AreaKind::System, area);
}
#endif

#ifndef PX7100_OMIT_FreeSystemAddr
// Accepts only addresses from GetSystemAddr; a journal or log address returns 0 and stays mapped.
BOOL FreeSystemAddr(void* address) { return board_files::UnmapNvramArea(address, AreaKind::System) ? 1 : 0; }
#endif

#ifndef PX7100_OMIT_GetJNLAddr
void* GetJNLAddr(int area) { return board_files::MapNvramArea(AreaKind::Journal, area); }
#endif

#ifndef PX7100_OMIT_FreeJNLAddr
BOOL FreeJNLAddr(void* address) { return board_files::UnmapNvramArea(address, AreaKind::Journal) ? 1 : 0; }
#endif

#ifndef PX7100_OMIT_WriteLogNVRAM
// Appends to the event log ring, which is a separate file from the log areas that GetLOGAddr maps.
// The third argument is ignored.
int WriteLogNVRAM(const BYTE* record, int length, int /*reserved*/) {
  return board_files::AppendEventRecord(record, length);
}
#endif

#ifndef PX7100_OMIT_GetLOGAddr
// Each successful call makes a new mapping, even for the same area, and each needs its own
// FreeLOGAddr.
void* GetLOGAddr(int area) { return board_files::MapNvramArea(AreaKind::Log, area); }
#endif

#ifndef PX7100_OMIT_FreeLOGAddr
BOOL FreeLOGAddr(void* address) { return board_files::UnmapNvramArea(address, AreaKind::Log) ? 1 : 0; }
#endif

}  // extern "C"
