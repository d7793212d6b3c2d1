/*
 * Fills the shared block with one display record at a time, each overwriting the header fields of
 * the one before. Text and clear records use the same fields, so a clear record carries its width
 * in count and leaves the old text bytes in place. Zeroing is split by part, because the key codes
 * need atomic stores while the rest is cleared with memset.
 */
#include "CSimRecordWriter.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <string_view>

#include "os/text.h"
#include "sim_block_layout.h"
#include "sim_input_part.h"

namespace {

SimSharedBlock* Block(void* view) { return static_cast<SimSharedBlock*>(view); }

void PutClearRecord(void* view, std::uint8_t type, LONG x, LONG y, DWORD width, DWORD height) {
  SimSharedBlock* block = Block(view);
  block->recordType = type;
  block->x = x;
  block->y = y;
  block->count = static_cast<std::int32_t>(width);
  block->height = static_cast<std::int32_t>(height);
  block->attributes = 0;
}

}  // namespace

void CSimRecordWriter::PutText(void* view, LONG x, LONG y, DWORD attributes, const wchar_t* text, DWORD count) {
  if (view == nullptr) return;
  std::wstring_view wide = text != nullptr ? std::wstring_view(text) : std::wstring_view();
  // One narrow byte per character: cutting the wide text cuts the narrow one.
  if (wide.size() > kMaxTextBytes) {
    // A text of 1500 characters with count 1500 ends up as 1023 and 1023; a count of 10 stays 10.
    wide = wide.substr(0, kMaxTextBytes);
    count = std::min(count, kMaxTextBytes);
  }
  SimSharedBlock* block = Block(view);
  block->recordType = ttu_sim::kRecordTextType;
  block->x = x;
  block->y = y;
  block->count = static_cast<std::int32_t>(count);
  block->height = 1;
  block->attributes = static_cast<std::int32_t>(attributes);
  os::WideToAnsi(block->text, sizeof(block->text), wide);
}

void CSimRecordWriter::PutClearArea(void* view, LONG x, LONG y, DWORD width, DWORD height) {
  if (view != nullptr) PutClearRecord(view, ttu_sim::kRecordClearArea, x, y, width, height);
}

void CSimRecordWriter::PutClearAll(void* view, DWORD width, DWORD height) {
  if (view != nullptr) PutClearRecord(view, ttu_sim::kRecordClearAll, 0, 0, width, height);
}

void CSimRecordWriter::ZeroBlock(void* view, int part) {
  if (view == nullptr) return;
  if (part == kWholeBlock) std::memset(view, 0, ttu_sim::kDisplayPartBytes);
  if (part == kWholeBlock || part == kInputPart) sim_input::Zero(view);
  // These last bytes start at offset 2073, just where the input part ends, so neither step above
  // reaches them.
  if (part == kWholeBlock) std::memset(Block(view)->unused, 0, sizeof(Block(view)->unused));
}
