/*
 * Builds the text of one scrape by appending to a string. A family call writes the HELP and TYPE
 * lines and remembers the family name; each Sample() puts its suffix behind that name, so samples
 * must follow their own family before the next one begins. TakeText() ends the text and hands it
 * over.
 */
#include "metrics/exposition.h"

#include <charconv>
#include <cmath>

namespace atmhub::metrics {

// A plain substring search: weights in the header are not compared, and a header without this
// type, or an empty one, gives Text.
Format FormatFor(std::string_view accept) {
  return accept.find("application/openmetrics-text") != std::string_view::npos ? Format::OpenMetrics : Format::Text;
}

const char* ContentType(Format format) {
  return format == Format::OpenMetrics ? "application/openmetrics-text; version=1.0.0; charset=utf-8"
                                       : "text/plain; version=0.0.4; charset=utf-8";
}

std::string Number(double value) {
  // Handled first because to_chars would write inf and nan, which are not the spellings used here.
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
  if (std::isnan(value)) return "NaN";
  // to_chars without a precision writes the shortest form that reads back as the same double, at
  // most 24 characters, so the buffer is always large enough.
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
  return std::string(buffer, result.ptr);
}

void Exposition::Head(std::string_view name, std::string_view type, std::string_view help) {
  family_ = name;
  text_ += "# HELP ";
  text_ += name;
  text_ += ' ';
  text_ += help;
  text_ += "\n# TYPE ";
  text_ += name;
  text_ += ' ';
  text_ += type;
  text_ += '\n';
}

void Exposition::Gauge(std::string_view name, std::string_view help) { Head(name, "gauge", help); }

void Exposition::Counter(std::string_view name, std::string_view help) {
  // The text format names a counter family by its sample name.
  if (format_ == Format::OpenMetrics) return Head(name, "counter", help);
  Head(std::string(name) + "_total", "counter", help);
  // Head() has stored the suffixed name. The plain one is put back so that x sampled with _total
  // becomes x_total, not x_total_total.
  family_ = name;
}

void Exposition::Info(std::string_view name, std::string_view help) {
  if (format_ == Format::OpenMetrics) return Head(name, "info", help);
  Head(std::string(name) + "_info", "gauge", help);
  family_ = name;
}

void Exposition::Histogram(std::string_view name, std::string_view help) { Head(name, "histogram", help); }

void Exposition::Sample(std::string_view suffix, const Labels& labels, double value) {
  text_ += family_;
  text_ += suffix;
  if (!labels.empty()) {
    text_ += '{';
    bool first = true;
    for (const auto& [name, labelValue] : labels) {
      if (!first) text_ += ',';
      first = false;
      text_ += name;
      text_ += "=\"";
      for (const char c : labelValue) {
        if (c == '\\') {
          text_ += "\\\\";
        } else if (c == '"') {
          text_ += "\\\"";
        } else if (c == '\n') {
          text_ += "\\n";
        } else {
          text_ += c;
        }
      }
      text_ += '"';
    }
    text_ += '}';
  }
  text_ += ' ';
  text_ += Number(value);
  text_ += '\n';
}

std::string Exposition::TakeText() {
  if (format_ == Format::OpenMetrics) text_ += "# EOF\n";
  return std::move(text_);
}

}  // namespace atmhub::metrics
