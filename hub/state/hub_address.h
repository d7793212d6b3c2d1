#pragma once
// Where an atmhub listens, as atmhub and atmctl both need it: the ports it
// tries, the XFS4IoT path of its service publisher and the publisher's URI.
// Plain text work, no server; any thread.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace atmhub {

// The ports atmhub tries when its Ports setting is not set.
inline constexpr const char* kDefaultPorts = "5846-5856";

// The XFS4IoT paths: /xfs4iot/v1.0/ is the service publisher,
// /xfs4iot/v1.0/<ServiceName>/ (with or without the last '/') one service.
inline constexpr const char* kXfsPathPrefix = "/xfs4iot/v1.0";

// Whether `rest`, what follows kXfsPathPrefix, names the publisher.
inline bool IsPublisherPath(std::string_view rest) { return rest.empty() || rest == "/"; }

// "ws://host:port/xfs4iot/v1.0/" ("wss://" with TLS); `host` as in a URI.
std::string PublisherUri(bool tls, const std::string& host, std::uint16_t port);

// Parses a list of ports and ranges ("5846-5856", "80,5846-5856", "6000").
// False with the reason in `error` for anything else.
bool ParsePorts(std::string_view text, std::vector<std::uint16_t>& ports, std::string& error);

// `text` without the spaces and tabs around it.
std::string TrimBlanks(std::string_view text);

}  // namespace atmhub
