/*
 * Turns an argument's digits into a range-checked integer, and writes `value` only on success.
 */
#include "number_args.h"

#include <cctype>

namespace atmctl {

bool ParseNumberArg(const std::string& text, std::int64_t min, std::int64_t max, std::int64_t& value) {
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const std::string digits = hex ? text.substr(2) : text;
  // Twelve digits, even hexadecimal ones, stay below 2^48, so the loop cannot overflow; leading
  // zeros count too. A bare "0x" is taken as decimal and fails at the 'x'.
  if (digits.empty() || digits.size() > 12) return false;
  std::int64_t result = 0;
  for (char c : digits) {
    int digit = 0;
    if (std::isdigit(static_cast<unsigned char>(c))) {
      digit = c - '0';
    } else if (hex && std::isxdigit(static_cast<unsigned char>(c))) {
      digit = std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
    } else {
      return false;
    }
    result = result * (hex ? 16 : 10) + digit;
  }
  if (result < min || result > max) return false;
  value = result;
  return true;
}

}  // namespace atmctl
