#pragma once
// The queue of inputs given without a keyboard: devices/screen.input of the
// device root holds input names, one per line, each ended by a newline. The
// screen control takes the oldest complete line whenever it looks for an
// input. Readers and writers hold an exclusive lock on the file (flock) while
// they change it, so lines appended with AppendQueuedInput are never lost.
// Thread- and process-safe.
#include <string>
#include <string_view>

namespace vistra {

// Appends `name` and a newline. False when the file cannot be written or the
// name is empty or holds a line break.
bool AppendQueuedInput(std::string_view name);

// Removes the oldest complete line (blank lines are dropped) and returns it
// without its line end. False when there is none or the file is missing.
bool TakeQueuedInput(std::string& name);

}  // namespace vistra
