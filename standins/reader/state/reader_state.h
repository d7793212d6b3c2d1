#pragma once
// The simulated dip reader's physical state and its injected faults, kept in
// devices/reader.json of the device root, and its call log devices/reader.calls.
// Shared by the reader stand-in library and `atmctl reader`, so both read and
// write one format.
//
// Threads and processes: every function may be called from any thread of any
// process at once. Updates run under an exclusive lock on
// devices/reader.lock, so a read-modify-write never loses another's change.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "os/types.h"

namespace reader_sim {

using Bytes = std::vector<std::uint8_t>;

// The card's chip. An empty ATR stands for a chip that does not answer.
struct ChipData {
  Bytes atr;
  // Command APDU prefix -> response APDU; the first entry whose command is a
  // prefix of the APDU sent answers it, otherwise defaultResponse does.
  std::vector<std::pair<Bytes, Bytes>> responses;
  // A chip answers a command it does not know with a status word: 6D00,
  // instruction not supported. Empty: the chip answers no command (mute).
  Bytes defaultResponse{0x6D, 0x00};
};

// The scripted answer of `chip` to a command APDU (its defaultResponse when
// no scripted command is a prefix of it).
const Bytes& ChipAnswer(const ChipData& chip, const std::uint8_t* apdu, std::size_t size);

// A card: tracks 1 to 3 (absent = no data on the stripe) and an optional chip.
struct CardData {
  std::array<std::optional<std::string>, 3> tracks;
  std::optional<ChipData> chip;
};

enum class FaultKind { Reply, Exception, AccessFault, Delay };

// One injected fault: it answers the next `times` calls of one function.
// A Reply fault replaces the whole answer: the RETURN_VALUE and, for functions
// with a reply record, the reply. Reply fields left unset take defaults: type
// PositiveReply for result 0, NegativeReply for result 9, NullReply otherwise;
// cm and pm those of the function; status the current card status for a
// positive reply, "00" otherwise; no data.
struct Fault {
  int times = 1;
  FaultKind kind = FaultKind::Reply;
  DWORD result = 0;
  DWORD internal = 0;
  std::optional<DWORD> replyType;
  std::optional<DWORD> cm;
  std::optional<DWORD> pm;
  std::optional<DWORD> status;  // packed pair, e.g. 0x23 for error code "23"
  std::optional<Bytes> data;
  DWORD delayMs = 0;            // Delay: blocks this long, then answers normally
};

// Where the chip of an inserted card lives: in the card's script
// (simulated), or on a card in a PC/SC reader, whose presence there is then
// the card's presence in this reader. Only the choice is kept, never anything
// a PC/SC card answered.
struct ChipSource {
  bool pcsc = false;
  std::string reader;  // PC/SC reader name; "" for the first reader
  // Tracks a PC/SC card carries here (a PC/SC reader has no magnetic head);
  // all absent: a chip-only card.
  std::array<std::optional<std::string>, 3> stripe;
};

struct ReaderState {
  bool plugged = true;
  std::vector<std::string> ports;     // port names the reader answers on
  std::string firmware = "3898-02A V1.00";
  DWORD ledColor = '0';
  DWORD ledInterval = '0';
  BYTE latchMotion = '1';             // last mode set with the latch motion command
  bool latched = false;               // latch closed
  bool chipPowered = false;
  bool cardAtEntrance = false;        // card held at the entrance, not yet inside
  std::optional<CardData> card;
  // Tracks captured from the card of the last insertion. They stay after the
  // card has left (the host fetches them then) until they are fetched, the
  // next card goes in, or the reader is initialised with no card inside.
  std::array<std::optional<std::string>, 3> captured;
  char dataStatus = '0';              // '1' while captured tracks wait to be fetched
  std::map<std::string, Fault> faults;
  ChipSource chipSource;
};

ReaderState DefaultState();

// Card position character: '0' no card, '1' at the entrance, '3' inside,
// '7' inside and latched, '4' latch closed without a card.
char CardPosition(const ReaderState& state);
// The positive-reply status pair packed for "%02x" (position, data status).
DWORD PackStatus(char first, char second);

// A card pushed in; `atEntrance` holds it at the entrance, not yet read. A
// card that goes in replaces whatever an earlier insertion captured.
void InsertCard(ReaderState& state, const CardData& card, bool atEntrance);
// The card pulled out; its captured tracks stay to be fetched. A card pulled
// out of a closed latch leaves the latch closed ('4').
void WithdrawCard(ReaderState& state);
// The captured tracks are dropped: nothing is left to fetch.
void DropCaptured(ReaderState& state);
// A card is in the reader past the entrance.
bool CardInside(const ReaderState& state);

// The 25 library function names, in the library's order.
const std::vector<std::string>& FunctionNames();
bool IsFunctionName(const std::string& name);

// Reads the state (defaults when the file is missing). False with `error`
// saying what went wrong when the file exists but cannot be read or parsed:
// an unreadable state is never taken for a fresh reader.
bool ReadState(ReaderState& state, std::string& error);
// Locks, reads, lets `change` modify the state, writes it back and unlocks.
// `change` returns false to leave the file untouched.
bool UpdateState(const std::function<bool(ReaderState&)>& change, std::string& error);

// Card files (JSON): {"track1": "...", "track2": "...", "track3": "...",
// "chip": {"atr": "HEX", "responses": [{"command": "HEX", "response": "HEX"}],
// "default_response": "HEX"}, "description": "..."}; every member optional.
// A member of another name or a value of another type is refused, named.
bool ParseCardJson(const std::string& text, CardData& card, std::string& error);
bool LoadCardFile(const std::string& path, CardData& card, std::string& error);
// Checks what the reader can hold: tracks of at most 128 characters on one
// line (no NUL, no line break), ATR and APDUs of at most 1024 bytes.
bool ValidateCard(const CardData& card, std::string& error);

// Call log: one line appended per library call to devices/reader.calls. The
// log is bounded: once it passes kCallLogLimit bytes it is renamed to
// reader.calls.1 (replacing the older one) and a new log begins. ReadCalls
// gives both parts, oldest first; ClearCalls removes both.
inline constexpr std::size_t kCallLogLimit = 4u << 20;
void AppendCall(const std::string& line);
std::string ReadCalls();
bool ClearCalls();

// Hexadecimal text <-> bytes ("3B6E00" or "3b 6e 00"). False on a bad digit
// or an odd count.
bool ParseHex(const std::string& text, Bytes& out);
std::string ToHex(const Bytes& bytes);
std::string ToHex(const BYTE* bytes, std::size_t size);

}  // namespace reader_sim
