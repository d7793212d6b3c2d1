#pragma once
// Timing a command's round trip on our side and on a reference side in one
// run, for the round trip rows.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "bench/report.h"

namespace bench {

// Sends one command with `requestId` and reads until its completion; the
// time taken in microseconds, or a negative value when the answer did not
// come. Blocking.
using RoundTrip = std::function<double(std::int64_t requestId)>;

enum class FailedSide { None, Ours, Reference };

struct RoundTripTimes {
  std::vector<double> ours, reference;
  FailedSide failed = FailedSide::None;
};

// Runs `rounds` rounds of `perRound` sequential round trips on each side,
// alternating the sides round by round so a change of load on the machine
// hits both alike. Stops at the first failure.
RoundTripTimes CompareRoundTrips(int rounds, int perRound, const RoundTrip& ours, const RoundTrip& reference);

// The row for two sides' times, judged against the goal of at most twice the
// reference's median.
Row RoundTripRow(std::string id, std::string what, RoundTripTimes times, std::string referenceLabel);

}  // namespace bench
