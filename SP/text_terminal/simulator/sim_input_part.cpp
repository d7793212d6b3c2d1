#include "sim_input_part.h"

#include <atomic>

#include "sim_block_layout.h"

namespace sim_input {
namespace {

std::uint8_t* Bytes(const void* view) { return static_cast<std::uint8_t*>(const_cast<void*>(view)); }

std::uint8_t Load(const void* view, std::size_t offset) {
  return std::atomic_ref<std::uint8_t>(Bytes(view)[offset]).load(std::memory_order_relaxed);
}

void Store(void* view, std::size_t offset, std::uint8_t value) {
  std::atomic_ref<std::uint8_t>(Bytes(view)[offset]).store(value, std::memory_order_relaxed);
}

}  // namespace

std::uint8_t Count(const void* view) { return view != nullptr ? Load(view, ttu_sim::kInputCount) : 0; }

std::uint8_t NewestKey(const void* view) {
  if (view == nullptr) return 0;
  return Load(view, ttu_sim::kInputCount + Count(view));
}

void TrimAfterErase(void* view) {
  if (view == nullptr) return;
  const std::uint8_t count = Count(view);
  const std::uint8_t kept = count <= 1 ? 0 : static_cast<std::uint8_t>(count - 2);
  Store(view, ttu_sim::kInputKeys + kept, 0);
  Store(view, ttu_sim::kInputKeys + kept + 1, 0);
  Store(view, ttu_sim::kInputCount, kept);
}

void Zero(void* view) {
  if (view == nullptr) return;
  for (std::size_t i = 0; i < ttu_sim::kInputPartBytes; ++i) Store(view, ttu_sim::kInputCount + i, 0);
}

}  // namespace sim_input
