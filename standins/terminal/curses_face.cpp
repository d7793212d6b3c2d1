#include "curses_face.h"

#include <curses.h>

#include <clocale>
#include <string>

#include "TtuSimulatorProtocol.h"
#include "os/clock.h"

namespace vexbox {
namespace {

constexpr int kCtrlQ = 17;
constexpr std::uint64_t kBeepMarkMs = 1500;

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

std::string StatusLine(const TerminalView& view) {
  std::string status = view.serviceWindow != os::kNoWindow
                           ? "service window " + std::to_string(view.serviceWindow)
                           : (view.serviceClosed ? "disconnected" : "waiting for the service");
  if (view.reading) {
    status += " | reading ";
    status += view.keyMode == ttu_sim::kKeyModeNumeric ? "digits" : "keys";
    status += ", echo ";
    status += EchoName(view.echoKind);
  }
  status += " | operator: ";
  status += view.supervisor ? "supervisor" : "in service";
  status += " | keys in block: " + std::to_string(view.inputCount);
  return status;
}

}  // namespace

CursesFace::CursesFace() {
  std::setlocale(LC_ALL, "");
  initscr();
  raw();
  noecho();
  keypad(stdscr, TRUE);
  nodelay(stdscr, TRUE);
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
  if (view.beepCount != drawnBeeps_) {
    drawnBeeps_ = view.beepCount;
    beepShownUntil_ = now + kBeepMarkMs;
    dirty_ = true;
  }
  bool beepMark = now < beepShownUntil_;
  if (!dirty_ && view.version == drawnVersion_ && beepMark == beepMarkDrawn_) return;
  dirty_ = false;
  drawnVersion_ = view.version;
  beepMarkDrawn_ = beepMark;

  erase();
  attron(A_BOLD);
  mvprintw(0, 0, "%s  %dx%d", view.title.c_str(), view.columns, view.rows);
  attroff(A_BOLD);
  // The frame, then the grid inside it.
  const int top = 1, left = 0;
  // Plain ASCII: line-drawing characters are not shown alike by every
  // terminal and multiplexer.
  const chtype corner = '+', horizontal = '-', vertical = '|';
  mvaddch(top, left, corner);
  mvhline(top, left + 1, horizontal, view.columns);
  mvaddch(top, left + view.columns + 1, corner);
  std::size_t start = 0;
  for (int y = 0; y < view.rows; ++y) {
    std::size_t end = view.text.find('\n', start);
    std::string row = view.text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    mvaddch(top + 1 + y, left, vertical);
    for (int x = 0; x < view.columns && x < static_cast<int>(row.size()); ++x) {
      char digit = view.attributes[start + static_cast<std::size_t>(x)];
      mvaddch(top + 1 + y, left + 1 + x, static_cast<chtype>(static_cast<unsigned char>(row[x])) | CellAttributes(digit));
    }
    mvaddch(top + 1 + y, left + view.columns + 1, vertical);
    start = end == std::string::npos ? view.text.size() : end + 1;
  }
  const int bottom = top + view.rows + 1;
  mvaddch(bottom, left, corner);
  mvhline(bottom, left + 1, horizontal, view.columns);
  mvaddch(bottom, left + view.columns + 1, corner);

  move(bottom + 1, 0);
  printw("LEDs ");
  for (std::size_t i = 0; i < view.leds.size(); ++i) {
    printw(" %zu", i + 1);
    if (view.leds[i]) attron(A_REVERSE | A_BOLD);
    printw("%s", view.leds[i] ? "(*)" : "( )");
    if (view.leds[i]) attroff(A_REVERSE | A_BOLD);
  }
  if (beepMark) {
    attron(A_BOLD);
    printw("   BEEP %llu", static_cast<unsigned long long>(view.lastBeep));
    attroff(A_BOLD);
  }
  mvprintw(bottom + 2, 0, "%s", StatusLine(view).c_str());
  mvprintw(bottom + 3, 0, "Enter  Esc=Cancel  Backspace=Clear  F9=Supervisor  F10=In service  Ctrl-Q=Close");
  if (!note_.empty()) mvprintw(bottom + 4, 0, "%s", note_.c_str());
  refresh();
}

FaceInput CursesFace::Poll() {
  int c = getch();
  FaceInput input;
  switch (c) {
    case ERR:
      break;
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
      if (c >= 0 && c < 256 && ttu_sim::IsPrintableKey(static_cast<unsigned>(c))) {
        input = {FaceAction::Key, static_cast<std::uint8_t>(c)};
      }
      break;
  }
  return input;
}

}  // namespace vexbox
