#pragma once
// The hub's settings, under HKLM\SOFTWARE\ATM\XFS4IoT in the registry:
//   Ports              "5846-5856": ports tried in order, "80,5846-5856" too
//   BindAddress        "127.0.0.1"
//   TlsCertificate     PEM certificate file; with TlsPrivateKey: wss:// only
//   TlsPrivateKey      PEM private key file
//   AllowPlainNetwork  1: serve ws:// on an address other than loopback
// (UnsolicitedAsEvent, read by the message host's options, applies to the
// publisher's events too.)
// Thread-safe.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace atmhub {

struct HubSettings {
  std::vector<std::uint16_t> ports;
  std::string bindAddress = "127.0.0.1";
  std::string tlsCertificate;
  std::string tlsPrivateKey;
  bool allowPlainNetwork = false;
};

inline constexpr const char* kDefaultPorts = "5846-5856";

// Parses a list of ports and ranges ("5846-5856", "80,5846-5856", "6000").
// False with the reason in `error` for anything else.
bool ParsePorts(std::string_view text, std::vector<std::uint16_t>& ports, std::string& error);

// Reads the settings of the current device root; missing values keep their
// defaults. False with the reason in `error` for a value that is not valid.
bool LoadHubSettings(HubSettings& settings, std::string& error);

// The problem with serving these settings, or "" when there is none: only
// one of the TLS files set, or plain ws:// on an address other than loopback
// without AllowPlainNetwork.
std::string CheckServingRules(const HubSettings& settings);

}  // namespace atmhub
