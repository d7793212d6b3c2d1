// The trace text of a chip command: every byte in hexadecimal, except the
// PIN a VERIFY or CHANGE REFERENCE DATA command carries.
#include <gtest/gtest.h>

#include <vector>

#include "chip_trace.h"

namespace {

struct ChipCase {
  std::vector<BYTE> command;
  const wchar_t* trace;
};

TEST(ChipCommandTrace, ShowsCommandsAndHidesPins) {
  const ChipCase cases[] = {
      // SELECT: shown whole.
      {{0x00, 0xA4, 0x04, 0x00, 0x02, 0x3F, 0x00}, L"00 A4 04 00 02 3F 00 "},
      // VERIFY with a plaintext PIN block: header only, the rest masked.
      {{0x00, 0x20, 0x00, 0x80, 0x08, 0x24, 0x12, 0x34, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
       L"00 20 00 80 08 ** ** ** ** ** ** ** ** "},
      // CHANGE REFERENCE DATA: the same.
      {{0x00, 0x24, 0x00, 0x80, 0x02, 0x12, 0x34}, L"00 24 00 80 02 ** ** "},
      // A VERIFY without data (asks for the tries left) carries no PIN.
      {{0x00, 0x20, 0x00, 0x80}, L"00 20 00 80 "},
      // 0x20 as a data byte of another command is not a PIN command.
      {{0x00, 0xB2, 0x20, 0x0C, 0x01, 0x20}, L"00 B2 20 0C 01 20 "},
  };
  for (const ChipCase& c : cases) {
    EXPECT_EQ(veldrix::ChipCommandForTrace(c.command.data(), c.command.size()), std::wstring(c.trace));
  }
}

}  // namespace
