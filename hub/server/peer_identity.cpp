#include "server/peer_identity.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace atmhub {
namespace {

// The state column of an established connection.
constexpr const char* kEstablished = "01";

// An address as the kernel prints it: the address's 32-bit words in memory
// order, each printed as a native integer in hex, then ':' and the port in
// hex. An IPv4 address in the tcp6 table is IPv4-mapped.
std::string KernelAddress(const tcp::endpoint& endpoint, bool v6) {
  std::string text;
  char word[16];
  auto words = [&](const unsigned char* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; i += 4) {
      std::uint32_t value = 0;
      std::memcpy(&value, bytes + i, 4);
      std::snprintf(word, sizeof word, "%08X", value);
      text += word;
    }
  };
  const asio::ip::address address = endpoint.address();
  if (v6) {
    const auto bytes = address.is_v6() ? address.to_v6().to_bytes()
                                       : asio::ip::make_address_v6(asio::ip::v4_mapped, address.to_v4()).to_bytes();
    words(bytes.data(), bytes.size());
  } else {
    const auto bytes = address.is_v4() ? address.to_v4().to_bytes()
                                       : asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6()).to_bytes();
    words(bytes.data(), bytes.size());
  }
  std::snprintf(word, sizeof word, ":%04X", endpoint.port());
  return text + word;
}

}  // namespace

std::optional<uid_t> FindPeerUid(std::istream& table, bool v6, const tcp::endpoint& local,
                                 const tcp::endpoint& remote) {
  auto fitsV4 = [](const asio::ip::address& a) { return a.is_v4() || a.to_v6().is_v4_mapped(); };
  if (!v6 && (!fitsV4(local.address()) || !fitsV4(remote.address()))) return std::nullopt;
  // The peer's own address is our remote one, and the other way round.
  const std::string peerLocal = KernelAddress(remote, v6);
  const std::string peerRemote = KernelAddress(local, v6);
  std::string line;
  std::getline(table, line);  // the heading
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, own, other, state, queues, timer, retransmits;
    long uid = -1;
    if (!(fields >> slot >> own >> other >> state >> queues >> timer >> retransmits >> uid)) continue;
    if (own == peerLocal && other == peerRemote && state == kEstablished && uid >= 0) {
      return static_cast<uid_t>(uid);
    }
  }
  return std::nullopt;
}

std::optional<uid_t> LoopbackPeerUid(const tcp::endpoint& local, const tcp::endpoint& remote) {
  for (const bool v6 : {false, true}) {
    std::ifstream table(v6 ? "/proc/net/tcp6" : "/proc/net/tcp");
    if (!table) continue;
    if (auto uid = FindPeerUid(table, v6, local, remote)) return uid;
  }
  return std::nullopt;
}

}  // namespace atmhub
