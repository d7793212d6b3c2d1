/*
 * Turns a page request into either a refusal or a function to run later. ParseAction picks a
 * branch by the action name; the branch checks and copies what it needs from the JSON, and the
 * function it returns calls the machine control code and reports "" or a reason. Because copies
 * are captured, the request may be gone by the time the function runs; only `programs` is held by
 * reference.
 */
#include "panel_actions.h"

#include <cctype>

#include "TtuSimulatorProtocol.h"
#include "board_actions.h"
#include "input_queue.h"
#include "pinpad_actions.h"
#include "reader_actions.h"
#include "standin_programs.h"
#include "terminal_actions.h"

namespace atmhub::panel {
namespace {

using nlohmann::json;
namespace mc = machine_control;

// A dropped card file is small; the largest delivered one is far below this.
constexpr std::size_t kMaxCardJsonBytes = 64 * 1024;
constexpr std::size_t kMaxFaultOptions = 24;
constexpr std::size_t kMaxOptionBytes = 4096;
constexpr std::size_t kMaxInputNameBytes = 32;

// Refuse and Run keep `error` and `run` apart: a refusal carries an empty function, and calling
// that would throw, so `error` has to be tested first.
PanelAction Refuse(std::string why) { return {std::move(why), {}}; }
PanelAction Run(std::function<std::string()> run) { return {"", std::move(run)}; }

// The string member `name`, or null when it is missing or not a string.
const std::string* StringMember(const json& request, const char* name) {
  const auto it = request.find(name);
  return it != request.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
}

// A wrong type reads the same as a missing member, so "open": "true" or 1 is refused, not
// converted. For the optional `entrance` it means a wrong type counts as left out. The pointer
// looks into `request` and is valid no longer than it.
const bool* BoolMember(const json& request, const char* name) {
  const auto it = request.find(name);
  return it != request.end() && it->is_boolean() ? it->get_ptr<const bool*>() : nullptr;
}

// The command's output is dropped; only the error text it returns reaches the caller.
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
  // The cast keeps a byte of 0x80 or above from turning negative. Only a single byte is taken: "5"
  // becomes the line "type 5", while an accented letter is two bytes in UTF-8 and is refused.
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
  // The two sides are equal when neither or both members were given, and either case would leave
  // open which card is meant.
  if ((name == nullptr) == (text == nullptr)) {
    error = "give one of card (a delivered card) and cardJson (a card file)";
    return false;
  }
  if (name != nullptr) {
    error = mc::LoadDeliveredCard(*name, card);
    return error.empty();
  }
  if (text->size() > kMaxCardJsonBytes) {
    error = "the card file is too large";
    return false;
  }
  return reader_sim::ParseCardJson(*text, card, error) && reader_sim::ValidateCard(card, error);
}

// Insert and dip share the parsing and differ in the `entrance` rule and the call made. The card
// is resolved before the function is built, so the function carries the card's data and not a name
// to look up later.
PanelAction ReaderCard(const json& request, bool dip) {
  reader_sim::CardData card;
  std::string error;
  if (!ParseCard(request, card, error)) return Refuse(error);
  const bool* entrance = BoolMember(request, "entrance");
  // The member's presence counts here, not its value: "entrance": false is refused on a dip too.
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
  // A good card still needs a function to run, so this one does nothing and returns "", which
  // counts as success.
  return Run([] { return std::string(); });
}

PanelAction ReaderFault(const json& request) {
  const std::string* function = StringMember(request, "function");
  if (function == nullptr || !reader_sim::IsFunctionName(*function)) return Refuse("unknown library function");
  const auto options = request.find("options");
  // Count and sizes are bounded before anything is copied: 24 options of 4096 bytes come to 96 KiB
  // at most. An empty list passes this check and is left to ParseFaultOptions to judge.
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

// The cast is required, as std::isalnum is undefined for a negative char. "RESET" and "PIN_1"
// pass; a name with a space, slash, dot or line break does not.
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

}  // namespace

// Names are compared exactly, case included, and one that matches no branch reaches the refusal at
// the end. Members an action does not look at are ignored, not refused.
PanelAction ParseAction(const json& request, PagePrograms& programs) {
  if (!request.is_object()) return Refuse("an action is a JSON object");
  const std::string* action = StringMember(request, "action");
  if (action == nullptr) return Refuse("no action named");
  const std::string& a = *action;
  if (a == "terminal.key") return TerminalKey(request);
  if (a == "terminal.switch") return TerminalSwitch(request);
  if (a == "reader.plug") {
    const bool* plugged = BoolMember(request, "plugged");
    if (plugged == nullptr) return Refuse("reader.plug needs plugged true or false");
    return Run([p = *plugged] { return mc::SetReaderPlugged(p); });
  }
  if (a == "reader.insert" || a == "reader.dip") return ReaderCard(request, a == "reader.dip");
  if (a == "reader.checkCard") return CheckCard(request);
  if (a == "reader.withdraw") return Run([] { return mc::WithdrawCard(); });
  if (a == "reader.fault") return ReaderFault(request);
  if (a == "reader.clearFaults") return Run([] { return mc::ClearReaderFaults(); });
  if (a == "board.door") {
    const bool* open = BoolMember(request, "open");
    if (open == nullptr) return Refuse("board.door needs open true or false");
    return Run([o = *open] { return mc::SetSafeDoor(o); });
  }
  if (a == "board.fkey") {
    const std::string* key = StringMember(request, "key");
    // A missing key is given -1 so that the one check below covers it together with a negative
    // answer from FunctionKeyCode.
    const int code = key == nullptr ? -1 : mc::FunctionKeyCode(*key);
    if (code < 0) return Refuse("the function keys are F1 to F8");
    return Run([code] { return mc::PressBoardKey(code); });
  }
  if (a == "screen.input") {
    const std::string* name = StringMember(request, "name");
    if (name == nullptr || !IsInputName(*name)) return Refuse("an input name is 1 to 32 letters, digits, _ or -");
    return Run([n = *name] { return vistra::AppendQueuedInput(n) ? "" : "cannot write devices/screen.input"; });
  }
  if (a == "korrin.start") return Run([&programs] { return StartResetUtility(programs); });
  if (a == "pinpad.start") {
    return Run([&programs] {
      // StartPinPad is handed the means to start a program, so that what it starts this way
      // belongs to `programs`, as the reset utility does.
      return mc::StartPinPad([&programs](const std::string& program) { return programs.Start("the PIN pad", program); });
    });
  }
  if (a == "pinpad.stop") return Run(mc::StopPinPad);
  return Refuse("unknown action '" + a + "'");
}

}  // namespace atmhub::panel
