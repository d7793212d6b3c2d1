// atmctl nvram: reading and writing the simulated board's NVRAM areas, and
// reading its event log.
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <iostream>
#include <vector>

#include "command.h"
#include "board/event_log.h"
#include "number_args.h"
#include "subcommand.h"
#include "board/nvram_files.h"
#include "os/text.h"

namespace atmctl {
namespace {

// Reads and writes byte ranges of NVRAM area files and prints the event log. Read and write share
// one path: ParseArea fills a Range, FitsArea checks it against the area size, and only then is
// the file opened and accessed at that offset. ParseData turns the write argument into raw bytes,
// and HexLine and PrintableText turn bytes back into output. The log path is separate: RunLog
// fetches all records, selects the newest ones and formats each with DecodeRecord.
constexpr const char* kNvramHelp =
    "usage: atmctl nvram read AREA OFFSET LENGTH\n"
    "       atmctl nvram write AREA OFFSET (text:TEXT | hex:HEX)\n"
    "       atmctl nvram log [--last N]\n\n"
    "AREA is a system area number (\"5\" or \"system5\"), \"journalN\" or \"logN\"; every\n"
    "area holds 4096 bytes. OFFSET and LENGTH are decimal or 0x hexadecimal.\n\n"
    "read   prints the bytes as hex and as text (bytes outside printable ASCII as '.').\n"
    "       An area never written reads as zeros.\n"
    "write  writes exactly the given bytes: text as ANSI (no terminator is added;\n"
    "       append hex:00 in a second write for one), or hex digit pairs.\n"
    "log    prints the event log's records, oldest first, one per line: sequence,\n"
    "       kind (O normal, F failure), time, device, operation and error code, text.\n"
    "       --last N prints only the newest N.\n\n"
    "Examples:\n"
    "  atmctl nvram read 5 26 8\n"
    "  atmctl nvram write 3 384 text:ZKZKZK\n"
    "  atmctl nvram write system3 390 hex:00000000\n"
    "  atmctl nvram log --last 20\n";

// The place in an area where an access starts. After a successful ParseArea the offset lies in
// 0..4095; whether the length also fits is left to FitsArea.
struct Range {
  board_files::AreaKind kind = board_files::AreaKind::System;
  int number = 0;
  std::int64_t offset = 0;
};

// Fills the range in two steps, so after a false return it may be partly set and must not be used.
// The error text has no command name in it; callers put "nvram read: " or "nvram write: " in
// front.
bool ParseArea(const std::string& areaText, const std::string& offsetText, Range& range, std::string& error) {
  if (!board_files::ParseAreaName(areaText, range.kind, range.number)) {
    error = "bad AREA '" + areaText + "' (e.g. 5, system5, journal0, log0)";
    return false;
  }
  const auto last = static_cast<std::int64_t>(board_files::kNvramAreaSize) - 1;
  if (!ParseNumberArg(offsetText, 0, last, range.offset)) {
    error = "bad OFFSET '" + offsetText + "' (0.." + std::to_string(last) + ")";
    return false;
  }
  return true;
}

// Needs a range that ParseArea accepted, since a negative offset would become a huge unsigned
// number in the cast. Offset 4090 with length 6 ends exactly at 4096 and fits; length 7 does not.
bool FitsArea(const Range& range, std::size_t length) {
  return static_cast<std::size_t>(range.offset) + length <= board_files::kNvramAreaSize;
}

// Returns 0..15, or -1 for a character that is no hex digit. Both letter cases work: 'F' is
// lowered to 'f', and 'f' - 'a' + 10 gives 15. The casts to unsigned char are needed because the
// ctype functions are undefined for negative char values.
int HexValue(char c) {
  if (std::isdigit(static_cast<unsigned char>(c))) return c - '0';
  if (std::isxdigit(static_cast<unsigned char>(c))) return std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
  return -1;
}

// Returns false for an unknown prefix, for empty data and for malformed hex, so a successful parse
// yields at least one byte. After a false return the content of bytes has no meaning.
bool ParseData(const std::string& data, std::string& bytes) {
  if (data.rfind("text:", 0) == 0) {
    // The argument is taken as UTF-8 and stored as ANSI, so the number of bytes can differ from
    // the argument's length. That is why RunWrite measures the converted bytes.
    bytes = os::WideToAnsi(os::Utf8ToWide(data.substr(5)));
    return !bytes.empty();
  }
  if (data.rfind("hex:", 0) != 0) return false;
  const std::string digits = data.substr(4);
  // Each byte takes two digits, and the even count also keeps digits[i + 1] in the loop below
  // within the string.
  if (digits.empty() || digits.size() % 2 != 0) return false;
  bytes.clear();
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    int high = HexValue(digits[i]), low = HexValue(digits[i + 1]);
    if (high < 0 || low < 0) return false;
    // The first digit is the high half: "4A" gives 4 * 16 + 10 = 74.
    bytes.push_back(static_cast<char>(high * 16 + low));
  }
  return true;
}

std::string HexLine(const std::string& bytes) {
  std::string line;
  char hex[4];
  // Taking each byte as unsigned char keeps FF at two digits; a negative char would be
  // sign-extended to FFFFFFFF and cut off by the small buffer.
  for (unsigned char c : bytes) {
    std::snprintf(hex, sizeof hex, "%02X", c);
    if (!line.empty()) line += ' ';
    line += hex;
  }
  return line;
}

// Gives exactly one character per byte, so a position in the text is also the position in the hex
// line.
std::string PrintableText(const std::string& bytes) {
  std::string text;
  for (unsigned char c : bytes) text += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '.';
  return text;
}

int RunRead(const Args& args) {
  if (args.size() != 3) return UsageError("nvram read: expected AREA OFFSET LENGTH (try 'atmctl nvram --help')");
  Range range;
  std::string error;
  if (!ParseArea(args[0], args[1], range, error)) return UsageError("nvram read: " + error);
  std::int64_t length = 0;
  // The length is checked against 1..4096 first, so the cast in FitsArea's argument never sees a
  // negative or unset value.
  if (!ParseNumberArg(args[2], 1, static_cast<std::int64_t>(board_files::kNvramAreaSize), length) ||
      !FitsArea(range, static_cast<std::size_t>(length))) {
    return UsageError("nvram read: bad LENGTH '" + args[2] + "' (the range must lie within the 4096-byte area)");
  }

  // The zeros are part of the result: they are what gets printed for an area without a file and
  // for bytes past the end of a short one.
  std::string bytes(static_cast<std::size_t>(length), '\0');
  const auto file = board_files::NvramAreaFile(range.kind, range.number);
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  // ENOENT is not a failure, since an area that was never written has no file yet; any other open
  // error is.
  if (fd < 0 && errno != ENOENT) return Failure("nvram read: cannot open " + file.string());
  if (fd >= 0) {
    // A short file reads as zeros past its end, as the area it stands for.
    ssize_t n = ::pread(fd, bytes.data(), bytes.size(), static_cast<off_t>(range.offset));
    ::close(fd);
    if (n < 0) return Failure("nvram read: cannot read " + file.string());
  }
  std::cout << "hex:  " << HexLine(bytes) << "\n"
            << "text: " << PrintableText(bytes) << "\n";
  return kExitOk;
}

int RunWrite(const Args& args) {
  if (args.size() != 3) {
    return UsageError("nvram write: expected AREA OFFSET (text:TEXT | hex:HEX) (try 'atmctl nvram --help')");
  }
  Range range;
  std::string error;
  if (!ParseArea(args[0], args[1], range, error)) return UsageError("nvram write: " + error);
  std::string bytes;
  if (!ParseData(args[2], bytes)) {
    return UsageError("nvram write: bad data '" + args[2] + "' (text:TEXT or hex: followed by digit pairs)");
  }
  if (!FitsArea(range, bytes.size())) return UsageError("nvram write: the data runs past the 4096-byte area");

  const auto file = board_files::NvramAreaFile(range.kind, range.number);
  // The open below has no O_CREAT, so the file must exist by then. All argument checks are done
  // before this point, so a rejected command creates no file.
  if (!board_files::EnsureNvramAreaFile(file)) return Failure("nvram write: cannot create " + file.string());
  int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return Failure("nvram write: cannot open " + file.string());
  // Only the given bytes change, as the file is neither truncated nor rewritten: six characters at
  // offset 384 replace bytes 384 to 389.
  const ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(range.offset));
  // The sync runs while the descriptor is still open, and success is reported only when the data
  // was flushed. A partial write counts as a failure too.
  const bool synced = ::fsync(fd) == 0;
  ::close(fd);
  if (n != static_cast<ssize_t>(bytes.size()) || !synced) return Failure("nvram write: cannot write " + file.string());
  std::cout << "wrote " << bytes.size() << " bytes at offset " << range.offset << " of " << file.filename().string()
            << "\n";
  return kExitOk;
}

