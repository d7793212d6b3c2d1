// A chip's answer or a chip command, as the trace and the reader stand-in's
// call log render it with card-holder data hidden. The rendering must keep
// two digits and one separator per byte whatever the bytes are.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "os/chip_log.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string answer = os::ChipResponseForLog(data, size, " ");
  const std::string command = os::ChipCommandForLog(data, size, "");
  if (answer.size() != size * 3 || command.size() != size * 2) std::abort();
  return 0;
}
