#pragma once
// What a person can do to the simulated dip reader (devices/reader.json):
// plug its cable, push cards in, pull them out, inject and clear faults.
// Shared by atmctl and atmhub's panel, so both change the reader alike.
//
// Every action locks the reader's state for its read-modify-write (see
// reader_state.h), so any thread of any process may call them at once. Each
// returns "" on success, else the reason it did nothing.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "reader/state/reader_state.h"

namespace machine_control {

std::string SetReaderPlugged(bool plugged);
// Pushes `card` in (held at the entrance with `entrance`). Without a card,
// pushes in the card held at the entrance, or a blank card when there is
// none. A card held at the entrance is replaced by a plain insert of another.
std::string InsertCard(const std::optional<reader_sim::CardData>& card, bool entrance);
// Inserts as InsertCard does and pulls the card out at once: its tracks are
// captured.
std::string DipCard(const std::optional<reader_sim::CardData>& card);
std::string WithdrawCard();
// The next fault.times calls of library function `function` answer `fault`.
std::string SetReaderFault(const std::string& function, const reader_sim::Fault& fault);
std::string ClearReaderFaults();
std::string SetReaderFirmware(const std::string& version);

// Reads fault options, as `atmctl reader fault` takes them ("--times", "4",
// "--result", "8", ...), into `fault`. "" when they describe one fault.
std::string ParseFaultOptions(const std::vector<std::string>& options, reader_sim::Fault& fault);

// The delivered card files: share/atm/config/cards beside the program's
// bin/ folder, and the names of the cards in it (file names without .json).
std::filesystem::path DeliveredCardFolder();
std::vector<std::string> DeliveredCardNames();
// Loads delivered card `name` (a name of DeliveredCardNames, nothing else).
std::string LoadDeliveredCard(const std::string& name, reader_sim::CardData& card);
// Says that there is no delivered card `name`: where it looked and which
// cards there are.
std::string NoDeliveredCard(const std::string& name);
// Loads a card file's path, or the delivered card of a bare name
// ("chip_and_mag"). "" when loaded; else why, naming what it looked for.
std::string LoadCardFileOrDelivered(const std::string& name, reader_sim::CardData& card);

}  // namespace machine_control