// The ANSI text of a record field: up to its first zero byte, other bytes
// outside printable ASCII as \xNN.
std::string FieldText(const std::string& record, std::size_t offset, std::size_t size) {
  std::string text;
  // The second bound lets a record be shorter than its layout: a field past its end comes out cut
  // off or empty.
  for (std::size_t i = offset; i < offset + size && i < record.size(); ++i) {
    const auto c = static_cast<unsigned char>(record[i]);
    if (c == 0) break;
    // Backslash and quote are escaped as well, because the backslash starts an escape and
    // DecodeRecord puts the text field in quotes. A quote is printed as \x22.
    if (c >= 0x20 && c < 0x7F && c != '\\' && c != '"') {
      text += static_cast<char>(c);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      text += escaped;
    }
  }
  return text;
}

// One record as written by the card reader service: kind, hour, minute,
// second, device code (2), operation code (2), error code (7), text (16).
std::string DecodeRecord(const board_files::EventRecord& record) {
  const std::string& r = record.bytes;
  // The question marks stay when the record is too short to hold all three time bytes. The time is
  // stored as plain numbers, not digits, and even 255:255:255 fits the buffer.
  char time[16] = "??:??:??";
  if (r.size() >= 4) {
    std::snprintf(time, sizeof time, "%02u:%02u:%02u", static_cast<unsigned char>(r[1]),
                  static_cast<unsigned char>(r[2]), static_cast<unsigned char>(r[3]));
  }
  // Each offset is the sum of the sizes before it: 1 + 3 gives 4, then 6, 8 and 15, and the text
  // ends at 31.
  return std::to_string(record.sequence) + "  " + FieldText(r, 0, 1) + "  " + time + "  device=" +
         FieldText(r, 4, 2) + "  operation=" + FieldText(r, 6, 2) + "  code=" + FieldText(r, 8, 7) + "  text=\"" +
         FieldText(r, 15, 16) + "\"";
}

