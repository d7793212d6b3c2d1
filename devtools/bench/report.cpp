/*
 * Condenses samples into figures and renders a finished report as Markdown and JSON. MakeFigure
 * keeps the raw samples beside their summary, and Figure::Value picks the statistic that stands
 * for them. The table shows rounded text for a reader, while the JSON carries unrounded numbers
 * and the samples. WriteReport builds both texts from the same report, and DescribeMachine
 * supplies the line that tells on what hardware and under what load they were measured.
 */
#include "bench/report.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

namespace bench {
namespace {

// Fewer decimals as the size grows, to keep about three digits: 1234.6 gives 1235, 12.34 gives
// 12.3, 0.456 gives 0.46 and 0.05 gives 0.050. The size is tested before rounding, so 9.996 still
// gets two decimals and prints as 10.00.
std::string Number(double value) {
  char text[32];
  const double magnitude = value < 0 ? -value : value;
  if (magnitude >= 1000) {
    std::snprintf(text, sizeof text, "%.0f", value);
  } else if (magnitude >= 10) {
    std::snprintf(text, sizeof text, "%.1f", value);
  } else if (magnitude >= 0.1) {
    std::snprintf(text, sizeof text, "%.2f", value);
  } else {
    std::snprintf(text, sizeof text, "%.3f", value);
  }
  return text;
}

const char* HeadlineName(Headline headline) {
  switch (headline) {
    case Headline::P95: return "p95";
    case Headline::Max: return "max";
    case Headline::Median: break;
  }
  return "median";
}

// "p95 12.3 ms (median 10.1, 9.0–14.2, n=20)": the headline, then the median
// when it is not the headline, then the range and the sample count.
std::string Describe(const Figure& figure) {
  const Summary& s = figure.summary;
  // Without samples there is no statistic to show, so a dash stands in for the whole text.
  if (s.count == 0) return "—";
  std::string text = figure.headline == Headline::Median ? "" : std::string(HeadlineName(figure.headline)) + " ";
  text += Number(figure.Value()) + " " + figure.unit + " (";
  if (figure.headline != Headline::Median) text += "median " + Number(s.median) + ", ";
  return text + Number(s.min) + "–" + Number(s.max) + ", n=" + std::to_string(s.count) + ")";
}

nlohmann::json FigureJson(const Figure& figure) {
  const Summary& s = figure.summary;
  return {{"unit", figure.unit},   {"headline", HeadlineName(figure.headline)},
          {"median", s.median},    {"p95", s.p95},
          {"min", s.min},          {"max", s.max},
          {"count", s.count},      {"samples", figure.samples}};
}

std::string FirstLineOf(const char* path, const char* prefix) {
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    // rfind with position 0 tests only the start of the line, which makes this a prefix check.
    if (line.rfind(prefix, 0) == 0) {
      const std::size_t colon = line.find(':');
      // Skips the colon and the blank after it: "model name : X" gives "X".
      return colon == std::string::npos ? line : line.substr(colon + 2);
    }
  }
  return "";
}

}  // namespace

double Figure::Value() const {
  switch (headline) {
    case Headline::P95: return summary.p95;
    case Headline::Max: return summary.max;
    case Headline::Median: break;
  }
  return summary.median;
}

Figure MakeFigure(std::vector<double> samples, std::string unit, Headline headline) {
  Figure figure;
  // Has to come before the move below, which hands the samples over to the figure.
  figure.summary = Summarise(samples);
  figure.samples = std::move(samples);
  figure.unit = std::move(unit);
  figure.headline = headline;
  return figure;
}

std::string MarkdownTable(const Report& report) {
  std::ostringstream out;
  out << "| Benchmark | Ours | Reference (same run) | Ratio | Goal | Met |\n"
      << "|---|---|---|---|---|---|\n";
  for (const Row& row : report.rows) {
    std::string reference = "—";
    // A label can stand without a measured reference; the latency rows use it for a bound given as
    // text.
    if (row.reference) reference = row.referenceLabel + ": " + Describe(*row.reference);
    else if (!row.referenceLabel.empty()) reference = row.referenceLabel;
    out << "| " << row.what << " | " << Describe(row.ours) << " | " << reference << " | "
        << (row.ratio ? Number(*row.ratio) + " ×" : "—") << " | " << row.goal << " | "
        << (row.met ? (*row.met ? "yes" : "**no**") : "—");
    if (!row.note.empty()) out << " (" << row.note << ")";
    out << " |\n";
  }
  for (const std::string& problem : report.problems) out << "\nNot measured: " << problem << "\n";
  return out.str();
}

std::string JsonText(const Report& report) {
  nlohmann::json rows = nlohmann::json::array();
  for (const Row& row : report.rows) {
    nlohmann::json entry = {{"id", row.id}, {"what", row.what}, {"ours", FigureJson(row.ours)}, {"goal", row.goal}};
    if (row.reference) {
      // The label is added after the assignment, which replaces the whole entry.
      entry["reference"] = FigureJson(*row.reference);
      entry["reference"]["label"] = row.referenceLabel;
    }
    // ratio and met are present in each row, as null when unknown, while reference and note are
    // left out when they are not set.
    entry["ratio"] = row.ratio ? nlohmann::json(*row.ratio) : nlohmann::json(nullptr);
    entry["met"] = row.met ? nlohmann::json(*row.met) : nlohmann::json(nullptr);
    if (!row.note.empty()) entry["note"] = row.note;
    rows.push_back(entry);
  }
  return nlohmann::json{{"mode", report.mode}, {"machine", report.machine}, {"rows", rows},
                        {"problems", report.problems}}
      .dump(2);
}

bool WriteReport(const Report& report, const std::filesystem::path& folder, std::string& error) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  // A folder that already exists is not an error here.
  if (ec) {
    error = "cannot create " + folder.string() + ": " + ec.message();
    return false;
  }
  const std::string markdown = "# Benchmark results (" + report.mode + " run)\n\nMachine: " + report.machine +
                               "\n\n" + MarkdownTable(report);
  // Both texts are complete before the first file is opened. The files are written in turn, so
  // results.md may already be new when results.json fails.
  for (const auto& [name, text] : {std::pair{"results.md", markdown}, std::pair{"results.json", JsonText(report)}}) {
    std::ofstream out(folder / name, std::ios::trunc);
    out << text << '\n';
    // Flushing pushes the buffered text out while the result can still be checked; an error in the
    // destructor's own flush, such as a full disk, would pass unnoticed.
    if (!out.flush()) {
      error = "cannot write " + (folder / name).string();
      return false;
    }
  }
  return true;
}

std::string DescribeMachine() {
  std::string text = FirstLineOf("/proc/cpuinfo", "model name");
  if (text.empty()) text = "unknown CPU";
  text += ", " + std::to_string(std::thread::hardware_concurrency()) + " cores";
  utsname names{};
  if (uname(&names) == 0) text += ", Linux " + std::string(names.release);
  double load[3] = {};
  // getloadavg returns how many averages it filled in; unless it is all three, the load is left
  // out.
  if (getloadavg(load, 3) == 3) {
    char loadText[64];
    std::snprintf(loadText, sizeof loadText, ", load average %.2f %.2f %.2f at the start", load[0], load[1], load[2]);
    text += loadText;
  }
  return text;
}

}  // namespace bench
