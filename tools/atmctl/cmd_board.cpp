// atmctl board: the simulated board's safe door, switches, guide lights,
// function keys and board type, as the board services library reports them.
#include <iostream>

#include "machine_control/board_actions.h"
#include "board/board_registers.h"
#include "board/board_state.h"
#include "command.h"
#include "number_args.h"
#include "subcommand.h"

namespace atmctl {
namespace {

// Turns the board subcommands into reads and writes of state kept in files, so nothing is carried
// in memory from one run to the next. RunBoard passes its arguments to RunSubcommand, whose table
// picks the handler; a handler's args begin after the subcommand word. Handlers check their
// arguments before they touch the state, and end with a usage error, a failure or kExitOk. Door
// and key changes go through machine_control, which answers with a problem text, while the board
// type is read and written directly through board_files.
constexpr const char* kBoardHelp =
    "usage: atmctl board status\n"
    "       atmctl board door open|closed\n"
    "       atmctl board fkey CODE\n"
    "       atmctl board type N\n\n"
    "status  prints the safe door, the switches, the guide lights, the pending\n"
    "        function key codes (oldest first) and the board type.\n"
    "door    opens or closes the safe door.\n"
    "fkey    queues a function key press with its code (0..255), as if the key\n"
    "        beside the screen was pressed.\n"
    "type    sets the board type in the board's register block (0..255).\n\n"
    "The state lives in devices/board.json and phys/41500000.bin of the device root.\n\n"
    "Examples:\n"
    "  atmctl board door open\n"
    "  atmctl board fkey 27\n"
    "  atmctl board type 12\n"
    "  atmctl board status\n";

const char* OnOff(bool on) { return on ? "on" : "off"; }

int RunStatus(const Args& args) {
  if (!args.empty()) return UsageError("board status: takes no arguments");
  board_files::BoardState state;
  // This check comes before the first output, so an invalid state file gives only the failure
  // message and no half-printed status.
  if (!board_files::ReadBoardState(state)) return Failure("board status: devices/board.json is not a valid board state");
  std::cout << "safe door: " << (state.safeDoorOpen ? "open" : "closed") << "\n"
            << "ADA switch: " << OnOff(state.adaSwitchOn) << "\n"
            << "operator switch: " << OnOff(state.operatorSwitchOn) << "\n"
            << "shutdown switch: " << OnOff(state.shutdownSwitchOn) << "\n"
            << "guide lights:";
  if (state.guideLights.empty()) std::cout << " none";
  for (const auto& [light, value] : state.guideLights) std::cout << " " << light << "=" << value;
  std::cout << "\npending function keys:";
  if (state.functionKeys.empty()) std::cout << " none";
  for (int code : state.functionKeys) std::cout << " " << code;
  int type = 0;
  std::cout << "\nboard type: ";
  // The type comes from the register block and not from BoardState, so it is read separately. When
  // that read fails the line says so and the command still succeeds, because the rest of the
  // status is valid.
  if (board_files::ReadBoardType(type)) {
    std::cout << type << "\n";
  } else {
    std::cout << "no register block\n";
  }
  return kExitOk;
}

int RunDoor(const Args& args) {
  if (args.size() != 1 || (args[0] != "open" && args[0] != "closed")) {
    return UsageError("board door: expected open or closed");
  }
  // The argument check above leaves just two words, so comparing with "open" is enough to mean
  // closed otherwise. An empty problem text means success.
  if (const std::string problem = machine_control::SetSafeDoor(args[0] == "open"); !problem.empty()) {
    return Failure("board door: " + problem);
  }
  std::cout << "safe door " << args[0] << "\n";
  return kExitOk;
}

int RunFkey(const Args& args) {
  std::int64_t code = 0;
  if (args.size() != 1 || !ParseNumberArg(args[0], 0, 255, code)) {
    return UsageError("board fkey: expected one key CODE between 0 and 255");
  }
  // The range check makes this narrowing lossless: 27 stays 27, while 256 has already ended in a
  // usage error with nothing queued.
  const int value = static_cast<int>(code);
  if (const std::string problem = machine_control::PressBoardKey(value); !problem.empty()) {
    return Failure("board fkey: " + problem);
  }
  std::cout << "function key " << value << " queued\n";
  return kExitOk;
}

int RunType(const Args& args) {
  std::int64_t type = 0;
  if (args.size() != 1 || !ParseNumberArg(args[0], 0, 255, type)) {
    return UsageError("board type: expected one board type N between 0 and 255");
  }
  // WriteBoardType reports success as a bool, unlike the machine_control actions, so the failure
  // text has to be written here.
  if (!board_files::WriteBoardType(static_cast<int>(type))) return Failure("board type: cannot write phys/41500000.bin");
  std::cout << "board type " << type << "\n";
  return kExitOk;
}

int RunBoard(const Args& args) {
  return RunSubcommand("board", args,
                       {{"status", RunStatus}, {"door", RunDoor}, {"fkey", RunFkey}, {"type", RunType}});
}

const AtmctlCommand kBoard{CommandGroup{"board", "the simulated board: safe door, function keys, board type",
                                        kBoardHelp, RunBoard}};

}  // namespace
}  // namespace atmctl
