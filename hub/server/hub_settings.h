#pragma once
// The hub's settings, under HKLM\SOFTWARE\ATM\XFS4IoT in the registry:
//   Ports                     "5846-5856": ports tried in order, "80,5846-5856" too
//   BindAddress               "127.0.0.1"
//   TlsCertificate            PEM certificate file; with TlsPrivateKey: wss:// only
//   TlsPrivateKey             PEM private key file (owner-only, not encrypted)
//   TlsClientCa               PEM bundle of the authorities whose client
//                             certificates are accepted; set: clients must
//                             show one
//   AllowPlainNetwork         0 or 1; 1: serve an address other than loopback
//                             without TLS and client certificates
//   AllowedUsers              local users (names, comma- or space-separated)
//                             who may connect over loopback; default the user
//                             running atmhub; root always may
//   MaxConnections            connections the hub keeps open at once (256)
//   MaxConnectionsPerService  hub clients one service may have (48 of its 64)
//   UnsolicitedAsEvent        0 or 1 (read by the message host's options; it
//                             applies to the publisher's events too)
// Every value must have its documented type and range: anything else stops
// the hub at start, naming the setting.
// Thread-safe.
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "state/hub_address.h"

namespace atmhub {

struct HubSettings {
  std::vector<std::uint16_t> ports;
  std::string bindAddress = "127.0.0.1";
  std::string tlsCertificate;
  std::string tlsPrivateKey;
  std::string tlsClientCa;
  bool allowPlainNetwork = false;
  // The users AllowedUsers names (when empty: the user running atmhub), and
  // root.
  std::vector<uid_t> allowedUids;
  std::uint32_t maxConnections = 256;
  std::uint32_t maxConnectionsPerService = 48;
};

// A service takes at most this many connections at once.
inline constexpr std::uint32_t kServiceConnectionLimit = 64;

// Reads the settings of the current device root; missing values keep their
// defaults. False with the reason in `error` for a value that is not valid.
bool LoadHubSettings(HubSettings& settings, std::string& error);

// The problem with serving these settings, or "" when there is none: only
// one of the TLS files set, a client authority without TLS, or an address
// other than loopback without TLS and client certificates (unless
// AllowPlainNetwork).
std::string CheckServingRules(const HubSettings& settings);

}  // namespace atmhub
