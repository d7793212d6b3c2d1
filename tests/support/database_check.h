#pragma once
// SQLite's own check of a database file, for tests that kill a writer.
#include <filesystem>
#include <string>

namespace testing_support {

// The first line of PRAGMA integrity_check on `database` opened read-only:
// "ok" for a sound file, else SQLite's finding (or "cannot open").
std::string DatabaseIntegrity(const std::filesystem::path& database);

}  // namespace testing_support
