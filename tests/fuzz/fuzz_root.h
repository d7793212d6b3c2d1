#pragma once
// A private device root for one fuzz or replay process: a fresh folder under
// the temporary directory, set as ATM_ROOT before the first input and removed
// when the process exits normally. Not thread-safe; call from the entry
// function (or its initialiser) only.
#include <filesystem>

namespace fuzz_support {

// Creates the root on the first call and returns its path on every call.
const std::filesystem::path& PrivateRoot();

}  // namespace fuzz_support
