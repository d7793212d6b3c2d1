#include "panel/panel_actions.h"

#include <cctype>
#include <string_view>

#include "TtuSimulatorProtocol.h"
#include "machine_control/board_actions.h"
#include "screen/input_queue.h"
#include "machine_control/pinpad_actions.h"
#include "machine_control/reader_actions.h"
#include "machine_control/standin_programs.h"
#include "machine_control/terminal_actions.h"

namespace atmhub::panel {
namespace {

using nlohmann::json;
namespace mc = machine_control;

constexpr std::size_t kMaxFaultOptions = 24;
constexpr std::size_t kMaxOptionBytes = 4096;
constexpr std::size_t kMaxInputNameBytes = 32;

PanelAction Refuse(std::string why) { return {std::move(why), {}}; }
PanelAction Run(std::function<std::string()> run) { return {"", std::move(run)}; }

// The string member `name`, or null when it is missing or not a string.
const std::string* StringMember(const json& request, const char* name) {
  const auto it = request.find(name);
  return it != request.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
}

const bool* BoolMember(const json& request, const char* name) {
  const auto it = request.find(name);
  return it != request.end() && it->is_boolean() ? it->get_ptr<const bool*>() : nullptr;
}

std::string Terminal(const std::string& line) {
  std::string output;
  return mc::TerminalCommand(line, output);
}

PanelAction TerminalKey(const json& request) {
  const std::string* key = StringMember(request, "key");
  if (key == nullptr) return Refuse("terminal.key needs a key");
  // Backspace is the Clear key of the simulator's keyboard, as on its face.
  if (*key == "enter" || *key == "cancel" || *key == "clear" || *key == "backspace") {
    const std::string line = "key " + (*key == "backspace" ? std::string("clear") : *key);
    return Run([line] { return Terminal(line); });
  }
  if (key->size() == 1 && ttu_sim::IsPrintableKey(static_cast<unsigned char>((*key)[0])) && (*key)[0] != ' ') {
    const std::string line = "type " + *key;
    return Run([line] { return Terminal(line); });
  }
  return Refuse("not a key of the terminal keyboard");
}

PanelAction TerminalSwitch(const json& request) {
  const std::string* position = StringMember(request, "position");
  if (position == nullptr || (*position != "supervisor" && *position != "inservice")) {
    return Refuse("the operator switch is supervisor or inservice");
  }
  const std::string line = "switch " + *position;
  return Run([line] { return Terminal(line); });
}

// The card of an insert or dip: a delivered card by name, or the text of a
// card file the user dropped on the page.
bool ParseCard(const json& request, reader_sim::CardData& card, std::string& error) {
  const std::string* name = StringMember(request, "card");
  const std::string* text = StringMember(request, "cardJson");
  if ((name == nullptr) == (text == nullptr)) {
    error = "give one of card (a delivered card) and cardJson (a card file)";
    return false;
  }
  if (name != nullptr) {
    error = mc::LoadDeliveredCard(*name, card);
    return error.empty();
  }
  if (text->size() > kMaxCardFileBytes) {
    error = "the card file is too large";
    return false;
  }
  return reader_sim::ParseCardJson(*text, card, error) && reader_sim::ValidateCard(card, error);
}

PanelAction ReaderCard(const json& request, bool dip) {
  reader_sim::CardData card;
  std::string error;
  if (!ParseCard(request, card, error)) return Refuse(error);
  const bool* entrance = BoolMember(request, "entrance");
  if (dip && entrance != nullptr) return Refuse("a dip does not stop at the entrance");
  const bool atEntrance = entrance != nullptr && *entrance;
  return Run([card, dip, atEntrance] { return dip ? mc::DipCard(card) : mc::InsertCard(card, atEntrance); });
}

// A card file dropped on the page is checked before the page offers it:
// what an insert of it would refuse is named at once.
PanelAction CheckCard(const json& request) {
  if (StringMember(request, "cardJson") == nullptr) return Refuse("reader.checkCard needs cardJson");
  reader_sim::CardData card;
  std::string error;
  if (!ParseCard(request, card, error)) return Refuse("not a card: " + error);
  return Run([] { return std::string(); });
}

PanelAction ReaderFault(const json& request) {
  const std::string* function = StringMember(request, "function");
  if (function == nullptr || !reader_sim::IsFunctionName(*function)) return Refuse("unknown library function");
  const auto options = request.find("options");
  if (options == request.end() || !options->is_array() || options->size() > kMaxFaultOptions) {
    return Refuse("options must be a list of fault options");
  }
  std::vector<std::string> list;
  for (const json& option : *options) {
    if (!option.is_string() || option.get_ref<const std::string&>().size() > kMaxOptionBytes) {
      return Refuse("every fault option is a short text");
    }
    list.push_back(option.get<std::string>());
  }
  reader_sim::Fault fault;
  if (std::string problem = mc::ParseFaultOptions(list, fault); !problem.empty()) return Refuse(problem);
  return Run([name = *function, fault] { return mc::SetReaderFault(name, fault); });
}

bool IsInputName(const std::string& name) {
  if (name.empty() || name.size() > kMaxInputNameBytes) return false;
  for (char c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-') return false;
  }
  return true;
}

std::string StartResetUtility(PagePrograms& programs) {
  // Started without a terminal, it shows its screens in devices/screen.log
  // and takes its answers from devices/screen.input.
  return programs.Start("the reset utility (Korrin)", (mc::ProgramFolder() / "Korrin").string());
}

PanelAction ReaderPlug(const json& request) {
  const bool* plugged = BoolMember(request, "plugged");
  if (plugged == nullptr) return Refuse("reader.plug needs plugged true or false");
  return Run([p = *plugged] { return mc::SetReaderPlugged(p); });
}

PanelAction BoardDoor(const json& request) {
  const bool* open = BoolMember(request, "open");
  if (open == nullptr) return Refuse("board.door needs open true or false");
  return Run([o = *open] { return mc::SetSafeDoor(o); });
}

PanelAction BoardFunctionKey(const json& request) {
  const std::string* key = StringMember(request, "key");
  const int code = key == nullptr ? -1 : mc::FunctionKeyCode(*key);
  if (code < 0) return Refuse("the function keys are F1 to F8");
  return Run([code] { return mc::PressBoardKey(code); });
}

PanelAction ScreenInput(const json& request) {
  const std::string* name = StringMember(request, "name");
  if (name == nullptr || !IsInputName(*name)) return Refuse("an input name is 1 to 32 letters, digits, _ or -");
  return Run([n = *name] { return vistra::AppendQueuedInput(n) ? "" : "cannot write devices/screen.input"; });
}

PanelAction StartPinPad(PagePrograms& programs) {
  return Run([&programs] {
    return mc::StartPinPad([&programs](const std::string& program) { return programs.Start("the PIN pad", program); });
  });
}

// Every action the page may ask for, with the parser that checks its
// arguments (beside "action") and makes the work.
struct ActionEntry {
  std::string_view name;
  PanelAction (*parse)(const json& request, PagePrograms& programs);
};

constexpr ActionEntry kActions[] = {
    // "key": "5" | "enter" | "cancel" | "clear" | "backspace"
    {"terminal.key", [](const json& r, PagePrograms&) { return TerminalKey(r); }},
    // "position": "supervisor" | "inservice"
    {"terminal.switch", [](const json& r, PagePrograms&) { return TerminalSwitch(r); }},
    // "plugged": true | false
    {"reader.plug", [](const json& r, PagePrograms&) { return ReaderPlug(r); }},
    // "card": "chip_and_mag" (a delivered card) or "cardJson": "{...}" (a
    // dropped card file); "entrance": true holds it at the entrance
    {"reader.insert", [](const json& r, PagePrograms&) { return ReaderCard(r, false); }},
    // "card" or "cardJson", as for reader.insert
    {"reader.dip", [](const json& r, PagePrograms&) { return ReaderCard(r, true); }},
    // "cardJson": "{...}"; refused unless it is a card, changes nothing
    {"reader.checkCard", [](const json& r, PagePrograms&) { return CheckCard(r); }},
    {"reader.withdraw", [](const json&, PagePrograms&) { return Run([] { return mc::WithdrawCard(); }); }},
    // "function": "UPCAStatus", "options": ["--times", "2", "--result", "8"]
    {"reader.fault", [](const json& r, PagePrograms&) { return ReaderFault(r); }},
    {"reader.clearFaults", [](const json&, PagePrograms&) { return Run([] { return mc::ClearReaderFaults(); }); }},
    // "open": true | false
    {"board.door", [](const json& r, PagePrograms&) { return BoardDoor(r); }},
    // "key": "F1".."F8"
    {"board.fkey", [](const json& r, PagePrograms&) { return BoardFunctionKey(r); }},
    // "name": "RESET"
    {"screen.input", [](const json& r, PagePrograms&) { return ScreenInput(r); }},
    // one reset utility at a time; it ends when the hub stops
    {"korrin.start", [](const json&, PagePrograms& p) { return Run([&p] { return StartResetUtility(p); }); }},
    // the PIN pad window; it ends when the hub stops
    {"pinpad.start", [](const json&, PagePrograms& p) { return StartPinPad(p); }},
    {"pinpad.stop", [](const json&, PagePrograms&) { return Run(mc::StopPinPad); }},
};

}  // namespace

PanelAction ParseAction(const json& request, PagePrograms& programs) {
  if (!request.is_object()) return Refuse("an action is a JSON object");
  const std::string* action = StringMember(request, "action");
  if (action == nullptr) return Refuse("no action named");
  for (const ActionEntry& entry : kActions) {
    if (entry.name == *action) return entry.parse(request, programs);
  }
  std::string known;
  for (const ActionEntry& entry : kActions) known += (known.empty() ? "" : ", ") + std::string(entry.name);
  return Refuse("unknown action '" + *action + "' (the actions: " + known + ")");
}

}  // namespace atmhub::panel
