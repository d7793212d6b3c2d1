#pragma once
// The simulator's face on a terminal: the grid inside a frame, and beside it
// (under it in a narrow window) the eight LEDs, a beep mark, the state (the
// service, the read with its echo, password included, the operator switch)
// and what each key does (Enter, Esc = Cancel, Backspace = Clear, F9
// supervisor, F10 in service, Ctrl-Q close). An 80x24 window shows all of it
// for a 40x20 screen.
//
// Used from the main thread only (the terminal library is not thread-safe).
#include <cstdint>

#include "terminal.h"

namespace vexbox {

enum class FaceAction { None, Key, Supervisor, InService, Close };

struct FaceInput {
  FaceAction action = FaceAction::None;
  std::uint8_t key = 0;  // for FaceAction::Key
};

class CursesFace {
 public:
  CursesFace();
  ~CursesFace();  // gives the terminal back
  CursesFace(const CursesFace&) = delete;
  CursesFace& operator=(const CursesFace&) = delete;

  // Draws the view when it changed (or the terminal was resized).
  void Draw(const TerminalView& view);
  // The next key typed, without waiting; action None when there is none.
  FaceInput Poll();
  // Shows a short note in the status area until the next one.
  void Note(const std::string& text);

 private:
  std::uint64_t drawnVersion_ = 0;
  std::uint64_t drawnBeeps_ = 0;
  std::uint64_t beepShownUntil_ = 0;
  bool beepMarkDrawn_ = false;
  std::string note_;
  bool dirty_ = true;
};

}  // namespace vexbox
