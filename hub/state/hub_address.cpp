/*
 * Turns the text of a port setting into port numbers and builds the publisher's URI. ParsePorts
 * splits at commas, trims each item and leaves the digits to ParsePort.
 */
#include "state/hub_address.h"

namespace atmhub {
namespace {

bool ParsePort(std::string_view text, std::uint16_t& port) {
  // At most five digits keep std::stoi from overflowing; signs and blanks are refused here too.
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string_view::npos) return false;
  const int value = std::stoi(std::string(text));
  if (value < 1 || value > 65535) return false;
  port = static_cast<std::uint16_t>(value);
  return true;
}

}  // namespace

std::string PublisherUri(bool tls, const std::string& host, std::uint16_t port) {
  return std::string(tls ? "wss://" : "ws://") + host + ":" + std::to_string(port) + kXfsPathPrefix + "/";
}

std::string TrimBlanks(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return "";
  const auto last = text.find_last_not_of(" \t");
  return std::string(text.substr(first, last - first + 1));
}

bool ParsePorts(std::string_view text, std::vector<std::uint16_t>& ports, std::string& error) {
  // Collected apart, so `ports` stays unchanged when a later item is bad.
  std::vector<std::uint16_t> parsed;
  std::size_t start = 0;
  // With <= an empty last item is still looked at: for "80," start becomes 3, the size, and the
  // empty item is refused.
  while (start <= text.size()) {
    const auto comma = text.find(',', start);
    const std::string item =
        TrimBlanks(text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    const auto dash = item.find('-');
    std::uint16_t first = 0;
    std::uint16_t last = 0;
    // A single port is a range of one: "6000" gives first = last = 6000.
    const bool ok = dash == std::string::npos ? ParsePort(item, first) && (last = first, true)
                                              : ParsePort(TrimBlanks(item.substr(0, dash)), first) &&
                                                    ParsePort(TrimBlanks(item.substr(dash + 1)), last);
    if (!ok || last < first) {
      error = "'" + std::string(text) + "' is not a list of ports and port ranges such as 5846-5856";
      return false;
    }
    // The counter is wider than 16 bits, so a range ending at 65535 still ends the loop.
    for (unsigned port = first; port <= last; ++port) parsed.push_back(static_cast<std::uint16_t>(port));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  ports = std::move(parsed);
  return true;
}

}  // namespace atmhub
