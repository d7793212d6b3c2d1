#pragma once
// The simulated board's NVRAM areas: one file per area under nvram/ of the
// device root, each kNvramAreaSize bytes, zero-filled when first created.
//
//   system area N   nvram/system<N>.bin
//   journal area N  nvram/journal<N>.bin
//   log area N      nvram/log<N>.bin
//
// Thread-safe (plain file operations).
#include <cstddef>
#include <filesystem>
#include <string>

namespace board_files {

inline constexpr std::size_t kNvramAreaSize = 4096;

enum class AreaKind { System, Journal, Log };

// The file of an area (not created). `number` must not be negative.
std::filesystem::path NvramAreaFile(AreaKind kind, int number);

// Creates the area file zero-filled when missing (and its folder), or grows a
// shorter one to the area size. False when that fails.
bool EnsureNvramAreaFile(const std::filesystem::path& file);

// Parses an area name as operators write it: "5" or "system5" (system area
// 5), "journal0", "log2". False on anything else.
bool ParseAreaName(const std::string& name, AreaKind& kind, int& number);

}  // namespace board_files
