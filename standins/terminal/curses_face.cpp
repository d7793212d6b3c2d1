/*
 * Paints snapshots of the terminal into a curses window and turns keystrokes into face actions. A
 * caller drains Poll until it reports no action, then hands a fresh view to Draw. Draw repaints
 * when the dirty flag is set (by Poll on a resize, by Note on a new text), when the view's version
 * differs from the last one drawn, or when the beep mark appears or expires. The constructor puts
 * the terminal into curses mode and the destructor restores it, so drawing and polling are valid
 * only in between.
 */
#include "curses_face.h"

#include <curses.h>

#include <algorithm>
#include <clocale>
#include <string>
#include <vector>

#include "TtuSimulatorProtocol.h"
#include "os/clock.h"

namespace vexbox {
namespace {

// A control code is its letter's place in the alphabet, and Q is the 17th. It reaches Poll only
// because raw() turns off the flow control that would otherwise swallow it.
constexpr int kCtrlQ = 17;
constexpr std::uint64_t kBeepMarkMs = 1500;

// The digit is '0' plus a three-bit mask, as Terminal::View builds it, so flags combine freely and
// '0' is plain text.
attr_t CellAttributes(char digit) {
  unsigned bits = static_cast<unsigned>(digit - '0');
  attr_t attributes = A_NORMAL;
  if (bits & ttu_sim::kAttributeUnderline) attributes |= A_UNDERLINE;
  if (bits & ttu_sim::kAttributeInverted) attributes |= A_REVERSE;
  if (bits & ttu_sim::kAttributeFlash) attributes |= A_BLINK;
  return attributes;
}

const char* EchoName(std::uint64_t echo) {
  switch (echo) {
    case ttu_sim::kEchoInvisible:
      return "invisible";
    case ttu_sim::kEchoText:
      return "text";
    case ttu_sim::kEchoFlashing:
      return "flashing";
    default:
      return "unknown";
  }
}

// The state beside (or under) the screen, one short line each.
std::vector<std::string> StatusLines(const TerminalView& view) {
  std::vector<std::string> lines;
  lines.push_back(view.serviceWindow != os::kNoWindow
                      ? "service: window " + std::to_string(view.serviceWindow)
                      : (view.serviceClosed ? "service: disconnected" : "service: waiting for one"));
  if (!view.reading) {
    lines.push_back("read: none");
  } else {
    std::string read = "read: ";
    read += view.keyMode == ttu_sim::kKeyModeNumeric ? "digits" : "keys";
    // The password mark wins over the echo kind: the kind is fixed when the read starts, while the
    // mark follows from the stars the service writes later.
    read += view.passwordEcho ? ", password (shown as *)" : std::string(", echo ") + EchoName(view.echoKind);
    lines.push_back(read);
  }
  lines.push_back(std::string("operator: ") + (view.supervisor ? "supervisor" : "in service"));
  lines.push_back("keys waiting for the service: " + std::to_string(view.inputCount));
  return lines;
}

// What each key of the keyboard does.
const std::vector<std::string>& KeyLines() {
  static const std::vector<std::string> lines = {
      "Keys:",
      "  Enter      Enter",
      "  Esc        Cancel",
      "  Backspace  Clear: erases the last",
      "             key typed (all of the",
      "             input when the service",
      "             sets CLEAR=ALLCLEAR)",
      "  F9, F10    supervisor, in service",
      "  Ctrl-Q     close the simulator",
  };
  return lines;
}

// Writes `text` at (row, column), cut at the window's edge: a line never
// wraps onto the next.
void Put(int row, int column, const std::string& text) {
  if (row < 0 || row >= LINES || column < 0 || column >= COLS) return;
  // With 80 columns and column 43, at most 37 bytes are written.
  mvaddnstr(row, column, text.c_str(), std::min(static_cast<int>(text.size()), COLS - column));
}

// Below this many columns beside the screen, the state goes under it (the
// longest line beside it is 35 characters).
constexpr int kSidePanelColumns = 36;

}  // namespace

CursesFace::CursesFace() {
  // Comes before initscr(), because curses takes the character encoding from the locale.
  std::setlocale(LC_ALL, "");
  initscr();
  raw();
  noecho();
  keypad(stdscr, TRUE);
  // getch() then returns ERR at once when nothing is typed; otherwise Poll would block the
  // caller's message loop.
  nodelay(stdscr, TRUE);
  // Function keys also begin with the Esc byte, so curses waits this many milliseconds before it
  // reports a lone Esc.
  set_escdelay(25);
  curs_set(0);
}

CursesFace::~CursesFace() { endwin(); }

void CursesFace::Note(const std::string& text) {
  note_ = text;
  dirty_ = true;
}

void CursesFace::Draw(const TerminalView& view) {
  std::uint64_t now = os::NowMs();
  // Compares the count, not the tone, so a second beep of the same kind restarts the mark.
  if (view.beepCount != drawnBeeps_) {
    drawnBeeps_ = view.beepCount;
    beepShownUntil_ = now + kBeepMarkMs;
    dirty_ = true;
  }
  bool beepMark = now < beepShownUntil_;
  // The mark expires by time alone, without a new version, so it is compared with what was last
  // drawn.
  if (!dirty_ && view.version == drawnVersion_ && beepMark == beepMarkDrawn_) return;
  dirty_ = false;
  drawnVersion_ = view.version;
  beepMarkDrawn_ = beepMark;

  erase();
  // The frame with the title in its top edge, the grid inside it.
  const int top = 0, left = 0;
  // Plain ASCII: line-drawing characters are not shown alike by every
  // terminal and multiplexer.
  const chtype corner = '+', horizontal = '-', vertical = '|';
  mvaddch(top, left, corner);
  mvhline(top, left + 1, horizontal, view.columns);
  mvaddch(top, left + view.columns + 1, corner);
  attron(A_BOLD);
  Put(top, left + 2, " " + view.title + " " + std::to_string(view.columns) + "x" + std::to_string(view.rows) + " ");
  attroff(A_BOLD);
  std::size_t start = 0;
  for (int y = 0; y < view.rows; ++y) {
    // Offsets found in the text also index the attributes, so both strings need the same layout,
    // newlines included. In a 40-column grid, row 1 starts at 41 in both.
    std::size_t end = view.text.find('\n', start);
    std::string row = view.text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    mvaddch(top + 1 + y, left, vertical);
    for (int x = 0; x < view.columns && x < static_cast<int>(row.size()); ++x) {
      char digit = view.attributes[start + static_cast<std::size_t>(x)];
      // Without the unsigned char step, a byte above 127 would sign-extend into the attribute
      // bits.
      mvaddch(top + 1 + y, left + 1 + x, static_cast<chtype>(static_cast<unsigned char>(row[x])) | CellAttributes(digit));
    }
    mvaddch(top + 1 + y, left + view.columns + 1, vertical);
    start = end == std::string::npos ? view.text.size() : end + 1;
  }
  const int bottom = top + view.rows + 1;
  mvaddch(bottom, left, corner);
  mvhline(bottom, left + 1, horizontal, view.columns);
  mvaddch(bottom, left + view.columns + 1, corner);

  // The LEDs, the state and the keys go beside the screen when the window
  // is wide enough (80x24 holds a 40x20 screen and all of it), else under it.
  const bool beside = COLS - (view.columns + 3) >= kSidePanelColumns;
  // A 40-column grid puts the panel at column 43. A window of 80 columns leaves 37 there, enough;
  // one of 78 leaves 35, so the panel goes under the grid.
  const int panelLeft = beside ? view.columns + 3 : 0;
  int line = beside ? top : bottom + 1;
  move(line, panelLeft);
  printw("LEDs");
  for (std::size_t i = 0; i < view.leds.size(); ++i) {
    printw(" ");
    if (view.leds[i]) attron(A_REVERSE | A_BOLD);
    printw("%zu", i + 1);
    if (view.leds[i]) attroff(A_REVERSE | A_BOLD);
  }
  if (beepMark) {
    attron(A_BOLD);
    printw("  BEEP %llu", static_cast<unsigned long long>(view.lastBeep));
    attroff(A_BOLD);
  }
  ++line;
  if (beside) {
    ++line;
    for (const std::string& text : StatusLines(view)) Put(line++, panelLeft, text);
    ++line;
    for (const std::string& text : KeyLines()) Put(line++, panelLeft, text);
    ++line;
  } else {
    std::string status;
    for (const std::string& text : StatusLines(view)) status += (status.empty() ? "" : " | ") + text;
    Put(line++, 0, status);
    Put(line++, 0, "Esc=Cancel  Backspace=Clear (erases a key)  F9=Supervisor  F10=In service  Ctrl-Q=Close");
  }
  // Under a 20-row grid the LEDs take row 22, the status 23, the keys 24 and the note 25; Put
  // drops whatever lies below the window.
  if (!note_.empty()) Put(line, panelLeft, note_);
  refresh();
}

FaceInput CursesFace::Poll() {
  int c = getch();
  FaceInput input;
  switch (c) {
    case ERR:
      break;
    // The action stays None, so the caller's drain loop ends here and goes on to Draw; keys queued
    // behind the resize wait for the next round.
    case KEY_RESIZE:
      dirty_ = true;
      break;
    case '\n':
    case '\r':
    case KEY_ENTER:
      input = {FaceAction::Key, ttu_sim::kKeyEnter};
      break;
    case 27:
      input = {FaceAction::Key, ttu_sim::kKeyCancel};
      break;
    case KEY_BACKSPACE:
    case 127:
    case 8:
      input = {FaceAction::Key, ttu_sim::kKeyClear};
      break;
    case KEY_F(9):
      input.action = FaceAction::Supervisor;
      break;
    case KEY_F(10):
      input.action = FaceAction::InService;
      break;
    case kCtrlQ:
      input.action = FaceAction::Close;
      break;
    default:
      // The range check must precede the narrowing: a curses code such as 321 would otherwise
      // become 65, the letter A.
      if (c >= 0 && c < 256 && ttu_sim::IsPrintableKey(static_cast<unsigned>(c))) {
        input = {FaceAction::Key, static_cast<std::uint8_t>(c)};
      }
      break;
  }
  return input;
}

}  // namespace vexbox
