/*
 * Fills a HubSettings from the registry and judges whether the result may be served.
 * LoadHubSettings starts from the defaults, overlays the values it can read, then validates the
 * port list through ParsePorts and the address through Asio's parser. CheckServingRules is a
 * separate step on the loaded struct, because loading looks neither at the TLS pair nor at
 * loopback. Nothing here keeps state between calls.
 */
#include "hub_settings.h"

#include <boost/asio/ip/address.hpp>

#include "os/registry.h"
#include "os/text.h"

namespace atmhub {
namespace {

constexpr const wchar_t* kKey = L"SOFTWARE\\ATM\\XFS4IoT";

// At most five digits reach std::stoi, so it can neither throw nor overflow: the largest value is
// 99999, which the range check refuses. "00080" passes as 80, "+80" does not. `port` is untouched
// on failure.
bool ParsePort(std::string_view text, std::uint16_t& port) {
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string_view::npos) return false;
  const int value = std::stoi(std::string(text));
  if (value < 1 || value > 65535) return false;
  port = static_cast<std::uint16_t>(value);
  return true;
}

std::string Trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return "";
  const auto last = text.find_last_not_of(" \t");
  return std::string(text.substr(first, last - first + 1));
}

}  // namespace

bool ParsePorts(std::string_view text, std::vector<std::uint16_t>& ports, std::string& error) {
  std::vector<std::uint16_t> parsed;
  std::size_t start = 0;
  // The <= gives an empty text, or the empty item after a trailing comma, its own pass: "80,"
  // leaves start at 3, equal to the size, and the empty item is refused.
  while (start <= text.size()) {
    const auto comma = text.find(',', start);
    const std::string item = Trim(text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    const auto dash = item.find('-');
    std::uint16_t first = 0;
    std::uint16_t last = 0;
    const bool ok = dash == std::string::npos
                        ? ParsePort(item, first) && (last = first, true)
                        : ParsePort(Trim(item.substr(0, dash)), first) && ParsePort(Trim(item.substr(dash + 1)), last);
    if (!ok || last < first) {
      error = "'" + std::string(text) + "' is not a list of ports and port ranges such as 5846-5856";
      return false;
    }
    // `port` is wider than 16 bits so that a range ending at 65535 finishes instead of wrapping to
    // 0.
    for (unsigned port = first; port <= last; ++port) parsed.push_back(static_cast<std::uint16_t>(port));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  // Assigned only once the whole list is good, so a refused text leaves the caller's ports as they
  // were.
  ports = std::move(parsed);
  return true;
}

bool LoadHubSettings(HubSettings& settings, std::string& error) {
  std::string portsText = kDefaultPorts;
  os::RegKey key;
  // A key that cannot be opened is not an error: the defaults stand and go through the same checks
  // below.
  if (os::RegKey::Open(os::RegRoot::LocalMachine, kKey, false, key) == os::RegStatus::Ok) {
    // A value that is present but blank does replace the default, so a blank BindAddress fails the
    // address check and does not fall back to 127.0.0.1.
    auto text = [&key](const wchar_t* name, std::string& out) {
      std::wstring value;
      if (key.GetString(name, value) == os::RegStatus::Ok) out = Trim(os::WideToUtf8(value));
    };
    auto flag = [&key](const wchar_t* name, bool& out) {
      DWORD value = 0;
      if (key.GetDword(name, value) == os::RegStatus::Ok) out = value != 0;
    };
    text(L"Ports", portsText);
    text(L"BindAddress", settings.bindAddress);
    text(L"TlsCertificate", settings.tlsCertificate);
    text(L"TlsPrivateKey", settings.tlsPrivateKey);
    flag(L"AllowPlainNetwork", settings.allowPlainNetwork);
  }
  if (!ParsePorts(portsText, settings.ports, error)) {
    error = "Ports: " + error;
    return false;
  }
  boost::system::error_code ec;
  boost::asio::ip::make_address(settings.bindAddress, ec);
  if (ec) {
    error = "BindAddress: '" + settings.bindAddress + "' is not an IP address";
    return false;
  }
  return true;
}

std::string CheckServingRules(const HubSettings& settings) {
  if (settings.tlsCertificate.empty() != settings.tlsPrivateKey.empty()) {
    return "TlsCertificate and TlsPrivateKey must be set together (PEM files), or both left empty";
  }
  // The check above has made sure both files are set or neither is, so looking at the certificate
  // is enough.
  if (!settings.tlsCertificate.empty() || settings.allowPlainNetwork) return "";
  boost::system::error_code ec;
  const auto address = boost::asio::ip::make_address(settings.bindAddress, ec);
  if (!ec && address.is_loopback()) return "";
  return "refusing to serve unencrypted ws:// on " + settings.bindAddress +
         ", an address other than loopback: set TlsCertificate and TlsPrivateKey (PEM files) under "
         "HKLM\\SOFTWARE\\ATM\\XFS4IoT to serve wss://, or set AllowPlainNetwork to 1 there to allow it";
}

}  // namespace atmhub
