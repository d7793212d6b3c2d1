#pragma once
// Helpers for tests that drive the simulated dip reader: cards in and out,
// faults, and the call log, all through the stand-in's own state file.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "reader_state.h"

namespace reader_testing {

// A delivered card file from config/cards ("chip_and_mag").
reader_sim::CardData DeliveredCard(const std::string& name);

// Changes the reader state; fails the test when the state cannot be written.
void ChangeState(const std::function<void(reader_sim::ReaderState&)>& change);
reader_sim::ReaderState CurrentState();

void InsertCard(const reader_sim::CardData& card);
void WithdrawCard();
void DipCard(const reader_sim::CardData& card);
void InjectFault(const std::string& function, const reader_sim::Fault& fault);
// A reply fault: result, inner value and the reply fields (unset = default).
reader_sim::Fault ReplyFault(DWORD result, DWORD internal = 0, std::optional<DWORD> type = {},
                             std::optional<DWORD> cm = {}, std::optional<DWORD> pm = {},
                             std::optional<DWORD> status = {}, int times = 1);
// A fault answering with a negative reply carrying `errorCode` and result 9.
reader_sim::Fault NegativeFault(const char* errorCode, int times = 1);

// Lines of the call log, all or those of one function.
std::vector<std::string> CallLines(const std::string& function = "");
int CallCount(const std::string& function);

}  // namespace reader_testing
