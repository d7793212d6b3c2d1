#pragma once
// The board library's mapped NVRAM areas: each mapping is an area file mapped
// shared, so what one process writes is in the file for every other process
// and survives the process.
//
// Thread-safe: the table of mappings is guarded by a lock.
#include <cstddef>

#include "nvram_files.h"

namespace board_files {

// Maps a whole area (kNvramAreaSize bytes), creating its file when missing.
// Null for a negative number or when the file cannot be mapped.
void* MapNvramArea(AreaKind kind, int number);

// Unmaps a mapping made by MapNvramArea with the same kind. False for any
// other address.
bool UnmapNvramArea(void* address, AreaKind kind);

// Copies or fills bytes in NVRAM and writes the touched range of a mapped
// area back to its file (a destination outside every mapping is written as
// plain memory). Writers are serialised, so concurrent writes to the same
// bytes never mix.
void CopyIntoNvram(void* destination, const void* source, std::size_t length);
void FillNvram(void* destination, int value, std::size_t length);

}  // namespace board_files
