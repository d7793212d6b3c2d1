/*
 * Holds the display as two tables of the same shape, one of characters and one of attribute bytes,
 * both indexed row first and column second. Resize gives the tables their shape and the size
 * members their values together; Write and Clear then clip against those sizes and change cells in
 * place. Text joins the rows for reading and leaves the attributes out.
 */
#include "text_grid.h"

#include <algorithm>

namespace vexbox {

TextGrid::TextGrid(int columns, int rows) : columns_(0), rows_(0) {
  // A refused size falls back to 40 by 20, so a constructed grid has cells.
  if (!Resize(columns, rows)) Resize(40, 20);
}

bool TextGrid::Resize(int columns, int rows) {
  if (columns < 1 || rows < 1 || columns > kMaxColumns || rows > kMaxRows) return false;
  columns_ = columns;
  rows_ = rows;
  text_.assign(rows, std::string(columns, ' '));
  attributes_.assign(rows, std::vector<std::uint8_t>(columns, 0));
  return true;
}

void TextGrid::Write(int x, int y, std::string_view text, std::uint8_t attributes) {
  if (y < 0 || y >= rows_) return;
  for (std::size_t i = 0; i < text.size(); ++i) {
    long column = static_cast<long>(x) + static_cast<long>(i);
    if (column >= columns_) break;
    // Text may start left of the grid: "ABCD" at x = -2 loses A and B, and C and D land in columns
    // 0 and 1.
    if (column < 0) continue;
    unsigned char c = static_cast<unsigned char>(text[i]);
    // Control characters become blanks, so a line break in the text cannot add a row to what Text
    // returns; bytes from 128 up are kept.
    text_[y][column] = (c < 32 || c == 127) ? ' ' : static_cast<char>(c);
    attributes_[y][column] = attributes;
  }
}

void TextGrid::Clear(int x, int y, int width, int height) {
  // 64-bit arithmetic: the record's numbers come from another program.
  long left = std::max(0L, static_cast<long>(x));
  long top = std::max(0L, static_cast<long>(y));
  // A negative width counts as 0. An area with x = -3 and width 5 ends before column 2, so columns
  // 0 and 1 are blanked.
  long right = std::min(static_cast<long>(columns_), static_cast<long>(x) + std::max(0, width));
  long bottom = std::min(static_cast<long>(rows_), static_cast<long>(y) + std::max(0, height));
  for (long row = top; row < bottom; ++row) {
    for (long column = left; column < right; ++column) {
      text_[row][column] = ' ';
      attributes_[row][column] = 0;
    }
  }
}

void TextGrid::ClearAll() { Clear(0, 0, columns_, rows_); }

std::string TextGrid::Text() const {
  std::string all;
  for (int row = 0; row < rows_; ++row) {
    all += text_[row];
    if (row + 1 < rows_) all += '\n';
  }
  return all;
}

}  // namespace vexbox
