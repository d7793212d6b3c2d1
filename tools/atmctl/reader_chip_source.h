#pragma once
// atmctl reader chip-source: where the simulated reader's chip lives (the
// inserted card's script, or a card in a PC/SC reader), and the lines
// `atmctl reader status` shows about it.
#include <iosfwd>
#include <string>

#include "command.h"
#include "reader/state/reader_state.h"

namespace atmctl {

extern const char* const kChipSourceHelp;

// `chip-source pcsc [READER] [--stripe CARDFILE]` or `chip-source simulated`
// (args[0] is "chip-source").
int ChipSourceCommand(const Args& args);

// "chip source: …" and, for a PC/SC source, the PC/SC reader's state now,
// with a PC/SC failure named and said in words.
void PrintChipSource(std::ostream& out, const reader_sim::ReaderState& state);

}  // namespace atmctl
