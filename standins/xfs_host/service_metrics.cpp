/*
 * Counts completions and unsolicited events in a shared memory block that another process reads.
 * Open lays the block out, fills the two maps from name to slot and then publishes the block
 * pointer. Completed and Unsolicited load that pointer, look their slot up and add to its
 * counters. The maps have no lock, so Open must not overlap with either of them.
 */
#include "service_metrics.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace xfs_host {

namespace {

// Relaxed order is enough because a counter says nothing about other memory; only the addition
// itself must not be lost.
void Add(std::uint64_t& word, std::uint64_t amount = 1) {
  std::atomic_ref<std::uint64_t>(word).fetch_add(amount, std::memory_order_relaxed);
}

template <class Slot>
std::size_t Name(Slot* slots, std::size_t room, const std::vector<std::string>& names,
                 std::unordered_map<std::string, std::size_t>& index) {
  std::size_t count = 0;
  for (const auto& name : names) {
    // A name may have at most 47 characters, as its NUL must fit too. A repeated name keeps its
    // first slot: A, A, B fills slots 0 and 1 and returns 2.
    if (count == room || name.size() >= metrics::kNameBytes || index.count(name) > 0) continue;
    std::memcpy(slots[count].name, name.c_str(), name.size() + 1);
    index[name] = count++;
  }
  return count;
}

}  // namespace

ServiceMetrics& ServiceMetrics::Instance() {
  static ServiceMetrics metrics;
  return metrics;
}

bool ServiceMetrics::Open(std::string_view service, const std::vector<std::string>& commands,
                          const std::vector<std::string>& events) {
  // A later run in the same process lays the table out afresh.
  block_.store(nullptr, std::memory_order_release);
  commandIndex_.clear();
  eventIndex_.clear();
  if (!shared_.OpenOrCreate(metrics::BlockName(service), sizeof(metrics::Block))) return false;
  auto* block = static_cast<metrics::Block*>(shared_.data());
  // A reader that looks while the table is rewritten skips this block.
  std::atomic_ref<std::uint32_t>(block->ready).store(0, std::memory_order_release);
  // One call clears both tables, since events directly follows commands in Block.
  std::memset(static_cast<void*>(block->commands), 0, sizeof(block->commands) + sizeof(block->events));
  block->magic = metrics::kMagic;
  block->layoutVersion = metrics::kLayoutVersion;
  block->commandCount = static_cast<std::uint32_t>(Name(block->commands, metrics::kMaxCommands, commands, commandIndex_));
  block->eventCount = static_cast<std::uint32_t>(Name(block->events, metrics::kMaxEvents, events, eventIndex_));
  std::atomic_ref<std::uint32_t>(block->ready).store(1, std::memory_order_release);
  // Stored after the maps are filled: the release pairs with the acquire load in Completed and
  // Unsolicited, so a thread that sees the block also sees the finished maps.
  block_.store(block, std::memory_order_release);
  return true;
}

void ServiceMetrics::Completed(const std::string& command, std::string_view completionCode,
                               std::chrono::steady_clock::time_point received) {
  metrics::Block* block = block_.load(std::memory_order_acquire);
  if (block == nullptr) return;
  const auto slot = commandIndex_.find(command);
  const auto code = metrics::CompletionCodeIndex(completionCode);
  // An unknown command or code drops the whole completion, so the completion counts and the bucket
  // counts of a slot add up to the same total.
  if (slot == commandIndex_.end() || !code) return;
  metrics::CommandSlot& counters = block->commands[slot->second];
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - received);
  const double seconds = static_cast<double>(micros.count()) / 1e6;
  // Finds the first bound not below the duration, so bounds are inclusive: 0.005 s goes to bucket
  // 0, 0.03 s to bucket 3 (bound 0.05), and 61 s to bucket 13, the unbounded one.
  const auto bound = std::lower_bound(metrics::kDurationBounds.begin(), metrics::kDurationBounds.end(), seconds);
  Add(counters.completions[*code]);
  Add(counters.buckets[bound - metrics::kDurationBounds.begin()]);
  Add(counters.durationMicros, static_cast<std::uint64_t>(std::max<std::int64_t>(micros.count(), 0)));
}

void ServiceMetrics::Unsolicited(const std::string& event) {
  metrics::Block* block = block_.load(std::memory_order_acquire);
  if (block == nullptr) return;
  const auto slot = eventIndex_.find(event);
  if (slot != eventIndex_.end()) Add(block->events[slot->second].count);
}

}  // namespace xfs_host
