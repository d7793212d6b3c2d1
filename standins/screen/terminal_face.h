#pragma once
// The terminal face: a full-screen text UI on the process's terminal that
// draws the shown screen with its title, text and the buttons beside their
// function keys (F1, F3, F5, F7 on the left; F2, F4, F6, F8 on the right),
// and takes F1..F8 or the digits 1..8 from the keyboard.
//
// All terminal calls are made on the face's own thread (the terminal library
// is not thread-safe); Show only hands a copy of the screen over.
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "screen_face.h"

namespace vistra {

class TerminalFace : public ScreenFace {
 public:
  // Sets up the terminal and starts the face thread; null when the terminal
  // cannot be set up.
  static std::unique_ptr<TerminalFace> Start(KeyHandler onKey);
  // Stops the thread (within about 100 ms) and restores the terminal.
  ~TerminalFace() override;

  void Show(const ScreenDefinition& shown) override;

 private:
  explicit TerminalFace(KeyHandler onKey);
  void Run();
  void Draw(const ScreenDefinition& shown);

  KeyHandler onKey_;
  std::mutex mutex_;
  ScreenDefinition shown_;  // guarded by mutex_
  bool redraw_ = true;      // guarded by mutex_
  std::atomic<bool> stop_{false};
  void* terminal_ = nullptr;  // the terminal library's screen handle
  std::thread thread_;
};

}  // namespace vistra
