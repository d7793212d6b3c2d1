#pragma once
// The results of one run: rows of figures, printed as a table and written as
// Markdown and JSON.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "bench/stats.h"

namespace bench {

// Which statistic of a figure the table shows first and the goal judges.
enum class Headline { Median, P95, Max };

// One measured figure: its samples, their summary and its headline.
struct Figure {
  std::vector<double> samples;
  Summary summary;
  std::string unit;  // "lines/s", "µs", "ms", "% of a core", "MiB", "commands/s"
  Headline headline = Headline::Median;

  double Value() const;
};

Figure MakeFigure(std::vector<double> samples, std::string unit, Headline headline = Headline::Median);

struct Row {
  std::string id;       // key in the JSON file
  std::string what;     // what was measured
  Figure ours;
  std::optional<Figure> reference;
  std::string referenceLabel;  // what the reference is ("spdlog, flush per line")
  std::optional<double> ratio;  // ours / reference (headline figures)
  std::string goal;             // the goal as text
  std::optional<bool> met;      // whether the goal was met, when it can be judged
  std::string note;             // anything the reader must know (lost commands, ...)
};

struct Report {
  std::string mode;     // "full" or "quick"
  std::string machine;  // CPU, cores, load at the start
  std::vector<Row> rows;
  std::vector<std::string> problems;  // benchmarks that could not run, and why
};

// The table as Markdown.
std::string MarkdownTable(const Report& report);
// Everything, samples included, as JSON text.
std::string JsonText(const Report& report);
// Writes results.md and results.json into `folder`; false on a write error.
bool WriteReport(const Report& report, const std::filesystem::path& folder, std::string& error);

// The machine: CPU model, core count, load average, kernel.
std::string DescribeMachine();

}  // namespace bench
