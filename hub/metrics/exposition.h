#pragma once
// Writes metric families in the Prometheus text format (version 0.0.4) or in
// OpenMetrics 1.0, which a scraper asks for with its Accept header. The two
// differ only in how counters and info metrics are named, and OpenMetrics
// ends with "# EOF". Label values are escaped; names are the caller's (plain
// snake_case constants). Not thread-safe; one per scrape.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace atmhub::metrics {

enum class Format { Text, OpenMetrics };

// The format a scraper's Accept header asks for.
Format FormatFor(std::string_view accept);
// The Content-Type of a format.
const char* ContentType(Format format);

using Labels = std::vector<std::pair<std::string_view, std::string>>;

class Exposition {
 public:
  explicit Exposition(Format format) : format_(format) {}

  // A family's head; its samples follow. `name` is the family name without
  // suffix (a counter "x" is sampled as "x_total", an info "x" as "x_info").
  void Gauge(std::string_view name, std::string_view help);
  void Counter(std::string_view name, std::string_view help);
  void Info(std::string_view name, std::string_view help);
  void Histogram(std::string_view name, std::string_view help);

  // One sample of the current family; `suffix` is "" for a gauge, "_total"
  // for a counter, "_info" for an info, "_bucket"/"_sum"/"_count" for a
  // histogram.
  void Sample(std::string_view suffix, const Labels& labels, double value);

  // Takes the whole text (with the end marker where the format has one);
  // the exposition is empty afterwards.
  std::string TakeText();

 private:
  void Head(std::string_view name, std::string_view type, std::string_view help);

  Format format_;
  std::string family_;
  std::string text_;
};

// A bucket bound or sample value as the formats write it ("0.005", "+Inf", "12").
std::string Number(double value);

}  // namespace atmhub::metrics
