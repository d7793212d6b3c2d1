#pragma once
// Summaries of repeated measurements: median, 95th percentile and range.
#include <cstddef>
#include <vector>

namespace bench {

struct Summary {
  double median = 0;
  double p95 = 0;
  double min = 0;
  double max = 0;
  std::size_t count = 0;
};

// Summarises `samples` (any order). An empty list gives a zero summary with
// count 0. Percentiles take the nearest rank.
Summary Summarise(std::vector<double> samples);

}  // namespace bench
