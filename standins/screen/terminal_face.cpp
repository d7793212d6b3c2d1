/*
 * Draws screens with curses and turns key presses into calls of a handler. Start sets curses up on
 * the caller's thread and only then launches the face thread, which loops in Run until stop_ is
 * set. Show stores a screen and raises redraw_ under mutex_; the loop picks both up on its next
 * pass, draws, and waits briefly for a key. The destructor joins the thread before it shuts curses
 * down, so the two never use the terminal at once.
 */
#include "terminal_face.h"

#include <curses.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstring>
#include <string>

namespace vistra {
namespace {

// Key poll period of the face thread; also bounds how long stopping takes.
constexpr int kKeyPollMs = 100;

bool WantsTerminal() {
  const char* choice = getenv("ATM_SCREEN_FACE");
  if (choice != nullptr && std::strcmp(choice, "headless") == 0) return false;
  if (choice != nullptr && std::strcmp(choice, "terminal") == 0) return true;
  const char* term = getenv("TERM");
  return isatty(STDIN_FILENO) && isatty(STDOUT_FILENO) && term != nullptr && *term != '\0' &&
         std::strcmp(term, "dumb") != 0;
}

// Writes `text` at (row, column), cut to the window width.
void Put(int row, int column, const std::wstring& text) {
  // Positions outside the window are dropped here, so Draw can count rows upwards without checking
  // the window height.
  if (row < 0 || row >= LINES || column < 0 || column >= COLS) return;
  int room = COLS - column;
  mvaddnwstr(row, column, text.c_str(), static_cast<int>(std::min<std::size_t>(text.size(), room)));
}

// When getch runs out of time it returns ERR, which matches no key and so gives 0.
int KeyFromInput(int ch) {
  for (int key = 1; key <= 8; ++key) {
    if (ch == KEY_F(key) || ch == '0' + key) return key;
  }
  return 0;
}

}  // namespace

std::unique_ptr<ScreenFace> StartFace(KeyHandler onKey) {
  if (!WantsTerminal()) return nullptr;
  return TerminalFace::Start(std::move(onKey));
}

std::unique_ptr<TerminalFace> TerminalFace::Start(KeyHandler onKey) {
  std::unique_ptr<TerminalFace> face(new TerminalFace(std::move(onKey)));
  // curses takes the character encoding from the locale, so this must come before newterm for
  // non-ASCII text to be drawn properly.
  std::setlocale(LC_CTYPE, "");
  SCREEN* terminal = newterm(nullptr, stdout, stdin);
  // terminal_ is still null and no thread runs yet, so destroying `face` makes no curses call.
  if (terminal == nullptr) return nullptr;
  face->terminal_ = terminal;
  cbreak();
  noecho();
  keypad(stdscr, TRUE);
  curs_set(0);
  // Limits each getch, so Run gets back to checking stop_ and redraw_ even when no key is pressed.
  timeout(kKeyPollMs);
  face->thread_ = std::thread([raw = face.get()] { raw->Run(); });
  return face;
}

TerminalFace::TerminalFace(KeyHandler onKey) : onKey_(std::move(onKey)) {}

TerminalFace::~TerminalFace() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (terminal_ != nullptr) {
    endwin();
    delscreen(static_cast<SCREEN*>(terminal_));
  }
}

void TerminalFace::Show(const ScreenDefinition& shown) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A second Show before the thread looks again replaces the first; only the latest screen is
  // drawn.
  shown_ = shown;
  redraw_ = true;
}

void TerminalFace::Run() {
  while (!stop_) {
    ScreenDefinition toDraw;
    bool redraw = false;
    {
      // The copy is made under the lock and drawn after its release, so Show never waits for
      // terminal output.
      std::lock_guard<std::mutex> lock(mutex_);
      if (redraw_) {
        toDraw = shown_;
        redraw = true;
        redraw_ = false;
      }
    }
    if (redraw) Draw(toDraw);
    int ch = getch();  // waits up to kKeyPollMs
    if (ch == KEY_RESIZE) {
      std::lock_guard<std::mutex> lock(mutex_);
      redraw_ = true;
      continue;
    }
    int key = KeyFromInput(ch);
    // mutex_ is not held here, so the handler may lead to a Show call without a deadlock.
    if (key != 0 && onKey_) onKey_(key);
  }
}

void TerminalFace::Draw(const ScreenDefinition& shown) {
  erase();
  box(stdscr, 0, 0);
  int row = 1;
  if (!shown.title.empty()) {
    attron(A_BOLD);
    Put(row, 3, shown.title);
    attroff(A_BOLD);
    row += 2;
  }
  for (const auto& line : shown.lines) Put(row++, 3, line);

  // Buttons sit beside their keys: odd keys down the left edge, even keys
  // down the right edge, four rows from the bottom.
  int firstButtonRow = LINES - 10;
  // Long text pushes the buttons down: with 24 lines they start at row 14, but if the text ends
  // with row at 16 they start at 17.
  if (firstButtonRow < row + 1) firstButtonRow = row + 1;
  for (const auto& button : shown.buttons) {
    // Integer division pairs the keys: F1 and F2 get offset 0, F3 and F4 offset 2, F7 and F8
    // offset 6.
    int buttonRow = firstButtonRow + ((button.key - 1) / 2) * 2;
    std::wstring label = button.label.empty() ? button.inputName : button.label;
    if (button.key % 2 == 1) {
      Put(buttonRow, 1, L"[" + KeyName(button.key) + L"] " + label);
    } else {
      std::wstring text = label + L" [" + KeyName(button.key) + L"]";
      // Ends the text just inside the right border: 10 characters in 80 columns start at 69 and
      // end at 78. A label that is too long starts at column 1 and is cut by Put.
      Put(buttonRow, std::max(1, COLS - 1 - static_cast<int>(text.size())), text);
    }
  }
  Put(LINES - 1, 2, L" F1..F8 or 1..8 press a button | screen " + shown.number + L" ");
  refresh();
}

}  // namespace vistra
