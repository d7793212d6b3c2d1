#pragma once
// The input part of the shared block: the simulator appends key codes and
// raises the count; the service reads the codes in order, trims and zeroes.
// In this process the window procedure's thread and the command thread both
// touch it, so every byte is read and written as a relaxed atomic.
// A null view reads as empty and is never written.
//
// The simulator may store a key at any moment, also while the service trims.
// The service therefore lowers the count only with a compare-and-swap that
// fails when a newer key came in, and zeroes only codes it has handled. A
// simulator that raises the count with a plain store can still, in a narrow
// window, keep zeroed codes below its new key; a zero is no key, and the
// reader skips it.
#include <cstddef>
#include <cstdint>

namespace sim_input {

// The key count n.
std::uint8_t Count(const void* view);
// The code at `index`, 0 the oldest (offset 1049 + index); 0 at and past the
// count.
std::uint8_t KeyAt(const void* view, std::size_t index);

// A reader has handled the codes below `handled`, the last of them an
// erasing key. Drops that key and the code before it (the erased
// character): the count becomes 0 when `handled` is 0 or 1, else
// handled - 2, and the dropped codes are zeroed. Nothing is dropped while a
// newer key follows; that key keeps its place for its own turn. Returns how
// many codes are handled afterwards.
std::size_t TrimAfterErase(void* view, std::size_t handled);
// Empties the input part when it holds only the `handled` codes; a newer key
// keeps the part as it is. Returns how many codes are handled afterwards
// (0 when emptied).
std::size_t DropHandled(void* view, std::size_t handled);
// Zeroes the key count and every key code, whatever they hold.
void Zero(void* view);

}  // namespace sim_input
