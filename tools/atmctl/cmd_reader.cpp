// atmctl reader: drives the simulated dip reader (its state in
// devices/reader.json) from the command line: plug it in or out, insert, dip
// and withdraw cards, inject faults, change the firmware version and read
// the call log.
#include <cctype>
#include <iostream>
#include <optional>
#include <sstream>

#include "command.h"
#include "machine_control/reader_actions.h"
#include "reader_chip_source.h"
#include "reader/state/reader_state.h"

namespace atmctl {
namespace {

using reader_sim::CardData;
using reader_sim::Fault;
using reader_sim::FaultKind;
using reader_sim::ReaderState;

// Controls the simulated card reader by checking a command line and passing it to a
// machine_control action, or by printing the stored state and the call log. RunReader compares the
// first argument with the command names; handlers that take options receive the whole list, so
// their own options begin at index 1. ParseCard builds a CardData for insert and dip, and
// InjectFault builds a Fault for one library function. Actions return an empty text or the reason
// they did nothing, which Done turns into the exit status. Status reads the state once and prints
// it through the summary helpers.
const char* const kHelp = R"(usage: atmctl reader [COMMAND [OPTIONS]]

Drives the simulated dip reader of the device root (devices/reader.json).

Commands:
  status                        show the reader: plug, ports, firmware, LED,
                                latch, card position, data status, faults,
                                the chip source and the PC/SC reader's state
                                (also what 'atmctl reader' alone shows)
  plug | unplug                 connect or disconnect the reader's cable
  insert [CARD OPTIONS] [--entrance]
                                push a card in (--entrance: hold it at the
                                entrance); its tracks are captured, replacing
                                those of an earlier card
  withdraw                      pull the card out (pulled out while latched,
                                the latch stays closed without a card: '4');
                                its tracks stay captured until they are
                                fetched or the reader is initialised
  dip [CARD OPTIONS]            insert and withdraw at once
  fault FUNCTION [--times N] FAULT
                                the next N calls (default 1) of FUNCTION
                                answer with FAULT
  faults clear                  remove every pending fault
  firmware VERSION              set the firmware version text
  calls [--clear]               print (or clear) the library call log
  chip-source pcsc [READER] [--stripe CARDFILE] | chip-source simulated
                                where the chip lives: a card in a PC/SC
                                reader, or the inserted card's script
                                (see 'atmctl reader chip-source --help')

Card options:
  --card FILE        a card file (JSON); a bare name is looked up in the
                     delivered config/cards folder ("chip_and_mag")
  --track1 T, --track2 T, --track3 T
                     track text (at most 128 characters), overriding the file
  --atr HEX          the chip's answer to reset (adds a chip). A chip without
                     scripted answers answers 6D00 (instruction not
                     supported) to every command; the card file chip_mute
                     holds a chip that answers nothing, and a card file's
                     "default_response": "" a chip that answers its reset
                     but no command.

Faults (one of):
  [--result N] [--internal N] [--reply TYPE] [--cm X] [--pm X] [--status XX]
  [--data HEX]       the whole answer: RETURN_VALUE and reply. TYPE is
                     NullReply, PositiveReply, NegativeReply, StatusReply,
                     UnsolicitedMessage, IncorrectCRC, IncorrectBCC,
                     ReplyReceiveFailure or a number; X is hexadecimal; XX is
                     the two status or error characters ("71", "23").
  --negative EC      a negative reply carrying error code EC, with result 9
  --exception        the library throws a C++ exception
  --access-fault     the library makes an invalid memory access
  --delay MS         the call blocks MS milliseconds, then answers normally

Examples:
  atmctl reader insert --card chip_and_mag
  atmctl reader dip --track2 "4000000000000002=29121010000000000000"
  atmctl reader fault UPCAStatus --times 4 --result 8
  atmctl reader fault ICCardActivate --negative 23
  atmctl reader fault GetMagData --reply IncorrectBCC
  atmctl reader calls
  atmctl reader chip-source pcsc
)";

// Explains the position character that Status gets from CardPosition. An unlisted character gives
// "?", so the status still prints.
std::string PositionMeaning(char position) {
  switch (position) {
    case '0': return "no card";
    case '1': return "card at the entrance";
    case '3': return "card inside";
    case '7': return "card inside, latched";
    case '4': return "latch closed without a card";
    default: return "?";
  }
}

// Lists all three tracks by length and never prints their content. A card with only a 37-character
// second track gives "track1 none, track2 37 chars, track3 none". A track that is present but
// empty shows as 0 chars, which differs from none.
std::string TrackSummary(const std::array<std::optional<std::string>, 3>& tracks) {
  std::ostringstream out;
  for (int i = 0; i < 3; ++i) {
    out << (i ? ", " : "") << "track" << i + 1 << " ";
    if (tracks[i]) {
      out << tracks[i]->size() << " chars";
    } else {
      out << "none";
    }
  }
  return out.str();
}

// Starts with the number of calls the fault still covers, then shows what its kind uses: a delay
// has only its time, a reply its codes. Four replies with result 8 and internal 0 read "x4 result
// 8/0".
std::string FaultSummary(const Fault& f) {
  std::ostringstream out;
  out << "x" << f.times << " ";
  switch (f.kind) {
    case FaultKind::Exception: out << "exception"; break;
    case FaultKind::AccessFault: out << "access fault"; break;
    case FaultKind::Delay: out << "delay " << f.delayMs << " ms"; break;
    case FaultKind::Reply:
      out << "result " << f.result << "/" << f.internal;
      // The optional parts are printed only when they are set, so the line shows which parts of
      // the answer the fault fixes.
      if (f.replyType) out << " reply " << *f.replyType;
      // std::hex stays in force on a stream until it is changed, so each hexadecimal value is
      // followed by std::dec; otherwise the data size at the end would come out in hexadecimal.
      if (f.cm) out << " cm " << std::hex << *f.cm << std::dec;
      if (f.pm) out << " pm " << std::hex << *f.pm << std::dec;
      if (f.status) out << " status " << std::hex << *f.status << std::dec;
      if (f.data) out << " data " << f.data->size() << " bytes";
      break;
  }
  return out.str();
}

int Status() {
  ReaderState s;
  std::string error;
  if (!reader_sim::ReadState(s, error)) return Failure(error);
  // The position is computed from the state by CardPosition rather than read from a field of its
  // own, and is kept because both the character and its meaning are printed.
  const char position = reader_sim::CardPosition(s);
  std::cout << "plugged: " << (s.plugged ? "yes" : "no") << "\nports:";
  for (const auto& p : s.ports) std::cout << " " << p;
  // The casts make the LED and latch codes print as characters instead of numbers.
  std::cout << "\nfirmware: " << s.firmware << "\nled: colour '" << static_cast<char>(s.ledColor) << "' interval '"
            << static_cast<char>(s.ledInterval) << "'\nlatch motion: '" << static_cast<char>(s.latchMotion)
            << "'\nlatched: " << (s.latched ? "yes" : "no") << "\nchip powered: " << (s.chipPowered ? "yes" : "no")
            << "\ncard position: '" << position << "' (" << PositionMeaning(position) << ")\ncard data status: '"
            << s.dataStatus << "'\ncard: ";
  if (s.card) {
    std::cout << TrackSummary(s.card->tracks);
    if (s.card->chip) std::cout << ", chip (ATR " << s.card->chip->atr.size() << " bytes)";
  } else {
    std::cout << "none";
  }
  // Captured tracks are shown apart from the card's own, since they remain after the card is
  // withdrawn and can be present while the card line says none.
  std::cout << "\ncaptured: " << TrackSummary(s.captured) << "\nfaults:";
  if (s.faults.empty()) std::cout << " none";
  for (const auto& [name, fault] : s.faults) std::cout << "\n  " << name << " " << FaultSummary(fault);
  std::cout << "\n";
  PrintChipSource(std::cout, s);
  return kExitOk;
}

// Parses the card options; returns kExitOk or an exit status.
int ParseCard(const Args& args, std::size_t from, CardData& card, bool* entrance) {
  // Options are applied from left to right to the same card, so a track or --atr given after
  // --card changes what the file supplied.
  for (std::size_t i = from; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Checked before the test for a following value, because --entrance takes none. For dip the
    // pointer is null, so the option is not recognised and ends in a usage error.
    if (entrance != nullptr && a == "--entrance") {
      *entrance = true;
      continue;
    }
    if (i + 1 >= args.size()) return UsageError("unknown or incomplete option '" + a + "'");
    // This moves the index to the value, and the loop's own step then goes past it, so a value is
    // never taken for an option.
    const std::string& value = args[++i];
    std::string error;
    if (a == "--card") {
      // The loader returns a problem text, empty on success; the option name is put in front so
      // the user sees which argument failed.
      error = machine_control::LoadCardFileOrDelivered(value, card);
      if (!error.empty()) return UsageError("--card: " + error);
    } else if (a == "--track1" || a == "--track2" || a == "--track3") {
      // The last character of the option gives the array index: "--track2" gives '2' - '1' = 1.
      // The comparison above admits only the digits 1 to 3.
      card.tracks[a.back() - '1'] = value;
    } else if (a == "--atr") {
      reader_sim::Bytes atr;
      if (!reader_sim::ParseHex(value, atr)) return UsageError("--atr needs hexadecimal bytes");
      // A chip is created only when the card has none, so a chip loaded from a card file keeps its
      // other data and only its answer to reset is replaced.
      if (!card.chip) card.chip = reader_sim::ChipData{};
      card.chip->atr = atr;
    } else {
      return UsageError("unknown option '" + a + "'");
    }
  }
  std::string error;
  // Validation waits until every option is applied, since it judges the finished card and not a
  // single option.
  if (!reader_sim::ValidateCard(card, error)) return UsageError(error);
  return kExitOk;
}

// The action's reason for doing nothing becomes this command's failure.
int Done(const std::string& failure) { return failure.empty() ? kExitOk : Failure(failure); }

// Serves both commands: dip turns off the entrance option and chooses the action at the end.
// Nothing is changed when ParseCard fails, as its exit status is returned first.
int Insert(const Args& args, bool dip) {
  CardData card;
  bool entrance = false;
  if (int rc = ParseCard(args, 1, card, dip ? nullptr : &entrance); rc != kExitOk) return rc;
  // Without card options, a card held at the entrance is pushed in.
  const bool cardGiven = args.size() > (entrance ? 2u : 1u);
  // An empty optional tells the action that no card was described, which a default CardData could
  // not. "insert --entrance" has two arguments and gives nullopt; "insert --card chip_and_mag" has
  // three and passes the card.
  const std::optional<CardData> given = cardGiven ? std::optional<CardData>(card) : std::nullopt;
  return Done(dip ? machine_control::DipCard(given) : machine_control::InsertCard(given, entrance));
}

int InjectFault(const Args& args) {
  if (args.size() < 2) return UsageError("fault needs a FUNCTION");
  // The name is checked before the options, so a mistyped function is refused instead of being
  // stored as a fault for a function that does not exist.
  if (!reader_sim::IsFunctionName(args[1])) return UsageError("unknown library function '" + args[1] + "'");
  Fault f;
  const std::string problem = machine_control::ParseFaultOptions(Args(args.begin() + 2, args.end()), f);
  // This compares with the exact wording ParseFaultOptions returns when no answer was given, so
  // that the message can point to the help. If that wording changes, the text is still printed,
  // but without the hint.
  if (problem == "say what the call answers") {
    return UsageError("fault: say what the call answers (see 'atmctl reader --help')");
  }
  if (!problem.empty()) return UsageError(problem);
  return Done(machine_control::SetReaderFault(args[1], f));
}

int Calls(const Args& args) {
  if (args.size() == 2 && args[1] == "--clear") {
    // ClearCalls reports success as a bool and gives no reason, so it does not go through Done.
    return reader_sim::ClearCalls() ? kExitOk : Failure("cannot clear the call log");
  }
  if (args.size() != 1) return UsageError("usage: atmctl reader calls [--clear]");
  std::cout << reader_sim::ReadCalls();
  return kExitOk;
}

int RunReader(const Args& args) {
  if (args.empty()) return Status();
  const std::string& cmd = args[0];
  // Commands without options require this, so "plug now" matches no line below and ends in the
  // final usage error instead of ignoring the extra word.
  const bool noArgs = args.size() == 1;
  if (cmd == "status" && noArgs) return Status();
  if ((cmd == "plug" || cmd == "unplug") && noArgs) return Done(machine_control::SetReaderPlugged(cmd == "plug"));
  if (cmd == "insert") return Insert(args, false);
  if (cmd == "dip") return Insert(args, true);
  if (cmd == "withdraw" && noArgs) return Done(machine_control::WithdrawCard());
  if (cmd == "fault") return InjectFault(args);
  if (cmd == "faults" && args.size() == 2 && args[1] == "clear") return Done(machine_control::ClearReaderFaults());
  // An empty version is refused here and falls through to the usage error, so this command cannot
  // blank the firmware text.
  if (cmd == "firmware" && args.size() == 2 && !args[1].empty()) {
    return Done(machine_control::SetReaderFirmware(args[1]));
  }
  if (cmd == "calls") return Calls(args);
  if (cmd == "chip-source") return ChipSourceCommand(args);
  return UsageError("unknown reader command or arguments: '" + cmd + "' (try 'atmctl reader --help')");
}

// The last entry gives chip-source a help text of its own, which the general help refers to.
const AtmctlCommand kReaderCommand{
    CommandGroup{"reader", "simulated dip card reader: cards, faults, call log", kHelp, RunReader,
                 {{"chip-source", kChipSourceHelp}}}};

}  // namespace
}  // namespace atmctl
