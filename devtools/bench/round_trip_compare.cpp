/*
 * Times two sides in alternating batches and turns the samples into one report row.
 * CompareRoundTrips fills a RoundTripTimes that RoundTripRow consumes; the failed field belongs
 * checked in between, since a run that broke off still carries the samples taken before the
 * failure.
 */
#include "round_trip_compare.h"

namespace bench {

RoundTripTimes CompareRoundTrips(int rounds, int perRound, const RoundTrip& ours, const RoundTrip& reference) {
  RoundTripTimes times;
  // Both sides draw from this one counter, so no id repeats within a run.
  std::int64_t requestId = 2;
  // One round of one side; false once that side failed.
  const auto runRound = [&](const RoundTrip& side, std::vector<double>& samples, FailedSide failure) {
    for (int i = 0; i < perRound; ++i) {
      const double us = side(requestId++);
      if (us < 0) {
        times.failed = failure;
        return false;
      }
      samples.push_back(us);
    }
    return true;
  };
  for (int round = 0; round < rounds; ++round) {
    if (!runRound(ours, times.ours, FailedSide::Ours) ||
        !runRound(reference, times.reference, FailedSide::Reference)) {
      break;
    }
  }
  return times;
}

Row RoundTripRow(std::string id, std::string what, RoundTripTimes times, std::string referenceLabel) {
  Row row;
  row.id = std::move(id);
  row.what = std::move(what);
  row.ours = MakeFigure(std::move(times.ours), "µs");
  row.reference = MakeFigure(std::move(times.reference), "µs");
  row.referenceLabel = std::move(referenceLabel);
  // These are times, so lower is better: 30 µs against 20 µs gives 1.5, which meets the goal.
  row.ratio = row.ours.Value() / row.reference->Value();
  row.goal = "≤ 2 × the echo's time";
  row.met = *row.ratio <= 2.0;
  return row;
}

}  // namespace bench
