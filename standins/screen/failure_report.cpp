#include "failure_report.h"

#include <cstdio>
#include <exception>
#include <string>

namespace vistra {

void ReportProblem(std::string_view text) {
  const std::string line = "Vistra: " + std::string(text) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

int ReportFailedMethod(const char* method) noexcept {
  try {
    try {
      throw;
    } catch (const std::exception& e) {
      ReportProblem(std::string(method) + " failed: " + e.what());
    } catch (...) {
      ReportProblem(std::string(method) + " failed: an exception that is not a std::exception");
    }
  } catch (...) {
    // Not even the report could be built (out of memory): the 0 result is all
    // that is left to say.
  }
  return 0;
}

}  // namespace vistra
