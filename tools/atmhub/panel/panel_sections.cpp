/*
 * Reads the machine's current state, one section at a time, into the JSON the page shows.
 * ReadSection hands over to one function per section, which gathers its data afresh and keeps
 * nothing between calls. A failed read shows in the data itself, as "running": false, an "error"
 * member or "valid": false. The helpers cut log tails, split lines and convert Latin-1 text, since
 * the JSON library by default throws when it dumps bytes that are not UTF-8.
 */
#include "panel_sections.h"

#include <fstream>
#include <sstream>

#include "board_state.h"
#include "endpoint.h"
#include "os/device_root.h"
#include "os/text.h"
#include "pinpad_actions.h"
#include "pcsc_reader_text.h"
#include "reader_actions.h"
#include "screen_log_view.h"
#include "terminal_actions.h"

namespace atmhub::panel {
namespace {

using nlohmann::json;

// How much of the end of the screen log holds the last screen.
constexpr std::size_t kScreenLogTailBytes = 16 * 1024;

// The last `bytes` bytes of a file of the root ("" when it is missing).
std::string FileTail(const char* file, std::size_t bytes) {
  std::ifstream in(os::RootPath(file), std::ios::binary);
  if (!in) return "";
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  // Held at 0 for a short file, since a seek to before its start would fail. A file of 20000 bytes
  // read with a limit of 16384 starts at 3616.
  const std::streamoff from = size > static_cast<std::streamoff>(bytes) ? size - static_cast<std::streamoff>(bytes) : 0;
  in.seekg(from);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A cut line at the start is not shown.
  if (from > 0) text.erase(0, text.find('\n') == std::string::npos ? text.size() : text.find('\n') + 1);
  return text;
}

// The simulator's screen and the reboot log are ISO-8859-1; the page takes
// UTF-8.
std::string Latin1ToUtf8(const std::string& text) { return os::WideToUtf8(os::AnsiToWide(text)); }

// A final line break adds no empty line: "a\nb\n" gives two lines. Empty lines in between are
// kept, and a '\r' stays on its line.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

json TerminalSection() {
  std::string state, screen, attributes;
  // The commands stop at the first failure, and any failure counts as no simulator running, so the
  // page gets the whole terminal or none of it.
  if (!machine_control::TerminalCommand("state", state).empty() ||
      !machine_control::TerminalCommand("screen", screen).empty() ||
      !machine_control::TerminalCommand("attributes", attributes).empty()) {
    return {{"running", false}};
  }
  json out = {{"running", true}, {"text", SplitLines(Latin1ToUtf8(screen))}, {"attributes", SplitLines(attributes)}};
  // The state is name=value lines, split at the first '=', so "title=A=B" gives the title "A=B".
  // Names not listed below are dropped.
  for (const std::string& line : SplitLines(state)) {
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string name = line.substr(0, equals), value = line.substr(equals + 1);
    if (name == "leds") {
      json leds = json::array();
      for (char c : value) {
        // Other characters are skipped, so "101" and "1 0 1" both give true, false, true.
        if (c == '0' || c == '1') leds.push_back(c == '1');
      }
      out["leds"] = leds;
    } else if (name == "connection" || name == "operator" || name == "resolution" || name == "title") {
      out[name] = value;
    } else if (name == "reading" || name == "echo" || name == "key_mode" || name == "beeps" ||
               name == "password") {
      // strtoull does not throw: a value that is not a number becomes 0.
      out[name] = std::strtoull(value.c_str(), nullptr, 10);
    }
  }
  return out;
}

// Tells only whether the chip and each track are there, not what they hold.
json CardSummary(const reader_sim::CardData& card) {
  json out = {{"chip", card.chip.has_value()}};
  json tracks = json::array();
  for (const auto& track : card.tracks) tracks.push_back(track.has_value());
  out["tracks"] = tracks;
  return out;
}

json FaultSummary(const reader_sim::Fault& f) {
  // Indexed by the value of FaultKind, so the order must follow the enum's, and a new kind needs a
  // name here or the index runs past the end.
  static const char* const kinds[] = {"reply", "exception", "accessFault", "delay"};
  json out = {{"times", f.times}, {"kind", kinds[static_cast<int>(f.kind)]}};
  if (f.kind == reader_sim::FaultKind::Delay) out["delayMs"] = f.delayMs;
  if (f.kind == reader_sim::FaultKind::Reply) {
    out["result"] = f.result;
    if (f.replyType) out["replyType"] = *f.replyType;
    if (f.status) out["status"] = *f.status;
  }
  return out;
}

json ReaderSection() {
  reader_sim::ReaderState s;
  std::string error;
  if (!reader_sim::ReadState(s, error)) return {{"error", error}};
  // Made an object explicitly, so that no faults come out as {} and not as null.
  json faults = json::object();
  for (const auto& [function, fault] : s.faults) faults[function] = FaultSummary(fault);
  json out = {{"plugged", s.plugged},
              {"position", std::string(1, reader_sim::CardPosition(s))},
              {"atEntrance", s.cardAtEntrance},
              {"latched", s.latched},
              {"chipPowered", s.chipPowered},
              {"led", std::string(1, static_cast<char>(s.ledColor))},
              {"firmware", s.firmware},
              {"faults", faults},
              {"functions", reader_sim::FunctionNames()}};
  out["card"] = s.card ? CardSummary(*s.card) : json(nullptr);
  out["chipSource"] =
      s.chipSource.pcsc ? "PC/SC reader " + reader_pcsc::DescribePcscReader(s.chipSource.reader) : "simulated";
  return out;
}

json BoardSection() {
  board_files::BoardState state;
  // The other members are sent even when the read fails, so the page has to look at `valid` first.
  const bool valid = board_files::ReadBoardState(state);
  return {{"valid", valid},
          {"safeDoorOpen", state.safeDoorOpen},
          {"operatorSwitchOn", state.operatorSwitchOn},
          {"pendingKeys", state.functionKeys}};
}

json ScreenSection() {
  json out = LastScreen(FileTail("devices/screen.log", kScreenLogTailBytes));
  const std::string reboots = FileTail("reboot.log", 4096);
  const auto lines = SplitLines(reboots);
  // Only the newest reboot is shown; a missing or empty log gives null.
  out["lastReboot"] = lines.empty() ? json(nullptr) : json(Latin1ToUtf8(lines.back()));
  return out;
}

json PinPadSection() {
  // Five lines at most, and fewer when long ones fill the 4096 bytes read.
  return {{"running", machine_control::PinPadRunning()},
          {"log", SplitLines(LastLines(FileTail("devices/pinpad.log", 4096), 5))}};
}

json ServicesSection() {
  // The page asks the publisher for the list; this only tells it when the
  // endpoints in xfs/ change.
  return {{"endpoints", xfs_host::EndpointNames()}};
}

}  // namespace

// Without a default label, compilers can warn about a section added to the enum but not named
// here. Count is no section and ends at "?".
const char* SectionName(Section section) {
  switch (section) {
    case Section::Terminal: return "terminal";
    case Section::Reader: return "reader";
    case Section::Board: return "board";
    case Section::Screen: return "screen";
    case Section::PinPad: return "pinpad";
    case Section::Traces: return "traces";
    case Section::Services: return "services";
    case Section::Cards: return "cards";
    case Section::Count: break;
  }
  return "?";
}

json ReadSection(Section section) {
  switch (section) {
    case Section::Terminal: return TerminalSection();
    case Section::Reader: return ReaderSection();
    case Section::Board: return BoardSection();
    case Section::Screen: return ScreenSection();
    case Section::PinPad: return PinPadSection();
    case Section::Traces: break;  // followed by TraceFollower
    case Section::Services: return ServicesSection();
    case Section::Cards: return {{"names", machine_control::DeliveredCardNames()}};
    case Section::Count: break;
  }
  // Null stands for a section with nothing to read here.
  return nullptr;
}

std::string LastLines(const std::string& text, std::size_t count) {
  if (count == 0) return "";
  std::size_t end = text.size();
  // The final line break ends the last line and must not count as the start of another.
  if (end > 0 && text[end - 1] == '\n') --end;
  std::size_t start = end;
  // Walks back to the count-th line break. For "a\nb\nc\n" and a count of 2, end is 5, the breaks
  // at 3 and 1 are seen, and start stops at 2, giving "b\nc\n". With too few lines start reaches 0
  // and the whole text is returned.
  for (std::size_t seen = 0; start > 0; --start) {
    if (text[start - 1] == '\n' && ++seen == count) break;
  }
  return text.substr(start);
}

}  // namespace atmhub::panel
