#pragma once
// Starting one of our services for an end-to-end test: the program with
// "SERVICE:<name>", product pauses scaled down, and a poll until it answers.
#include <functional>
#include <string>

#include "child_process.h"

namespace testing_support {

// ATM_TIME_SCALE the end-to-end tests run the services with: the product's
// own pauses (status polls, key loop passes, re-open polls) run 20 times
// faster; timed sends, client time-outs and waits for other processes stay real.
inline constexpr const char* kServiceTimeScale = "0.05";

// Starts `program SERVICE:<service>` in `child` and polls `answers` every
// 50 ms until it holds. False when the program cannot be started, ends first,
// or does not answer within 20 real seconds (the child is then left running
// for the caller to stop and inspect).
bool StartService(ChildProcess& child, const std::string& program, const std::string& service,
                  const std::function<bool()>& answers);

}  // namespace testing_support
