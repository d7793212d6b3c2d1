/*
 * Turns the registry values into HubSettings in stages: StrictReader checks the type and range of
 * each value, then the ports, the address and the user names are parsed or resolved. The first bad
 * value ends the load with its reason in `error`. Values go straight into `settings`, so after a
 * false return it may be partly filled and is not for use. CheckServingRules looks at the
 * combination of values and expects settings that have loaded.
 */
#include "server/hub_settings.h"

#include <pwd.h>
#include <unistd.h>

#include <boost/asio/ip/address.hpp>

#include "os/registry.h"
#include "os/text.h"

namespace atmhub {
namespace {

constexpr const wchar_t* kKey = L"SOFTWARE\\ATM\\XFS4IoT";

}  // namespace

namespace {

// The user ids of `names` (comma- or space-separated), with root. False with
// the reason in `error` for a name that is no user of this system.
bool ResolveUsers(std::string_view names, std::vector<uid_t>& uids, std::string& error) {
  // Root comes first, so a size of 1 at the end means the text held separators only. For "a, b"
  // the comma adds a, the blank flushes an empty name, which is skipped, and the last flush adds
  // b: three ids.
  std::vector<uid_t> ids = {0};
  std::string name;
  auto flush = [&]() {
    if (name.empty()) return true;
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    // An unknown name returns 0 with `found` null, so both are tested. The strings of `entry` live
    // in `buffer`; only the number is kept.
    if (getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
      error = "'" + name + "' is no user of this system";
      return false;
    }
    ids.push_back(found->pw_uid);
    name.clear();
    return true;
  };
  for (const char c : names) {
    if (c == ',' || c == ' ' || c == '\t') {
      if (!flush()) return false;
    } else {
      name.push_back(c);
    }
  }
  if (!flush()) return false;
  if (ids.size() == 1) {
    error = "no user named (give user names separated by commas)";
    return false;
  }
  uids = std::move(ids);
  return true;
}

// Reads the settings of `key` strictly: a value of the other type or out of
// its range is an error naming the setting and what it takes.
class StrictReader {
 public:
  // Keeps a reference: the key must outlive the reader.
  explicit StrictReader(const os::RegKey& key) : key_(key) {}

  // Only a wrong type fails. With any other status but Ok, `out` keeps the default the caller put
  // there.
  bool Text(const wchar_t* name, std::string& out) {
    std::wstring value;
    const os::RegStatus status = key_.GetString(name, value);
    if (status == os::RegStatus::WrongType) return Fail(name, "must be a text (REG_SZ)");
    if (status == os::RegStatus::Ok) out = TrimBlanks(os::WideToUtf8(value));
    return true;
  }
  bool Flag(const wchar_t* name, bool& out) {
    // Starts from the current value, so a missing setting comes back as the same default.
    std::uint32_t value = out ? 1 : 0;
    if (!Number(name, value, 0, 1, "0 or 1")) return false;
    out = value == 1;
    return true;
  }
  bool Number(const wchar_t* name, std::uint32_t& out, std::uint32_t low, std::uint32_t high,
              const std::string& what = "") {
    DWORD value = 0;
    const os::RegStatus status = key_.GetDword(name, value);
    const std::string range = what.empty() ? std::to_string(low) + " to " + std::to_string(high) : what;
    if (status == os::RegStatus::WrongType) return Fail(name, "must be a number (REG_DWORD), " + range);
    if (status != os::RegStatus::Ok) return true;
    // MaxConnections set to 5 gives "MaxConnections is 5; it takes 8 to 65535".
    if (value < low || value > high) return Fail(name, "is " + std::to_string(value) + "; it takes " + range);
    out = value;
    return true;
  }
  const std::string& error() const { return error_; }

 private:
  bool Fail(const wchar_t* name, const std::string& why) {
    error_ = os::WideToUtf8(name) + " " + why;
    return false;
  }
  const os::RegKey& key_;
  std::string error_;
};

}  // namespace

bool LoadHubSettings(HubSettings& settings, std::string& error) {
  std::string portsText = kDefaultPorts;
  std::string users;
  os::RegKey key;
  // A key that does not open is no error: the defaults go through the same checks below.
  if (os::RegKey::Open(os::RegRoot::LocalMachine, kKey, false, key) == os::RegStatus::Ok) {
    StrictReader read(key);
    // Read only to check its type and range; the value is not kept here.
    bool unsolicitedAsEvent = false;
    // The && chain stops at the first failure, so error() names that setting.
    const bool ok = read.Text(L"Ports", portsText) && read.Text(L"BindAddress", settings.bindAddress) &&
                    read.Text(L"TlsCertificate", settings.tlsCertificate) &&
                    read.Text(L"TlsPrivateKey", settings.tlsPrivateKey) &&
                    read.Text(L"TlsClientCa", settings.tlsClientCa) &&
                    read.Flag(L"AllowPlainNetwork", settings.allowPlainNetwork) &&
                    read.Text(L"AllowedUsers", users) &&
                    read.Number(L"MaxConnections", settings.maxConnections, 8, 65535) &&
                    read.Number(L"MaxConnectionsPerService", settings.maxConnectionsPerService, 1,
                                kServiceConnectionLimit) &&
                    read.Flag(L"UnsolicitedAsEvent", unsolicitedAsEvent);
    if (!ok) {
      error = read.error();
      return false;
    }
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
  if (users.empty()) {
    // When the hub runs as root this holds 0 twice, which does not change who is listed.
    settings.allowedUids = {0, geteuid()};
    return true;
  }
  if (!ResolveUsers(users, settings.allowedUids, error)) {
    error = "AllowedUsers: " + error;
    return false;
  }
  return true;
}

std::string CheckServingRules(const HubSettings& settings) {
  // True when exactly one of the two is set. Past this check a certificate implies a key, so the
  // checks below test the certificate alone.
  if (settings.tlsCertificate.empty() != settings.tlsPrivateKey.empty()) {
    return "TlsCertificate and TlsPrivateKey must be set together (PEM files), or both left empty";
  }
  if (!settings.tlsClientCa.empty() && settings.tlsCertificate.empty()) {
    return "TlsClientCa needs TlsCertificate and TlsPrivateKey: client certificates are asked for over TLS only";
  }
  // Comes after the file checks, so AllowPlainNetwork does not excuse an incomplete TLS setup.
  if (settings.allowPlainNetwork) return "";
  boost::system::error_code ec;
  const auto address = boost::asio::ip::make_address(settings.bindAddress, ec);
  // An address that does not parse counts as not loopback.
  if (!ec && address.is_loopback()) return "";
  if (!settings.tlsCertificate.empty() && !settings.tlsClientCa.empty()) return "";
  return "refusing to serve " + settings.bindAddress +
         ", an address other than loopback, without TLS and client certificates: set TlsCertificate, "
         "TlsPrivateKey and TlsClientCa (PEM files) under HKLM\\SOFTWARE\\ATM\\XFS4IoT, or set AllowPlainNetwork "
         "to 1 there for a closed lab";
}

}  // namespace atmhub
