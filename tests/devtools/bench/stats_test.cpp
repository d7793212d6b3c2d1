// Summaries of benchmark samples: the median of odd and even counts, the
// nearest-rank 95th percentile, and the range, whatever the order given.
#include <gtest/gtest.h>

#include "bench/report.h"
#include "bench/stats.h"

namespace {

struct SummaryCase {
  std::vector<double> samples;
  double median, p95, min, max;
};

TEST(BenchStats, SummariesOfSampleSets) {
  std::vector<double> oneToTwenty;
  for (int i = 20; i >= 1; --i) oneToTwenty.push_back(i);
  const SummaryCase cases[] = {
      {{7}, 7, 7, 7, 7},
      {{3, 1, 2}, 2, 3, 1, 3},
      {{4, 1, 3, 2}, 2.5, 4, 1, 4},
      {oneToTwenty, 10.5, 19, 1, 20},  // rank ceil(0.95 * 20) = 19
  };
  for (const auto& c : cases) {
    const bench::Summary s = bench::Summarise(c.samples);
    EXPECT_EQ(s.count, c.samples.size());
    EXPECT_DOUBLE_EQ(s.median, c.median);
    EXPECT_DOUBLE_EQ(s.p95, c.p95);
    EXPECT_DOUBLE_EQ(s.min, c.min);
    EXPECT_DOUBLE_EQ(s.max, c.max);
  }
  EXPECT_EQ(bench::Summarise({}).count, 0u);
}

TEST(BenchStats, FigureHeadlineFollowsItsKind) {
  const std::vector<double> samples = {1, 2, 3, 4, 100};
  EXPECT_DOUBLE_EQ(bench::MakeFigure(samples, "ms").Value(), 3);
  EXPECT_DOUBLE_EQ(bench::MakeFigure(samples, "ms", bench::Headline::P95).Value(), 100);
  EXPECT_DOUBLE_EQ(bench::MakeFigure(samples, "MiB", bench::Headline::Max).Value(), 100);
}

}  // namespace
