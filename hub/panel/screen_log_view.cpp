/*
 * Finds the last line that starts with "screen " and sorts the lines after it by their prefix into
 * screen lines, buttons and events. Without such a line the result keeps its null number and empty
 * lists.
 */
#include "panel/screen_log_view.h"

#include <sstream>
#include <vector>

namespace atmhub::panel {

nlohmann::json LastScreen(const std::string& logText) {
  std::vector<std::string> lines;
  std::istringstream in(logText);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // Ends one past the header: the header is at start - 1, and 0 means there is none.
  std::size_t start = lines.size();
  while (start > 0 && lines[start - 1].rfind("screen ", 0) != 0) --start;
  nlohmann::json out = {{"number", nullptr},
                        {"lines", nlohmann::json::array()},
                        {"buttons", nlohmann::json::array()},
                        {"events", nlohmann::json::array()}};
  if (start == 0) return out;
  out["number"] = lines[start - 1].substr(7);
  for (std::size_t i = start; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line.rfind("  | ", 0) == 0) {
      out["lines"].push_back(line.substr(4));
    } else if (line.rfind("  [", 0) == 0 && line.find("] ") != std::string::npos) {
      // "  [F2] RESET  Reset the master password"
      const std::size_t close = line.find("] ");
      const std::string rest = line.substr(close + 2);
      // In the example rest is "RESET  Reset the master password", so gap is 5 and the label
      // starts at 7.
      const std::size_t gap = rest.find("  ");
      out["buttons"].push_back({{"key", line.substr(3, close - 3)},
                                {"input", rest.substr(0, gap)},
                                {"label", gap == std::string::npos ? "" : rest.substr(gap + 2)}});
    } else if (!line.empty()) {
      out["events"].push_back(line);
    }
  }
  return out;
}

}  // namespace atmhub::panel
