/*
 * Copies a service's shared metrics block into an ordinary snapshot, after checking that the block
 * is ready and has the expected layout. Counters are loaded one at a time, so they may come from
 * slightly different moments.
 */
#include "metrics_block.h"

#include <atomic>

#include "os/shared_block.h"

namespace xfs_host::metrics {

std::string BlockName(std::string_view service) { return "xfs_metrics." + std::string(service); }

std::optional<std::size_t> CompletionCodeIndex(std::string_view code) {
  for (std::size_t i = 0; i < kCompletionCodes.size(); ++i) {
    if (kCompletionCodes[i] == code) return i;
  }
  return std::nullopt;
}

namespace {

std::uint64_t Load(const std::uint64_t& word) {
  // The cast is there because atomic_ref takes a non-const object; the word is only read.
  return std::atomic_ref<std::uint64_t>(const_cast<std::uint64_t&>(word)).load(std::memory_order_relaxed);
}

std::string Name(const char (&bytes)[kNameBytes]) {
  // The length bound covers a name that fills the array without a terminator.
  std::size_t length = 0;
  while (length < kNameBytes && bytes[length] != '\0') ++length;
  return std::string(bytes, length);
}

}  // namespace

bool ReadSnapshot(std::string_view service, Snapshot& out) {
  os::SharedBlock shared;
  if (!shared.OpenExisting(BlockName(service), sizeof(Block))) return false;
  auto& block = *static_cast<Block*>(shared.data());
  // The acquire load comes first so that the fields after it are not read early. Both counts are
  // bounded before the loops index with them.
  if (std::atomic_ref<std::uint32_t>(block.ready).load(std::memory_order_acquire) != 1 || block.magic != kMagic ||
      block.layoutVersion != kLayoutVersion || block.commandCount > kMaxCommands || block.eventCount > kMaxEvents) {
    return false;
  }
  // Every failure has returned by now, leaving the caller's snapshot untouched.
  out.commands.resize(block.commandCount);
  for (std::size_t i = 0; i < block.commandCount; ++i) {
    const CommandSlot& slot = block.commands[i];
    CommandCounts& counts = out.commands[i];
    counts.name = Name(slot.name);
    for (std::size_t c = 0; c < counts.completions.size(); ++c) counts.completions[c] = Load(slot.completions[c]);
    for (std::size_t b = 0; b < counts.buckets.size(); ++b) counts.buckets[b] = Load(slot.buckets[b]);
    // 2,500,000 microseconds become 2.5 seconds.
    counts.durationSeconds = static_cast<double>(Load(slot.durationMicros)) / 1e6;
  }
  out.events.resize(block.eventCount);
  for (std::size_t i = 0; i < block.eventCount; ++i) {
    out.events[i] = {Name(block.events[i].name), Load(block.events[i].count)};
  }
  return true;
}

}  // namespace xfs_host::metrics
