/*
 * Stores the choice of chip source in the reader state and describes it for the status output.
 * ChipSourceCommand builds a complete ChipSource from the arguments, loading the stripe's card
 * file on the way, before SetSource writes it in one UpdateState call, so a usage error leaves the
 * state untouched. PrintChipSource works on a state its caller already holds and asks for the
 * PC/SC reader's description only when that source is chosen.
 */
#include "reader_chip_source.h"

#include <iostream>

#include "reader/pcsc/pcsc_reader_text.h"
#include "machine_control/reader_actions.h"

namespace atmctl {

const char* const kChipSourceHelp = R"(usage: atmctl reader chip-source pcsc [READER] [--stripe CARDFILE]
       atmctl reader chip-source simulated

Chooses where the chip of a card in the reader lives. The card reader
service picks the choice up at its next reader call; it needs no restart.

  pcsc       a card in a PC/SC reader (pcscd): putting it into the PC/SC
             reader is a card dipped into this reader, taking it out
             withdraws it; chip activation, exchanges and power off go to
             the real card. READER is the PC/SC reader's name (default: the
             first reader PC/SC lists). A PC/SC reader has no magnetic head:
             the card has no stripe unless --stripe pairs the tracks of a
             card file with it.
  simulated  the scripted chip of the card inserted with 'atmctl reader
             insert' (the default).

Examples:
  atmctl reader chip-source pcsc
  atmctl reader chip-source pcsc "Virtual PCD 00 00" --stripe chip_and_mag
  atmctl reader chip-source simulated
)";

namespace {

int SetSource(const reader_sim::ChipSource& source) {
  std::string error;
  const bool ok = reader_sim::UpdateState(
      [&](reader_sim::ReaderState& s) {
        // A card of the other source does not stay inside.
        if (s.card) reader_sim::WithdrawCard(s);
        // The whole source is replaced, so a reader name or stripe from an earlier choice does not
        // linger.
        s.chipSource = source;
        return true;
      },
      error);
  return ok ? kExitOk : Failure(error);
}

}  // namespace

int ChipSourceCommand(const Args& args) {
  // A default ChipSource leaves `pcsc` unset, which PrintChipSource shows as simulated.
  if (args.size() == 2 && args[1] == "simulated") return SetSource({});
  if (args.size() < 2 || args[1] != "pcsc") {
    return UsageError("chip-source needs 'pcsc [READER] [--stripe CARDFILE]' or 'simulated'");
  }
  reader_sim::ChipSource source;
  source.pcsc = true;
  for (std::size_t i = 2; i < args.size(); ++i) {
    if (args[i] == "--stripe") {
      if (i + 1 >= args.size()) return UsageError("--stripe needs a card file");
      reader_sim::CardData card;
      const std::string error = machine_control::LoadCardFileOrDelivered(args[++i], card);
      if (!error.empty()) return UsageError("--stripe: " + error);
      // Only the tracks are taken from the card file; the rest of `card` is dropped.
      source.stripe = card.tracks;
    } else if (IsOption(args[i]) || !source.reader.empty()) {
      // One reader name is accepted, so a name with spaces has to be quoted in the shell: its
      // second word would end up here.
      return UsageError("chip-source pcsc: unexpected argument '" + args[i] + "'");
    } else {
      source.reader = args[i];
    }
  }
  return SetSource(source);
}

void PrintChipSource(std::ostream& out, const reader_sim::ReaderState& state) {
  const reader_sim::ChipSource& source = state.chipSource;
  if (!source.pcsc) {
    out << "chip source: simulated\n";
    return;
  }
  int tracks = 0;
  // Counts the tracks that are present, not the slots: two filled entries print "2 track(s)".
  for (const auto& t : source.stripe) tracks += t ? 1 : 0;
  out << "chip source: pcsc, reader " << (source.reader.empty() ? "(the first)" : "\"" + source.reader + "\"")
      << ", stripe " << (tracks ? std::to_string(tracks) + " track(s)" : "none (chip only)") << "\n";
  out << "pcsc reader: " << reader_pcsc::DescribePcscReader(source.reader) << "\n";
}

}  // namespace atmctl
