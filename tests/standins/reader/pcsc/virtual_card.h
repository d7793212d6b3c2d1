#pragma once
// A card for the virtual PC/SC reader driver (vpcd), for tests: it connects
// to the driver's TCP port on loopback (inserted) and answers its requests in
// the driver's protocol, each message a 2-byte big-endian length and its
// bytes: one byte 0 power off, 1 power on, 2 reset, 4 send the ATR; anything
// longer is a command APDU. It answers with the ATR and the scripted answers
// of a card file's chip.
//
// Threads: the card answers on a thread of its own; the public operations
// may be called from any one thread. Insert blocks until the driver takes the
// connection (or fails after `waitMs`).
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "reader_state.h"

namespace pcsc_test {

class VirtualCard {
 public:
  VirtualCard(int port, reader_sim::ChipData chip);
  ~VirtualCard();  // removes the card
  VirtualCard(const VirtualCard&) = delete;
  VirtualCard& operator=(const VirtualCard&) = delete;

  // Puts the card into the reader: connects to the driver's port. False when
  // no driver listens there within `waitMs`.
  bool Insert(int waitMs = 10000);
  // Takes the card out: closes the connection.
  void Remove();
  // The card leaves the reader, without answering, as soon as a command that
  // starts with `prefix` reaches it: taken out in the middle of an exchange.
  void RemoveOnCommand(const reader_sim::Bytes& prefix);

  // Requests the card has seen, as "power on", "reset", "atr", "power off"
  // or the command's hexadecimal text.
  std::vector<std::string> Requests() const;

 private:
  void Serve(int socket);
  bool Answer(int socket, const std::uint8_t* data, std::size_t size);

  const int port_;
  const reader_sim::ChipData chip_;
  mutable std::mutex lock_;
  reader_sim::Bytes removeOn_;
  std::vector<std::string> requests_;
  int socket_ = -1;
  std::thread server_;
  std::atomic<bool> stop_{false};
};

}  // namespace pcsc_test
