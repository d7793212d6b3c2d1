#pragma once
// The chip of a card in a PC/SC reader, driven through one PC/SC context:
// whether a card is in the reader, power on (cold: connect, or reconnect
// unpowering the card; warm: reconnect resetting it) with the card's real
// answer to reset, one SCardTransmit per exchange in the protocol the card
// offered (T=0 or T=1; a 61xx answer is handed back as PC/SC gives it, the
// caller sends GET RESPONSE; an answer without a status word counts as no
// answer), and power off (disconnect unpowering the card).
//
// Every operation returns the PC/SC result (0 success); DescribePcscResult
// tells what it means. After a result that says the PC/SC service went away
// the context is dropped, and the next operation establishes a new one, so a
// restarted pcscd is picked up without a restart of this program.
//
// Threads: any thread; operations are serialised by an internal lock. They
// block for as long as the PC/SC call does (an exchange: as long as the card
// takes to answer).
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace reader_pcsc {

struct PcscApi;

// The table of the PC/SC library this program is linked with (pcsc_api.h).
const PcscApi& SystemPcscApi();

struct ReaderLook {
  std::string reader;          // the reader's PC/SC name
  bool cardPresent = false;
  bool heldElsewhere = false;  // another program holds the card exclusively
};

class PcscChip {
 public:
  // `api` must outlive the object.
  explicit PcscChip(const PcscApi& api);
  // Releases a connected card unpowered and the context.
  ~PcscChip();
  PcscChip(const PcscChip&) = delete;
  PcscChip& operator=(const PcscChip&) = delete;

  // The reader to use; "" takes the first reader PC/SC lists. A connection to
  // another reader is released.
  void UseReader(const std::string& name);

  // The reader's state now (never waits). A card that has left while
  // connected releases the connection.
  long Look(ReaderLook& look);
  long PowerOn(bool warm, std::vector<std::uint8_t>& atr);
  long Transmit(const std::uint8_t* command, std::size_t size, std::vector<std::uint8_t>& answer);
  long PowerOff();
  bool Connected() const;

 private:
  long EnsureContext();
  long ResolveReader(std::string& name);
  long FetchAtr(std::vector<std::uint8_t>& atr);
  void DropCard();
  // Forgets the context when `code` says it is no longer valid; returns code.
  long Checked(long code);

  const PcscApi& api_;
  mutable std::mutex lock_;
  std::string wanted_;
  bool hasContext_ = false;
  std::intptr_t context_ = 0;
  bool hasCard_ = false;
  std::intptr_t card_ = 0;
  unsigned long protocol_ = 0;
};

}  // namespace reader_pcsc
