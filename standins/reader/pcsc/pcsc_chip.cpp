/*
 * Keeps one PC/SC context and at most one card connection, both opened when first needed. PowerOn
 * connects or reconnects and reads the answer to reset, Transmit needs that connection, and
 * PowerOff ends it. Results of PC/SC calls pass through Checked, which drops whatever state the
 * result has made stale, so the next call can start afresh. Public methods take the lock, which is
 * not recursive, so they must not call one another; the private helpers expect it to be held
 * already.
 */
#include "pcsc_chip.h"

#include <algorithm>
#include <type_traits>

#include "pcsc_api.h"
#include "pcsc_results.h"

namespace reader_pcsc {
namespace {

static_assert(std::is_same_v<LONG, long>, "PC/SC results are passed on as long");
// The header stores both handles as intptr_t to stay free of PC/SC types; a wider handle would be
// cut short by the casts.
static_assert(sizeof(SCARDCONTEXT) <= sizeof(std::intptr_t) && sizeof(SCARDHANDLE) <= sizeof(std::intptr_t));

constexpr DWORD kProtocols = SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1;
// The largest answer the reader library hands out.
constexpr DWORD kAnswerCapacity = 1024;

}  // namespace

PcscChip::PcscChip(const PcscApi& api) : api_(api) {}

// The card goes first, because its handle belongs to the context released after it.
PcscChip::~PcscChip() {
  std::lock_guard<std::mutex> guard(lock_);
  if (hasCard_) api_.disconnect(static_cast<SCARDHANDLE>(card_), SCARD_UNPOWER_CARD);
  if (hasContext_) api_.releaseContext(static_cast<SCARDCONTEXT>(context_));
}

void PcscChip::UseReader(const std::string& name) {
  std::lock_guard<std::mutex> guard(lock_);
  // An unchanged name must leave the connection alone: SyncPcscCard calls this before each look,
  // and a disconnect here would unpower a chip in use.
  if (name == wanted_) return;
  if (hasCard_) api_.disconnect(static_cast<SCARDHANDLE>(card_), SCARD_UNPOWER_CARD);
  hasCard_ = false;
  wanted_ = name;
}

bool PcscChip::Connected() const {
  std::lock_guard<std::mutex> guard(lock_);
  return hasCard_;
}

long PcscChip::EnsureContext() {
  if (hasContext_) return SCARD_S_SUCCESS;
  SCARDCONTEXT context = 0;
  const LONG rv = api_.establishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context);
  if (rv != SCARD_S_SUCCESS) return rv;
  context_ = static_cast<std::intptr_t>(context);
  hasContext_ = true;
  return rv;
}

void PcscChip::DropCard() {
  // The handle of a card that is gone or of a lost service: release it
  // without asking anything of the card.
  if (hasCard_) api_.disconnect(static_cast<SCARDHANDLE>(card_), SCARD_LEAVE_CARD);
  hasCard_ = false;
}

// A lost context takes the card with it, while a removed card costs only the connection. Other
// failures keep both: after SCARD_W_RESET_CARD, for instance, hasCard_ stays true and the next
// PowerOn reconnects on the same handle.
long PcscChip::Checked(long code) {
  const PcscOutcome outcome = DescribePcscResult(code);
  if (outcome.contextLost) {
    hasCard_ = false;  // its handle died with the context
    if (hasContext_) api_.releaseContext(static_cast<SCARDCONTEXT>(context_));
    hasContext_ = false;
  } else if (code == SCARD_W_REMOVED_CARD || code == SCARD_E_NO_SMARTCARD) {
    DropCard();
  }
  return code;
}

long PcscChip::ResolveReader(std::string& name) {
  if (!wanted_.empty()) {
    name = wanted_;
    return SCARD_S_SUCCESS;
  }
  // The first call, without a buffer, only asks for the length; the second fills the string. With
  // readers A and B the list is "A\0B\0\0", 5 characters, and c_str() stops after "A".
  DWORD length = 0;
  LONG rv = api_.listReaders(static_cast<SCARDCONTEXT>(context_), nullptr, nullptr, &length);
  if (rv != SCARD_S_SUCCESS) return rv;
  std::string readers(length, '\0');
  rv = api_.listReaders(static_cast<SCARDCONTEXT>(context_), nullptr, readers.data(), &length);
  if (rv != SCARD_S_SUCCESS) return rv;
  name = readers.c_str();  // the first of the NUL-separated names
  return name.empty() ? SCARD_E_NO_READERS_AVAILABLE : SCARD_S_SUCCESS;
}

