#include "pcsc_source.h"

#include "pcsc_chip.h"
#include "pcsc_results.h"

namespace reader_sim {
namespace {

// One PC/SC connection for the whole process, made on first use. It is left
// alive at exit on purpose: pcscd releases a client's cards when it goes.
reader_pcsc::PcscChip& ProcessChip() {
  static auto* chip = new reader_pcsc::PcscChip(reader_pcsc::SystemPcscApi());
  return *chip;
}

thread_local bool t_pcscReached = true;

std::string NoteOf(long code) { return std::string("pcsc=") + reader_pcsc::DescribePcscResult(code).name; }

}  // namespace

bool UsesPcsc(const ReaderState& s) { return s.chipSource.pcsc; }

bool SyncPcscCard(ReaderState& s, std::string& note) {
  reader_pcsc::PcscChip& chip = ProcessChip();
  chip.UseReader(s.chipSource.reader);
  reader_pcsc::ReaderLook look;
  const long code = chip.Look(look);
  if (code != 0) {
    const reader_pcsc::PcscOutcome outcome = reader_pcsc::DescribePcscResult(code);
    t_pcscReached = !outcome.readerUnreachable;
    note = NoteOf(code);
    return false;
  }
  t_pcscReached = true;
  if (look.cardPresent && !CardInside(s)) {
    CardData card;
    card.tracks = s.chipSource.stripe;
    InsertCard(s, card, false);
    return true;
  }
  if (!look.cardPresent && s.card) {
    // A desk reader has no latch to hold the card: once it has left, the
    // simulated latch is open again (not a card pulled out of a closed latch).
    WithdrawCard(s);
    s.latched = false;
    s.chipPowered = false;
    return true;
  }
  return false;
}

bool ReaderAnswers(const ReaderState& s) { return s.plugged && (!UsesPcsc(s) || t_pcscReached); }

RETURN_VALUE LibraryResultOf(long pcscResult, const CallInfo& info) {
  const reader_pcsc::LibraryAnswer answer = reader_pcsc::DescribePcscResult(pcscResult).answer;
  if (answer.errorCode != nullptr) return FillNegative(info.reply, info, answer.errorCode);
  return {answer.result, 0};
}

RETURN_VALUE PcscPowerOn(bool warm, const CallInfo& info, ReaderState& s, Bytes& atr, std::string& note) {
  const long code = ProcessChip().PowerOn(warm, atr);
  s.chipPowered = code == 0;
  if (code != 0) {
    note = NoteOf(code);
    return LibraryResultOf(code, info);
  }
  note = "atr=" + std::to_string(atr.size()) + " bytes";
  return {0, 0};
}

RETURN_VALUE PcscExchange(const CallInfo& info, const BYTE* command, std::size_t size, Bytes& answer,
                          std::string& note) {
  const long code = ProcessChip().Transmit(command, size, answer);
  if (code != 0) {
    note = NoteOf(code);
    return LibraryResultOf(code, info);
  }
  note = "received=" + std::to_string(answer.size());
  return {0, 0};
}

void PcscPowerOff() { ProcessChip().PowerOff(); }

}  // namespace reader_sim
