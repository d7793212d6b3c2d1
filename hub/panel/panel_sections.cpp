#include "panel/panel_sections.h"

#include <fstream>
#include <string_view>
#include <vector>
#include <sstream>

#include "board/board_state.h"
#include "xfs_host/endpoint.h"
#include "os/device_root.h"
#include "os/text.h"
#include "machine_control/pinpad_actions.h"
#include "reader/pcsc/pcsc_reader_text.h"
#include "machine_control/reader_actions.h"
#include "panel/screen_log_view.h"
#include "machine_control/terminal_actions.h"
#include "panel/trace_follower.h"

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

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

json TerminalSection() {
  std::string state, screen, attributes;
  if (!machine_control::TerminalCommand("state", state).empty() ||
      !machine_control::TerminalCommand("screen", screen).empty() ||
      !machine_control::TerminalCommand("attributes", attributes).empty()) {
    return {{"running", false}};
  }
  json out = {{"running", true}, {"text", SplitLines(Latin1ToUtf8(screen))}, {"attributes", SplitLines(attributes)}};
  for (const std::string& line : SplitLines(state)) {
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string name = line.substr(0, equals), value = line.substr(equals + 1);
    if (name == "leds") {
      json leds = json::array();
      for (char c : value) {
        if (c == '0' || c == '1') leds.push_back(c == '1');
      }
      out["leds"] = leds;
    } else if (name == "connection" || name == "operator" || name == "resolution" || name == "title") {
      out[name] = value;
    } else if (name == "reading" || name == "echo" || name == "key_mode" || name == "beeps" ||
               name == "password") {
      out[name] = std::strtoull(value.c_str(), nullptr, 10);
    }
  }
  return out;
}

json CardSummary(const reader_sim::CardData& card) {
  json out = {{"chip", card.chip.has_value()}};
  json tracks = json::array();
  for (const auto& track : card.tracks) tracks.push_back(track.has_value());
  out["tracks"] = tracks;
  return out;
}

json FaultSummary(const reader_sim::Fault& f) {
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
  out["lastReboot"] = lines.empty() ? json(nullptr) : json(Latin1ToUtf8(lines.back()));
  return out;
}

json PinPadSection() {
  return {{"running", machine_control::PinPadRunning()},
          {"log", SplitLines(LastLines(FileTail("devices/pinpad.log", 4096), 5))}};
}

json ServicesSection() {
  return {{"endpoints", xfs_host::EndpointNames()}};
}

json CardsSection() { return {{"names", machine_control::DeliveredCardNames()}}; }

// A file of the root whose change refreshes a section: its folder ("" for
// the root itself) and its name; a name "*.ext" stands for every name with
// that end, "*" for every name but `except`.
struct FileRule {
  const char* folder;
  const char* name;
  const char* except = nullptr;
};

bool Matches(const FileRule& rule, const std::string& folder, const std::string& name) {
  if (folder != rule.folder) return false;
  const std::string_view pattern = rule.name;
  if (pattern == "*") return rule.except == nullptr || name != rule.except;
  if (!pattern.empty() && pattern.front() == '*') {
    const std::string_view end = pattern.substr(1);
    return name.size() > end.size() && name.compare(name.size() - end.size(), end.size(), end) == 0;
  }
  return name == pattern;
}

// Every section: its name on the page, how it is read, and the files whose
// change refreshes it. Files that change on every library call or lock (the
// reader's call log and lock file) refresh none, so a running service does
// not wake the hub.
struct SectionDefinition {
  Section section;
  const char* name;
  json (*read)();  // null: followed by a TraceFollower
  std::vector<FileRule> files;
};

const std::vector<SectionDefinition>& Definitions() {
  static const std::vector<SectionDefinition> table = [] {
    std::vector<FileRule> traces;
    for (const char* file : TraceFollower::kTraceFiles) traces.push_back({"ATM/Trace", file});
    return std::vector<SectionDefinition>{
        {Section::Terminal, "terminal", TerminalSection, {{"devices", "terminal.sock"}}},
        {Section::Reader, "reader", ReaderSection, {{"devices", "reader.json"}}},
        {Section::Board, "board", BoardSection, {{"devices", "board.json"}}},
        {Section::Screen, "screen", ScreenSection,
         {{"devices", "screen.log"}, {"devices", "screen.input"}, {"", "reboot.log"}}},
        // winmsg/ holds one file per window, so the PIN pad window coming and
        // going shows there; next-handle changes with any window.
        {Section::PinPad, "pinpad", PinPadSection, {{"devices", "pinpad.log"}, {"winmsg", "*", "next-handle"}}},
        {Section::Traces, "traces", nullptr, traces},
        // The page asks the publisher for the list; this only tells it when
        // the endpoints in xfs/ change.
        {Section::Services, "services", ServicesSection, {{"xfs", "*.sock"}}},
        {Section::Cards, "cards", CardsSection, {}},
    };
  }();
  return table;
}

const SectionDefinition* Definition(Section section) {
  for (const SectionDefinition& definition : Definitions()) {
    if (definition.section == section) return &definition;
  }
  return nullptr;
}

}  // namespace

const char* SectionName(Section section) {
  const SectionDefinition* definition = Definition(section);
  return definition != nullptr ? definition->name : "?";
}

json ReadSection(Section section) {
  const SectionDefinition* definition = Definition(section);
  return definition != nullptr && definition->read != nullptr ? definition->read() : json(nullptr);
}

Sections SectionsOf(const std::string& folder, const std::string& name) {
  Sections sections;
  for (const SectionDefinition& definition : Definitions()) {
    for (const FileRule& rule : definition.files) {
      if (Matches(rule, folder, name)) sections.set(static_cast<std::size_t>(definition.section));
    }
  }
  return sections;
}

std::string LastLines(const std::string& text, std::size_t count) {
  if (count == 0) return "";
  std::size_t end = text.size();
  if (end > 0 && text[end - 1] == '\n') --end;
  std::size_t start = end;
  for (std::size_t seen = 0; start > 0; --start) {
    if (text[start - 1] == '\n' && ++seen == count) break;
  }
  return text.substr(start);
}

}  // namespace atmhub::panel
