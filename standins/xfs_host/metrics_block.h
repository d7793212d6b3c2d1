#pragma once
// The command and event counters of one running service, in the shared block
// shm/xfs_metrics.<service> of the device root. The service's message host
// writes it (ServiceMetrics), atmhub reads it when it is scraped; nothing
// else touches it. Every counter is a 64-bit word updated and read with
// atomic operations, so neither side takes a lock.
//
// The block is laid out once when the service starts (names of the commands
// and events it knows, counters zeroed) and only counted into afterwards;
// `ready` turns 1 once the layout is complete, so a reader never sees half a
// table. A service that starts again lays it out afresh (its counters start
// from zero, as counters of a restarted process do).
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace xfs_host::metrics {

inline constexpr std::uint32_t kMagic = 0x4d4d5441;  // "ATMM"
inline constexpr std::uint32_t kLayoutVersion = 1;
inline constexpr std::size_t kMaxCommands = 32;
inline constexpr std::size_t kMaxEvents = 16;
inline constexpr std::size_t kNameBytes = 48;  // NUL-terminated

// The completion codes a completion may carry, in block order.
inline constexpr std::array<std::string_view, 23> kCompletionCodes = {
    "success", "commandErrorCode", "canceled", "deviceNotReady", "hardwareError", "internalError",
    "invalidCommand", "invalidRequestID", "timeOut", "unsupportedCommand", "invalidData", "userError",
    "unsupportedData", "fraudAttempt", "sequenceError", "authorisationRequired", "noCommandNonce",
    "invalidToken", "invalidTokenNonce", "invalidTokenHMAC", "invalidTokenFormat", "invalidTokenKeyNoValue",
    "notEnoughSpace"};

// Upper bounds of the duration histogram's buckets, in seconds; the last
// bucket (beyond the final bound) is unbounded.
inline constexpr std::array<double, 13> kDurationBounds = {0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5,
                                                          1,     2.5,  5,     10,   30,   60};

struct CommandSlot {
  char name[kNameBytes];
  std::uint64_t completions[kCompletionCodes.size()];
  std::uint64_t buckets[kDurationBounds.size() + 1];  // per bucket, not cumulative
  std::uint64_t durationMicros;                       // sum of all durations
};

struct EventSlot {
  char name[kNameBytes];
  std::uint64_t count;
};

struct Block {
  std::uint32_t magic;
  std::uint32_t layoutVersion;
  std::uint32_t ready;
  std::uint32_t commandCount;
  std::uint32_t eventCount;
  std::uint32_t reserved;
  CommandSlot commands[kMaxCommands];
  EventSlot events[kMaxEvents];
};

// The shared block's name for a service.
std::string BlockName(std::string_view service);

// The index of a completion code in kCompletionCodes, or none.
std::optional<std::size_t> CompletionCodeIndex(std::string_view code);

// A copy of one block's counters, as a reader takes it.
struct CommandCounts {
  std::string name;
  std::array<std::uint64_t, kCompletionCodes.size()> completions{};
  std::array<std::uint64_t, kDurationBounds.size() + 1> buckets{};
  double durationSeconds = 0;
};
struct EventCount {
  std::string name;
  std::uint64_t count = 0;
};
struct Snapshot {
  std::vector<CommandCounts> commands;
  std::vector<EventCount> events;
};

// Reads the block of `service` in the current device root. False when the
// service has none (it never ran, or runs a host without counters) or it is
// not laid out yet. Thread-safe; never blocks.
bool ReadSnapshot(std::string_view service, Snapshot& out);

}  // namespace xfs_host::metrics
