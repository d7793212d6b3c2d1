/*
 * Tests act on the simulated reader by rewriting its stored state and observe it by reading that
 * state back or by filtering the call log. Card moves and faults all pass through ChangeState, so
 * a failed write shows up as a test failure in one place. The fault builders only fill in a value;
 * it reaches the state when InjectFault stores it under a function name.
 */
#include "reader_test_support.h"

#include <gtest/gtest.h>

#include <sstream>

#include "DR300_1372.h"

namespace reader_testing {

reader_sim::CardData DeliveredCard(const std::string& name) {
  reader_sim::CardData card;
  std::string error;
  EXPECT_TRUE(reader_sim::LoadCardFile(std::string(ATM_SOURCE_DIR) + "/config/cards/" + name + ".json", card, error))
      << error;
  return card;
}

void ChangeState(const std::function<void(reader_sim::ReaderState&)>& change) {
  std::string error;
  // The fatal assertion leaves only this function, so a calling test runs on after a failure
  // unless it checks for one.
  ASSERT_TRUE(reader_sim::UpdateState(
      [&](reader_sim::ReaderState& s) {
        change(s);
        return true;
      },
      error))
      << error;
}

reader_sim::ReaderState CurrentState() {
  reader_sim::ReaderState state;
  std::string error;
  EXPECT_TRUE(reader_sim::ReadState(state, error)) << error;
  return state;
}

void InsertCard(const reader_sim::CardData& card) {
  ChangeState([&](reader_sim::ReaderState& s) { reader_sim::InsertCard(s, card, false); });
}

void WithdrawCard() {
  ChangeState([](reader_sim::ReaderState& s) { reader_sim::WithdrawCard(s); });
}

void DipCard(const reader_sim::CardData& card) {
  InsertCard(card);
  WithdrawCard();
}

void InjectFault(const std::string& function, const reader_sim::Fault& fault) {
  // A second fault for the same function replaces the first.
  ChangeState([&](reader_sim::ReaderState& s) { s.faults[function] = fault; });
}

reader_sim::Fault ReplyFault(DWORD result, DWORD internal, std::optional<DWORD> type, std::optional<DWORD> cm,
                             std::optional<DWORD> pm, std::optional<DWORD> status, int times) {
  reader_sim::Fault f;
  f.times = times;
  f.result = result;
  f.internal = internal;
  f.replyType = type;
  f.cm = cm;
  f.pm = pm;
  f.status = status;
  return f;
}

reader_sim::Fault NegativeFault(const char* errorCode, int times) {
  // Reads the first two characters of errorCode, so it must hold at least two.
  return ReplyFault(DR300_NEGATIVE_REPLY_RECEIVED, 0, NegativeReply, {}, {},
                    reader_sim::PackStatus(errorCode[0], errorCode[1]), times);
}

std::vector<std::string> CallLines(const std::string& function) {
  std::vector<std::string> lines;
  std::istringstream in(reader_sim::ReadCalls());
  std::string line;
  while (std::getline(in, line)) {
    // The leading space and the parenthesis force a whole-name match: "Read" does not find
    // "ReadTrack(".
    if (function.empty() || line.find(" " + function + "(") != std::string::npos) lines.push_back(line);
  }
  return lines;
}

int CallCount(const std::string& function) { return static_cast<int>(CallLines(function).size()); }

}  // namespace reader_testing
