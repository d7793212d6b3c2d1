#include "pcsc_results.h"

#include <pcsclite.h>

#include <cstdio>
#include <iterator>

namespace reader_pcsc {
namespace {

// Library result codes of the reader library.
constexpr unsigned kSuccess = 0;
constexpr unsigned kTooBigSizeData = 5;
constexpr unsigned kCannotSendCommand = 8;
constexpr unsigned kNegativeReply = 9;
constexpr unsigned kInternalError = 10;

// Negative reply error codes of the simulated reader (see command_codes.h).
constexpr const char* kChipMute = "61";     // the chip does not answer
constexpr const char* kNoCard = "62";       // no card inside for a chip command
constexpr const char* kSequence = "10";     // chip command while the chip is off

struct Row {
  LONG code;
  const char* name;
  const char* words;
  LibraryAnswer answer;
  bool unreachable;
  bool contextLost;
};

#define PCSC_ROW(code, words, answer, unreachable, lost) {code, #code, words, answer, unreachable, lost}

const Row kRows[] = {
    PCSC_ROW(SCARD_S_SUCCESS, "success", (LibraryAnswer{kSuccess, nullptr}), false, false),
    // The card left the reader, also in the middle of an exchange.
    PCSC_ROW(SCARD_W_REMOVED_CARD, "the card was taken out", (LibraryAnswer{kNegativeReply, kNoCard}), false, false),
    PCSC_ROW(SCARD_E_NO_SMARTCARD, "no card in the reader", (LibraryAnswer{kNegativeReply, kNoCard}), false, false),
    // The card is there but its chip does not work with us.
    PCSC_ROW(SCARD_W_UNRESPONSIVE_CARD, "the card does not answer its reset",
             (LibraryAnswer{kNegativeReply, kChipMute}), false, false),
    PCSC_ROW(SCARD_W_UNSUPPORTED_CARD, "the reader cannot talk to the card (ATR conflict)",
             (LibraryAnswer{kNegativeReply, kChipMute}), false, false),
    PCSC_ROW(SCARD_E_CARD_UNSUPPORTED, "the card is not supported", (LibraryAnswer{kNegativeReply, kChipMute}),
             false, false),
    PCSC_ROW(SCARD_E_PROTO_MISMATCH, "the card offers neither T=0 nor T=1",
             (LibraryAnswer{kNegativeReply, kChipMute}), false, false),
    PCSC_ROW(SCARD_E_NOT_TRANSACTED, "the exchange with the card failed", (LibraryAnswer{kNegativeReply, kChipMute}),
             false, false),
    PCSC_ROW(SCARD_E_COMM_DATA_LOST, "the exchange with the card lost data",
             (LibraryAnswer{kNegativeReply, kChipMute}), false, false),
    PCSC_ROW(SCARD_E_INVALID_ATR, "the card's answer to reset is invalid", (LibraryAnswer{kNegativeReply, kChipMute}),
             false, false),
    // The chip lost its power or was reset by someone else: activate again.
    PCSC_ROW(SCARD_W_RESET_CARD, "the card was reset by another program", (LibraryAnswer{kNegativeReply, kSequence}),
             false, false),
    PCSC_ROW(SCARD_W_UNPOWERED_CARD, "the card is not powered", (LibraryAnswer{kNegativeReply, kSequence}), false,
             false),
    // Another program holds the card exclusively.
    PCSC_ROW(SCARD_E_SHARING_VIOLATION, "the reader is held by another program",
             (LibraryAnswer{kCannotSendCommand, nullptr}), false, false),
    // The reader is gone.
    PCSC_ROW(SCARD_E_UNKNOWN_READER, "no PC/SC reader of that name (unplugged?)",
             (LibraryAnswer{kCannotSendCommand, nullptr}), true, false),
    PCSC_ROW(SCARD_E_READER_UNAVAILABLE, "the reader is not available (unplugged?)",
             (LibraryAnswer{kCannotSendCommand, nullptr}), true, false),
    PCSC_ROW(SCARD_E_NO_READERS_AVAILABLE, "no PC/SC reader is connected",
             (LibraryAnswer{kCannotSendCommand, nullptr}), true, false),
    // The PC/SC service is not running, stopped, or restarted.
    PCSC_ROW(SCARD_E_NO_SERVICE, "pcscd is not running", (LibraryAnswer{kCannotSendCommand, nullptr}), true, true),
    PCSC_ROW(SCARD_E_SERVICE_STOPPED, "pcscd has stopped", (LibraryAnswer{kCannotSendCommand, nullptr}), true, true),
    PCSC_ROW(SCARD_E_INVALID_HANDLE, "the PC/SC connection is no longer valid (pcscd restarted?)",
             (LibraryAnswer{kCannotSendCommand, nullptr}), true, true),
    PCSC_ROW(SCARD_F_COMM_ERROR, "lost the connection to pcscd", (LibraryAnswer{kCannotSendCommand, nullptr}), true,
             true),
    PCSC_ROW(SCARD_E_INSUFFICIENT_BUFFER, "the card's answer is too long",
             (LibraryAnswer{kTooBigSizeData, nullptr}), false, false),
};

#undef PCSC_ROW

}  // namespace

PcscOutcome DescribePcscResult(long code) {
  for (const Row& row : kRows) {
    if (row.code == code) {
      return {row.code, row.name, row.words, row.answer, row.unreachable, row.contextLost};
    }
  }
  // Names of unknown codes outlive the call: one buffer per thread is enough
  // for a name that is used at once.
  thread_local char name[32];
  std::snprintf(name, sizeof(name), "PC/SC error 0x%08lX", static_cast<unsigned long>(code) & 0xFFFFFFFFul);
  return {code, name, "an unexpected PC/SC failure", {kInternalError, nullptr}, false, false};
}

}  // namespace reader_pcsc
