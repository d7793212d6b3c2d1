#pragma once
// The simulated text terminal: what the service has drawn and set (grid,
// LEDs, beep, read state), the keyboard that feeds the shared block's input
// part, and the operator switch.
//
// Threads: the window procedure (the main thread), the control server and
// the face call in at any time; one lock guards the state. Messages to the
// service window are sent or posted after the lock is released.
#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "os/winmsg.h"
#include "text_grid.h"

namespace vexbox {

// The state as the face draws it.
struct TerminalView {
  std::string title;
  int columns = 0, rows = 0;
  std::string text;                       // grid rows joined by '\n'
  std::string attributes;                 // one digit per cell, same shape
  std::array<bool, 8> leds{};
  std::uint64_t lastBeep = 0;             // WM_SIM_BEEP wParam, 0 before any
  std::uint64_t beepCount = 0;
  bool reading = false;
  std::uint64_t keyMode = 0, echoKind = 0;
  // The read echoes keys as stars: the service wrote only '*' (with its
  // cursor) into the screen since the read started. The read messages do
  // not tell a password read from a text read; what the service draws does.
  bool passwordEcho = false;
  os::WindowHandle serviceWindow = os::kNoWindow;
  bool serviceClosed = false;             // WM_SIM_CLOSE came
  bool supervisor = false;
  unsigned inputCount = 0;
  std::uint64_t version = 0;              // changes with every change above
};

enum class KeyResult {
  Delivered,     // stored and announced to the service window
  NotAnnounced,  // stored, but the service window could not be reached
  NoService,     // no service window: the key is refused
  InputFull,     // the input part takes no more keys
  NotAKey,       // not a key of the terminal keyboard
};

class Terminal {
 public:
  // `block` is the mapped shared block (kSharedBlockSize bytes), which
  // outlives the terminal.
  Terminal(std::string title, unsigned char* block);

  // Handles a WM_SIM_* message; false for any other message.
  bool HandleServiceMessage(std::uint32_t message, std::uint64_t wParam, std::int64_t lParam);

  // A key of the keyboard: a printable code or kKeyEnter/kKeyCancel/kKeyClear.
  KeyResult PressKey(std::uint8_t code);
  // Sets the operator switch and sends WM_SP_OPERATOR_SWITCH to the service
  // (timed send); false when there is no service window or the send failed.
  bool SwitchOperator(bool supervisor);
  // Tells the service the simulator is closing (timed send); false when
  // there is no service window or the send failed.
  bool AnnounceClose();

  // `listener` runs after every change of the view, on the thread that made
  // it and under the terminal's lock: it must neither block nor call back
  // into the terminal. Null removes it.
  void SetChangeListener(std::function<void()> listener);

  TerminalView View() const;
  // The grid as text, its attribute bits (one digit per cell, same shape),
  // and the state as "name=value" lines.
  std::string ScreenText() const;
  std::string AttributesText() const;
  std::string StateText() const;

 private:
  // Takes note of what a read echoed into the screen (mutex_ held).
  void NoteEcho(std::string_view text);
  void Changed() {
    ++version_;
    if (listener_) listener_();
  }
  unsigned InputCount() const;

  mutable std::mutex mutex_;
  const std::string title_;
  unsigned char* const block_;
  TextGrid grid_;
  std::array<bool, 8> leds_{};
  std::uint64_t lastBeep_ = 0, beepCount_ = 0;
  bool reading_ = false;
  std::uint64_t keyMode_ = 0, echoKind_ = 0, flashClears_ = 0;
  bool passwordEcho_ = false;
  os::WindowHandle serviceWindow_ = os::kNoWindow;
  bool serviceClosed_ = false;
  bool supervisor_ = false;
  std::uint64_t version_ = 1;
  std::function<void()> listener_;
};

}  // namespace vexbox