long PcscChip::Look(ReaderLook& look) {
  std::lock_guard<std::mutex> guard(lock_);
  look = ReaderLook{};
  LONG rv = EnsureContext();
  if (rv == SCARD_S_SUCCESS) rv = ResolveReader(look.reader);
  if (rv != SCARD_S_SUCCESS) return Checked(rv);
  SCARD_READERSTATE state{};
  state.szReader = look.reader.c_str();
  // UNAWARE with a zero timeout makes PC/SC report the current state at once instead of waiting
  // for a change, so a timeout is not treated as a failure below.
  state.dwCurrentState = SCARD_STATE_UNAWARE;
  rv = api_.getStatusChange(static_cast<SCARDCONTEXT>(context_), 0, &state, 1);
  if (rv != SCARD_S_SUCCESS && rv != SCARD_E_TIMEOUT) return Checked(rv);
  if (state.dwEventState & SCARD_STATE_UNKNOWN) return Checked(SCARD_E_UNKNOWN_READER);
  if (state.dwEventState & SCARD_STATE_UNAVAILABLE) return Checked(SCARD_E_READER_UNAVAILABLE);
  look.cardPresent = (state.dwEventState & SCARD_STATE_PRESENT) != 0;
  // Our own connection is exclusive too, so the flag points to another program only while we hold
  // no card.
  look.heldElsewhere = !hasCard_ && (state.dwEventState & SCARD_STATE_EXCLUSIVE) != 0;
  if (!look.cardPresent) DropCard();
  return SCARD_S_SUCCESS;
}

long PcscChip::FetchAtr(std::vector<std::uint8_t>& atr) {
  BYTE buffer[MAX_ATR_SIZE];
  DWORD atrLength = sizeof(buffer);
  DWORD readerLength = 0;
  DWORD state = 0;
  DWORD protocol = 0;
  const LONG rv = api_.status(static_cast<SCARDHANDLE>(card_), nullptr, &readerLength, &state, &protocol, buffer,
                              &atrLength);
  if (rv != SCARD_S_SUCCESS) return rv;
  atr.assign(buffer, buffer + std::min<DWORD>(atrLength, sizeof(buffer)));
  // A card without an answer to reset is a card that does not answer.
  return atr.empty() ? SCARD_W_UNRESPONSIVE_CARD : rv;
}

// Without a connection, a cold start connects and reads the answer to reset, and a warm one
// connects and then also resets. With a connection, both reconnect: cold unpowers the card, warm
// only resets it.
long PcscChip::PowerOn(bool warm, std::vector<std::uint8_t>& atr) {
  std::lock_guard<std::mutex> guard(lock_);
  atr.clear();
  LONG rv = EnsureContext();
  if (rv != SCARD_S_SUCCESS) return Checked(rv);
  DWORD protocol = 0;
  if (!hasCard_) {
    // A fresh connection finds the chip just powered by the reader: that is
    // the cold activation; a warm one then resets it.
    std::string reader;
    rv = ResolveReader(reader);
    if (rv != SCARD_S_SUCCESS) return Checked(rv);
    SCARDHANDLE card = 0;
    rv = api_.connect(static_cast<SCARDCONTEXT>(context_), reader.c_str(), SCARD_SHARE_EXCLUSIVE, kProtocols, &card,
                      &protocol);
    if (rv != SCARD_S_SUCCESS) return Checked(rv);
    card_ = static_cast<std::intptr_t>(card);
    hasCard_ = true;
    protocol_ = protocol;
    if (!warm) return Checked(FetchAtr(atr));
  }
  rv = api_.reconnect(static_cast<SCARDHANDLE>(card_), SCARD_SHARE_EXCLUSIVE, kProtocols,
                      warm ? SCARD_RESET_CARD : SCARD_UNPOWER_CARD, &protocol);
  if (rv != SCARD_S_SUCCESS) return Checked(rv);
  // The card may settle on another protocol after a reset, and Transmit builds its request header
  // from this value.
  protocol_ = protocol;
  return Checked(FetchAtr(atr));
}

long PcscChip::Transmit(const std::uint8_t* command, std::size_t size, std::vector<std::uint8_t>& answer) {
  std::lock_guard<std::mutex> guard(lock_);
  answer.clear();
  // No PC/SC call was made, so there is nothing for Checked to clean up; the result table turns
  // this into error "10", out of sequence.
  if (!hasCard_) return SCARD_W_UNPOWERED_CARD;
  const SCARD_IO_REQUEST pci{protocol_, sizeof(SCARD_IO_REQUEST)};
  answer.resize(kAnswerCapacity);
  DWORD length = kAnswerCapacity;
  const LONG rv = api_.transmit(static_cast<SCARDHANDLE>(card_), &pci, command, static_cast<DWORD>(size), nullptr,
                                answer.data(), &length);
  answer.resize(rv == SCARD_S_SUCCESS ? std::min<DWORD>(length, kAnswerCapacity) : 0);
  // Every answer of a card ends with a status word: fewer bytes means the
  // card did not answer (a reader driver that lost the card may say success).
  if (rv == SCARD_S_SUCCESS && answer.size() < 2) {
    answer.clear();
    // An answer of 1 byte, say, is emptied and reported as a failed exchange, error "61"; the
    // connection itself is kept.
    return Checked(SCARD_E_NOT_TRANSACTED);
  }
  return Checked(rv);
}

long PcscChip::PowerOff() {
  std::lock_guard<std::mutex> guard(lock_);
  if (!hasCard_) return SCARD_S_SUCCESS;
  const LONG rv = api_.disconnect(static_cast<SCARDHANDLE>(card_), SCARD_UNPOWER_CARD);
  // Cleared even if the disconnect failed, so the next PowerOn makes a new connection instead of
  // reusing a doubtful handle.
  hasCard_ = false;
  return Checked(rv);
}

}  // namespace reader_pcsc
