#include "panel/trace_follower.h"

#include <filesystem>
#include <fstream>

#include "os/device_root.h"
#include "os/text.h"

namespace atmhub::panel {
namespace {

// How far back a first read looks for the last lines: room for
// kTraceLines lines of the usual length (about 100 bytes).
constexpr std::uint64_t kTailBytes = 256 * 1024;
// The most one read takes from a file that grew a lot at once.
constexpr std::uint64_t kMaxReadBytes = 256 * 1024;

}  // namespace

nlohmann::json TraceFollower::Read() {
  nlohmann::json out = nlohmann::json::object();
  for (const char* name : kTraceFiles) {
    const std::filesystem::path file = os::RootPath(std::string("ATM/Trace/") + name);
    std::error_code error;
    const std::uint64_t size = std::filesystem::file_size(file, error);
    const bool known = files_.count(name) != 0;
    Position& position = files_[name];
    if (error) {
      // A missing file is shown empty, once.
      if (!known || !position.missing) out[name] = {{"reset", true}, {"lines", nlohmann::json::array()}};
      position = Position{};
      position.missing = true;
      continue;
    }
    const bool reset = !known || position.missing || size < position.offset;
    if (reset) position = Position{};
    if (!reset && size == position.offset) continue;
    std::uint64_t from = position.offset;
    if (reset && size > kTailBytes) from = size - kTailBytes;
    if (size - from > kMaxReadBytes) {
      from = size - kMaxReadBytes;
      position.partial.clear();
    }
    std::ifstream in(file, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(from));
    std::string text(static_cast<std::size_t>(size - from), '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    position.offset = from + text.size();
    text = position.partial + text;
    // A tail that starts inside a line drops that cut line.
    std::size_t start = 0;
    if (reset && from > 0) start = text.find('\n') == std::string::npos ? text.size() : text.find('\n') + 1;
    const std::size_t end = text.rfind('\n');
    position.partial = end == std::string::npos || end < start ? text.substr(start) : text.substr(end + 1);
    std::vector<std::string> lines;
    for (std::size_t at = start; end != std::string::npos && at <= end;) {
      const std::size_t next = text.find('\n', at);
      std::string line = text.substr(at, next - at);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // The trace files are ISO-8859-1; the page takes UTF-8.
      lines.push_back(os::WideToUtf8(os::AnsiToWide(line)));
      at = next + 1;
    }
    if (reset && lines.size() > kTraceLines) lines.erase(lines.begin(), lines.end() - kTraceLines);
    if (reset || !lines.empty()) out[name] = {{"reset", reset}, {"lines", lines}};
  }
  return out;
}

}  // namespace atmhub::panel
