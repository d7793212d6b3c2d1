#pragma once
// The simulator's text grid: characters with their attribute bits, drawn and
// cleared with clipping at the grid's edges. Not thread-safe (the terminal
// guards it).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vexbox {

class TextGrid {
 public:
  TextGrid(int columns, int rows);

  // A new, blank grid of this size (sizes below 1 or above the limits are
  // refused: false, the grid stays as it was).
  bool Resize(int columns, int rows);
  // Writes text from (x, y) to the right; what falls outside the grid is
  // dropped, nothing wraps.
  void Write(int x, int y, std::string_view text, std::uint8_t attributes);
  // Blanks the part of the rectangle that lies inside the grid.
  void Clear(int x, int y, int width, int height);
  void ClearAll();

  int columns() const { return columns_; }
  int rows() const { return rows_; }
  char CharAt(int x, int y) const { return text_[y][x]; }
  std::uint8_t AttributesAt(int x, int y) const { return attributes_[y][x]; }
  // The rows, each exactly `columns` characters, joined by line breaks.
  std::string Text() const;

  static constexpr int kMaxColumns = 1024;
  static constexpr int kMaxRows = 512;

 private:
  int columns_;
  int rows_;
  std::vector<std::string> text_;
  std::vector<std::vector<std::uint8_t>> attributes_;
};

}  // namespace vexbox
