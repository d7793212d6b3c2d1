/*
 * Takes one look through a temporary PcscChip and words the result. That chip's context is
 * released on return, and a nonzero code yields the table's words and name instead of a reader
 * state.
 */
#include "pcsc_reader_text.h"

#include "pcsc_chip.h"
#include "pcsc_results.h"

namespace reader_pcsc {

std::string DescribePcscReader(const std::string& wanted) {
  PcscChip chip(SystemPcscApi());
  chip.UseReader(wanted);
  ReaderLook look;
  const long code = chip.Look(look);
  if (code != 0) {
    const PcscOutcome outcome = DescribePcscResult(code);
    return std::string(outcome.words) + " (" + outcome.name + ")";
  }
  std::string text = "\"" + look.reader + "\", ";
  if (!look.cardPresent) return text + "no card";
  return text + (look.heldElsewhere ? "card present, held by another program" : "card present");
}

}  // namespace reader_pcsc
