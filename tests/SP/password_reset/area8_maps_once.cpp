// A test-only board library whose NVRAM system area 8 cannot be mapped a
// second time in one process (the first mapping and every later one work),
// as a board that runs short of mappings would behave.
#include <atomic>

#include "PX7100DLL.h"
#include "nvram_mappings.h"

extern "C" void* GetSystemAddr(int area, int size) {
  static std::atomic<int> area8Mappings{0};
  if (size <= 0 || static_cast<std::size_t>(size) > board_files::kNvramAreaSize) return nullptr;
  if (area == 8 && ++area8Mappings == 2) return nullptr;
  return board_files::MapNvramArea(board_files::AreaKind::System, area);
}
