// Text conversion utilities of the trace object.
#include "CTool.h"
#include "os/text.h"

void CTool::WideToAnsi(char* dest, const std::wstring& source, int destBytes) {
  // A zero or negative size must stop here, because the cast below would turn -1 into a huge byte
  // count.
  if (dest == nullptr || destBytes <= 0) return;
  os::WideToAnsi(dest, static_cast<std::size_t>(destBytes), source);
}

std::wstring CTool::AnsiToWide(const char* source) {
  if (source == nullptr || source[0] == '\0') return L" ";
  return os::AnsiToWide(source);
}
