// `atmctl root init` step: the simulated board. Creates the board's register
// block (board type 12) and its sensor and function key state with the
// defaults: safe door closed, switches off, no pending keys.
#include <filesystem>

#include "board/board_registers.h"
#include "board/board_state.h"
#include "os/device_root.h"
#include "root_init.h"

namespace atmctl {
namespace {

constexpr int kDeliveredBoardType = 12;

std::string InstallBoard(const RootInitContext& context) {
  std::error_code ec;
  if (context.force || !std::filesystem::exists(os::RootPath("phys/41500000.bin"), ec)) {
    if (!board_files::WriteBoardType(kDeliveredBoardType)) return "cannot write the board register block";
  }
  if (context.force || !std::filesystem::exists(os::RootPath("devices/board.json"), ec)) {
    const bool written = board_files::UpdateBoardState([](board_files::BoardState& state) {
      state = board_files::BoardState{};
    });
    if (!written) return "cannot write devices/board.json";
  }
  return {};
}

const RootInitRegistration kBoard{RootInitStep{30, "board", InstallBoard}};

}  // namespace
}  // namespace atmctl
