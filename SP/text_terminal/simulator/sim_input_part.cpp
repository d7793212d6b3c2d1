#include "sim_input_part.h"

#include <atomic>

#include "sim_block_layout.h"

namespace sim_input {
namespace {

std::uint8_t* Bytes(const void* view) { return static_cast<std::uint8_t*>(const_cast<void*>(view)); }

std::atomic_ref<std::uint8_t> At(const void* view, std::size_t offset) {
  return std::atomic_ref<std::uint8_t>(Bytes(view)[offset]);
}

std::uint8_t Load(const void* view, std::size_t offset) { return At(view, offset).load(std::memory_order_relaxed); }

void Store(void* view, std::size_t offset, std::uint8_t value) {
  At(view, offset).store(value, std::memory_order_relaxed);
}

// Lowers the count from `handled` to `kept` unless a newer key is stored.
// The handled codes in between are zeroed first: once the count is lowered
// the simulator may store its next key there at once. A key that comes
// between the zeroing and the swap keeps the count; the zeroed codes were
// handled already.
std::size_t ShrinkTo(void* view, std::size_t handled, std::size_t kept) {
  if (view == nullptr || Count(view) != handled) return handled;
  for (std::size_t i = kept; i < handled; ++i) Store(view, ttu_sim::kInputKeys + i, 0);
  auto expected = static_cast<std::uint8_t>(handled);
  const bool lowered = At(view, ttu_sim::kInputCount)
                           .compare_exchange_strong(expected, static_cast<std::uint8_t>(kept),
                                                    std::memory_order_acq_rel, std::memory_order_relaxed);
  return lowered ? kept : handled;
}

}  // namespace

std::uint8_t Count(const void* view) { return view != nullptr ? Load(view, ttu_sim::kInputCount) : 0; }

std::uint8_t KeyAt(const void* view, std::size_t index) {
  // The simulator stores the code before it raises the count.
  if (view == nullptr || index >= At(view, ttu_sim::kInputCount).load(std::memory_order_acquire)) return 0;
  return Load(view, ttu_sim::kInputKeys + index);
}

std::size_t TrimAfterErase(void* view, std::size_t handled) {
  return ShrinkTo(view, handled, handled <= 1 ? 0 : handled - 2);
}

std::size_t DropHandled(void* view, std::size_t handled) { return ShrinkTo(view, handled, 0); }

void Zero(void* view) {
  if (view == nullptr) return;
  for (std::size_t i = 0; i < ttu_sim::kInputPartBytes; ++i) Store(view, ttu_sim::kInputCount + i, 0);
}

}  // namespace sim_input
