#include "machine_control/reader_actions.h"

#include <algorithm>
#include <cctype>
#include <functional>

#include "DR300_1372.h"
#include "machine_control/standin_programs.h"

namespace machine_control {
namespace {

using reader_sim::CardData;
using reader_sim::Fault;
using reader_sim::FaultKind;
using reader_sim::ReaderState;

// Runs `change` on the locked state; it returns "" to have the state written
// back, or the reason to leave it untouched.
std::string Update(const std::function<std::string(ReaderState&)>& change) {
  std::string failure;
  std::string error;
  const bool ok = reader_sim::UpdateState(
      [&](ReaderState& s) {
        failure = change(s);
        return failure.empty();
      },
      error);
  if (!ok && failure.empty()) return error;
  return failure;
}

std::string PushCard(const std::optional<CardData>& card, bool entrance, bool dip) {
  if (card) {
    std::string error;
    if (!reader_sim::ValidateCard(*card, error)) return error;
  }
  return Update([&](ReaderState& s) -> std::string {
    // A card held at the entrance can be pushed in by a plain insert.
    const bool pushIn = s.card && s.cardAtEntrance && !entrance;
    if (s.card && !pushIn) return "a card is already in the reader";
    reader_sim::InsertCard(s, card ? *card : pushIn ? *s.card : CardData{}, entrance);
    if (dip) reader_sim::WithdrawCard(s);
    return "";
  });
}

bool ParseUnsigned(const std::string& text, int base, DWORD& out) {
  if (text.empty() || !std::isxdigit(static_cast<unsigned char>(text[0]))) return false;
  try {
    std::size_t used = 0;
    const unsigned long value = std::stoul(text, &used, base);
    if (used != text.size() || value > 0xFFFFFFFFul) return false;
    out = static_cast<DWORD>(value);
    return true;
  } catch (...) {
    return false;
  }
}

bool HexPrefixed(const std::string& text) { return text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0; }

// Decimal, or hexadecimal with 0x.
bool ParseNumber(const std::string& text, DWORD& out) {
  return HexPrefixed(text) ? ParseUnsigned(text.substr(2), 16, out) : ParseUnsigned(text, 10, out);
}

// Hexadecimal, with or without 0x.
bool ParseHexNumber(const std::string& text, DWORD& out) {
  return ParseUnsigned(HexPrefixed(text) ? text.substr(2) : text, 16, out);
}

// Two status or error characters, both hexadecimal digits ("23", "2a").
bool ParsePair(const std::string& text, DWORD& out) {
  if (text.size() != 2 || !std::isxdigit(static_cast<unsigned char>(text[0])) ||
      !std::isxdigit(static_cast<unsigned char>(text[1]))) {
    return false;
  }
  out = reader_sim::PackStatus(text[0], text[1]);
  return true;
}

bool ParseReplyType(const std::string& text, DWORD& out) {
  static const char* const names[] = {"NullReply",          "PositiveReply", "NegativeReply", "StatusReply",
                                      "UnsolicitedMessage", "IncorrectCRC",  "IncorrectBCC",  "ReplyReceiveFailure"};
  for (DWORD i = 0; i < 8; ++i) {
    if (text == names[i]) {
      out = i;
      return true;
    }
  }
  return ParseNumber(text, out);
}

}  // namespace

std::string SetReaderPlugged(bool plugged) {
  return Update([plugged](ReaderState& s) {
    s.plugged = plugged;
    return std::string();
  });
}

std::string InsertCard(const std::optional<CardData>& card, bool entrance) {
  return PushCard(card, entrance, false);
}

std::string DipCard(const std::optional<CardData>& card) { return PushCard(card, false, true); }

std::string WithdrawCard() {
  return Update([](ReaderState& s) -> std::string {
    if (!s.card) return "no card in the reader";
    reader_sim::WithdrawCard(s);
    return "";
  });
}

std::string SetReaderFault(const std::string& function, const Fault& fault) {
  if (!reader_sim::IsFunctionName(function)) return "unknown library function '" + function + "'";
  if (fault.times < 1 || fault.times > 1000000) return "a fault answers 1 to 1000000 calls";
  return Update([&](ReaderState& s) {
    s.faults[function] = fault;
    return std::string();
  });
}

std::string ClearReaderFaults() {
  return Update([](ReaderState& s) {
    s.faults.clear();
    return std::string();
  });
}

std::string SetReaderFirmware(const std::string& version) {
  if (version.empty()) return "the firmware version may not be empty";
  return Update([&](ReaderState& s) {
    s.firmware = version;
    return std::string();
  });
}

std::string ParseFaultOptions(const std::vector<std::string>& options, Fault& f) {
  bool reply = false, other = false;
  for (std::size_t i = 0; i < options.size(); ++i) {
    const std::string& a = options[i];
    if (a == "--exception" || a == "--access-fault") {
      f.kind = a == "--exception" ? FaultKind::Exception : FaultKind::AccessFault;
      other = true;
      continue;
    }
    if (i + 1 >= options.size()) return "unknown or incomplete option '" + a + "'";
    const std::string& v = options[++i];
    DWORD n = 0;
    bool ok = true;
    if (a == "--times") {
      ok = ParseNumber(v, n) && n >= 1 && n <= 1000000;
      f.times = static_cast<int>(n);
    } else if (a == "--result") {
      ok = ParseNumber(v, f.result);
      reply = true;
    } else if (a == "--internal") {
      ok = ParseNumber(v, f.internal);
      reply = true;
    } else if (a == "--reply") {
      ok = ParseReplyType(v, n);
      f.replyType = n;
      reply = true;
    } else if (a == "--cm" || a == "--pm") {
      ok = ParseHexNumber(v, n);
      (a == "--cm" ? f.cm : f.pm) = n;
      reply = true;
    } else if (a == "--status") {
      ok = ParsePair(v, n);
      f.status = n;
      reply = true;
    } else if (a == "--data") {
      reader_sim::Bytes data;
      ok = reader_sim::ParseHex(v, data) && data.size() <= kReplyDataCapacity;
      f.data = data;
      reply = true;
    } else if (a == "--negative") {
      ok = ParsePair(v, n);
      f.status = n;
      f.result = 9;
      f.replyType = NegativeReply;
      other = true;
    } else if (a == "--delay") {
      ok = ParseNumber(v, f.delayMs) && f.delayMs <= 600000;
      f.kind = FaultKind::Delay;
      other = true;
    } else {
      return "unknown option '" + a + "'";
    }
    if (!ok) return "bad value '" + v + "' for " + a;
  }
  if (reply && other) return "give either reply options or one of --negative, --exception, --access-fault, --delay";
  if (!reply && !other) return "say what the call answers";
  return "";
}

std::filesystem::path DeliveredCardFolder() {
  return (ProgramFolder() / ".." / "share" / "atm" / "config" / "cards").lexically_normal();
}

std::vector<std::string> DeliveredCardNames() {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(DeliveredCardFolder(), error)) {
    if (entry.path().extension() == ".json") names.push_back(entry.path().stem().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string LoadDeliveredCard(const std::string& name, CardData& card) {
  const auto names = DeliveredCardNames();
  if (std::find(names.begin(), names.end(), name) == names.end()) return NoDeliveredCard(name);
  std::string error;
  if (!reader_sim::LoadCardFile((DeliveredCardFolder() / (name + ".json")).string(), card, error)) return error;
  return "";
}

std::string NoDeliveredCard(const std::string& name) {
  std::string cards;
  for (const std::string& card : DeliveredCardNames()) cards += (cards.empty() ? "" : ", ") + card;
  return "no card '" + name + "' in " + DeliveredCardFolder().string() +
         (cards.empty() ? " (it holds no card files)" : " (cards there: " + cards + ")");
}

std::string LoadCardFileOrDelivered(const std::string& name, CardData& card) {
  if (std::filesystem::exists(name) || name.find('/') != std::string::npos) {
    std::string error;
    return reader_sim::LoadCardFile(name, card, error) ? "" : error;
  }
  const std::string delivered = name.ends_with(".json") ? name.substr(0, name.size() - 5) : name;
  const auto names = DeliveredCardNames();
  if (std::find(names.begin(), names.end(), delivered) == names.end()) {
    return "no file '" + name + "' in the current folder and " + NoDeliveredCard(name);
  }
  return LoadDeliveredCard(delivered, card);
}

}  // namespace machine_control