int RunLog(const Args& args) {
  // -1 stands for no limit, which keeps it apart from --last 0, a valid request that prints no
  // records.
  std::int64_t last = -1;
  if (args.size() == 2 && args[0] == "--last") {
    if (!ParseNumberArg(args[1], 0, board_files::kEventLogSlots, last)) {
      return UsageError("nvram log: bad --last value '" + args[1] + "'");
    }
  } else if (!args.empty()) {
    return UsageError("nvram log: expected [--last N] (try 'atmctl nvram --help')");
  }
  std::vector<board_files::EventRecord> records;
  if (!board_files::ReadEventRecords(records)) return Failure("nvram log: nvram/eventlog.bin is not an event log");
  std::size_t first = 0;
  // With 50 records and --last 20, printing starts at index 30. The size comparison keeps the
  // subtraction from wrapping below zero when fewer records exist than were asked for.
  if (last >= 0 && records.size() > static_cast<std::size_t>(last)) first = records.size() - static_cast<std::size_t>(last);
  for (std::size_t i = first; i < records.size(); ++i) std::cout << DecodeRecord(records[i]) << "\n";
  return kExitOk;
}

int RunNvram(const Args& args) {
  return RunSubcommand("nvram", args, {{"read", RunRead}, {"write", RunWrite}, {"log", RunLog}});
}

const AtmctlCommand kNvram{CommandGroup{"nvram", "read and write the board's NVRAM areas, read its event log",
                                        kNvramHelp, RunNvram}};

}  // namespace
}  // namespace atmctl
