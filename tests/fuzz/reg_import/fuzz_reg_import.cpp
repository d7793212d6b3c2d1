// A text registry file into the registry's import, against the registry of a
// private device root. A file that parses is written in one transaction.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_root.h"
#include "os/registry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_support::PrivateRoot();
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string error;
  os::ImportRegText(text, os::RegImportMode::Overwrite, error);
  return 0;
}
