#pragma once
// The simulated reader's chip on a card in a PC/SC reader: the glue between
// the library's commands and the PC/SC chip. The card's presence in the PC/SC
// reader is brought into the reader state at every call; chip activation,
// exchange and power off go to the card; every PC/SC failure becomes the
// library result that DescribePcscResult's table names for it.
//
// Nothing a PC/SC card answers is kept: the state holds only where the card
// is, and the call log only sizes and PC/SC result names.
//
// Threads: any thread; called inside the state lock (RunCall bodies), so the
// calls of all threads of this process are serialised.
#include <string>

#include "DR300_1372.h"
#include "reader_call.h"
#include "reader_state.h"

namespace reader_sim {

bool UsesPcsc(const ReaderState& s);

// Looks at the PC/SC reader and brings its card into `s`: one in the PC/SC
// reader is inside this reader (with the chosen stripe's tracks), none means
// withdrawn. True when `s` changed. `note` receives the PC/SC result name of
// a failure.
bool SyncPcscCard(ReaderState& s, std::string& note);

// Whether the reader answers: its cable is in, and with a PC/SC chip the
// last look of this thread reached the PC/SC reader.
bool ReaderAnswers(const ReaderState& s);

// Chip power on (cold: activation; warm: reset) of the PC/SC card. On
// success the chip is powered and `atr` holds its answer to reset.
RETURN_VALUE PcscPowerOn(bool warm, const CallInfo& info, ReaderState& s, Bytes& atr, std::string& note);
// One exchange with the PC/SC card.
RETURN_VALUE PcscExchange(const CallInfo& info, const BYTE* command, std::size_t size, Bytes& answer,
                          std::string& note);
// Releases the PC/SC card unpowered (nothing when none is connected).
void PcscPowerOff();

// The library result of a PC/SC result: the table's answer, a negative reply
// filled into the call's reply where the answer is one.
RETURN_VALUE LibraryResultOf(long pcscResult, const CallInfo& info);

}  // namespace reader_sim
