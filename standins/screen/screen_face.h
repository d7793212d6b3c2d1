#pragma once
// A face of the screen control: something that draws the shown screen and
// reports key presses. Without a face the control is headless (the screen log
// and the input queue are its only outside view).
#include <functional>
#include <memory>

#include "screen_definition.h"

namespace vistra {

class ScreenFace {
 public:
  virtual ~ScreenFace() = default;
  // Draws `shown` (copied; drawing happens on the face's own thread).
  // Never blocks for long; callable from any thread.
  virtual void Show(const ScreenDefinition& shown) = 0;
};

// Called by a face, on its own thread, when function key `key` (1..8) is
// pressed. The face holds none of its locks during the call.
using KeyHandler = std::function<void(int key)>;

// Starts the face this process should have: the terminal face when
// ATM_SCREEN_FACE is "terminal", or when it is unset and standard input and
// output are terminals (TERM set, not "dumb"); null (headless) otherwise or
// when the terminal cannot be set up.
std::unique_ptr<ScreenFace> StartFace(KeyHandler onKey);

}  // namespace vistra
