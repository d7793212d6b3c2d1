// Import of text registry files. The whole file is parsed into a list of
// changes first; only a file without errors is written, in one transaction.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "os/internal/reg_store.h"
#include "os/registry.h"
#include "os/text.h"

namespace os {

using reg_internal::KeyPath;
using reg_internal::MakeKeyPath;
using reg_internal::RegStore;

namespace {

// One step of the import, kept in file order. `name` is empty for the key's unnamed value, and
// `value` matters only for SetValue.
struct Change {
  enum class Kind { CreateKey, SetValue, DeleteValue };
  Kind kind;
  KeyPath key;
  std::string name;  // UTF-8
  RegValue value;
};

struct ParseError {
  std::string message;  // empty: no error
};

constexpr std::wstring_view kHeader5 = L"Windows Registry Editor Version 5.00";
constexpr std::wstring_view kHeader4 = L"REGEDIT4";

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

bool IsHexDigit(wchar_t c) { return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F'); }

// Also drops a trailing carriage return, because the lines are split at the line feed only and
// files with CRLF endings leave it behind.
std::wstring_view Trim(std::wstring_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && (IsBlank(text.back()) || text.back() == L'\r')) text.remove_suffix(1);
  return text;
}

// Nothing but blanks or a ';' comment may follow a complete value.
bool OnlyCommentLeft(std::wstring_view rest) {
  // Callers must first make sure that a complete value was read: an empty rest is accepted here.
  rest = Trim(rest);
  return rest.empty() || rest.front() == L';';
}

// Reads a quoted text starting at text[pos] == '"', with the escapes \\ and \".
// Moves pos past the closing quote.
bool ReadQuoted(std::wstring_view text, std::size_t& pos, std::wstring& out, std::string& error) {
  out.clear();
  for (++pos; pos < text.size(); ++pos) {
    wchar_t c = text[pos];
    if (c == L'"') {
      ++pos;
      return true;
    }
    if (c == L'\\') {
      // A backslash must be followed by another backslash or a quote. The size test comes first so
      // that a backslash at the end of the line is an error and not a read past the text.
      if (pos + 1 >= text.size() || (text[pos + 1] != L'\\' && text[pos + 1] != L'"')) {
        error = "unknown escape in quoted text (write \\\\ for a backslash)";
        return false;
      }
      // Takes the escaped character itself and steps over it, so an escaped quote does not end the
      // text.
      c = text[++pos];
    }
    out += c;
  }
  error = "quoted text is not closed";
  return false;
}

bool ParseDword(std::wstring_view digits, DWORD& out) {
  digits = Trim(digits);
  std::size_t end = 0;
  while (end < digits.size() && IsHexDigit(digits[end])) ++end;
  // At least one digit and at most eight keep std::stoul from throwing and the result within 32
  // bits. "1F ; note" gives end = 2 and the value 31; "123456789" is refused.
  if (end == 0 || end > 8 || !OnlyCommentLeft(digits.substr(end))) return false;
  out = static_cast<DWORD>(std::stoul(WideToUtf8(digits.substr(0, end)), nullptr, 16));
  return true;
}

bool StartsWithNoCase(std::wstring_view text, std::wstring_view prefix) {
  return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

// Parses one `[KEY]` line.
bool ParseSection(std::wstring_view line, KeyPath& key, std::string& error) {
  // The line arrives trimmed, so the bracket must be its last character: "[KEY] ; note" is an
  // error, unlike a comment after a value. The length test keeps the substr below from wrapping on
  // a lone "[".
  if (line.size() < 2 || line.back() != L']') {
    error = "section line must end with ']'";
    return false;
  }
  std::wstring_view name = line.substr(1, line.size() - 2);
  // Refused explicitly, so that a file asking for a key to be deleted fails as a whole instead of
  // being partly applied.
  if (!name.empty() && name.front() == L'-') {
    error = "deleting keys is not supported";
    return false;
  }
  RegRoot root;
  std::wstring path;
  if (!ParseRegKeyName(name, root, path)) {
    error = "unknown root key in '" + WideToUtf8(name) + "'";
    return false;
  }
  key = MakeKeyPath(root, path);
  return true;
}

// Parses one `"Name"=...` or `@=...` line into `change`.
bool ParseValueLine(std::wstring_view line, Change& change, std::string& error) {
  std::size_t pos = 0;
  std::wstring name;
  // Reading front() needs a non-empty line; ParseRegText skips empty ones before it calls this.
  // For '@' the name stays empty, which is how the unnamed value is stored and exported.
  if (line.front() == L'@') {
    pos = 1;
  } else if (line.front() == L'"') {
    if (!ReadQuoted(line, pos, name, error)) return false;
  } else {
    error = "expected a section, a value or a comment";
    return false;
  }
  while (pos < line.size() && IsBlank(line[pos])) ++pos;
  if (pos >= line.size() || line[pos] != L'=') {
    error = "expected '=' after the value name";
    return false;
  }
  std::wstring_view data = Trim(line.substr(pos + 1));
  change.name = WideToUtf8(name);
  if (!data.empty() && data.front() == L'"') {
    std::size_t dataPos = 0;
    change.kind = Change::Kind::SetValue;
    change.value.type = RegType::String;
    // The text goes straight into the change, so after a failure `change` is half filled and the
    // caller must drop it.
    if (!ReadQuoted(data, dataPos, change.value.text, error)) return false;
    if (!OnlyCommentLeft(data.substr(dataPos))) {
      error = "unexpected text after the closing quote";
      return false;
    }
    return true;
  }
  // A lone minus deletes the value. With anything but a comment after it, the line falls through
  // to the malformed-data error below.
  if (!data.empty() && data.front() == L'-' && OnlyCommentLeft(data.substr(1))) {
    change.kind = Change::Kind::DeleteValue;
    return true;
  }
  if (StartsWithNoCase(data, L"dword:")) {
    change.kind = Change::Kind::SetValue;
    change.value.type = RegType::Dword;
    if (ParseDword(data.substr(6), change.value.dword)) return true;
    error = "dword value needs 1 to 8 hexadecimal digits";
    return false;
  }
  // Only picks a clearer message; both branches end in failure.
  if (StartsWithNoCase(data, L"hex")) {
    error = "value type not supported (only strings and dword)";
  } else {
    error = "malformed value data";
  }
  return false;
}

bool DecodeUtf16Le(std::string_view bytes, std::wstring& out) {
  // An odd byte count means a cut-off code unit, so the whole text is refused.
  if (bytes.size() % 2 != 0) return false;
  out.clear();
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    std::uint32_t unit = static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
    // A high surrogate is joined with the low one after it; i + 3 must still lie inside the text
    // for both to be read.
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 3 < bytes.size()) {
      std::uint32_t low = static_cast<unsigned char>(bytes[i + 2]) | (static_cast<unsigned char>(bytes[i + 3]) << 8);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // Each surrogate carries ten bits. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
        // 0x1F600. The extra step of i then skips the low half, which would otherwise be taken for
        // a lone surrogate.
        unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      }
    }
    if (unit >= 0xD800 && unit <= 0xDFFF) unit = 0xFFFD;  // a lone surrogate
    out += static_cast<wchar_t>(unit);
  }
  return true;
}

// Turns the file's bytes into wide text by its byte order mark.
bool DecodeRegText(std::string_view bytes, std::wstring& text, std::string& error) {
  if (bytes.starts_with("\xFF\xFE")) {
    if (DecodeUtf16Le(bytes.substr(2), text)) return true;
    error = "file is not valid UTF-16LE text";
    return false;
  }
  if (bytes.starts_with("\xFE\xFF")) {
    error = "UTF-16 big-endian files are not supported";
    return false;
  }
  // The mark must go before the text is split, or the first line would not equal the header. Text
  // without any mark is read as UTF-8 too.
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  text = Utf8ToWide(bytes);
  return true;
}

// Splits the text into lines and stops at the first problem, which is reported with its line
// number counted from 1. On failure `changes` may already hold the steps of earlier lines, so the
// caller must not apply them.
bool ParseRegText(std::string_view bytes, std::vector<Change>& changes, std::string& error) {
  std::wstring text;
  if (!DecodeRegText(bytes, text, error)) return false;
  std::wistringstream lines(text);
  std::wstring raw;
  bool sawHeader = false;
  bool inSection = false;
  KeyPath section;
  for (int number = 1; std::getline(lines, raw); ++number) {
    std::wstring_view line = Trim(raw);
    std::string problem;
    if (!sawHeader) {
      // The header must be the very first line; not even a blank line or a comment may come before
      // it.
      if (line != kHeader5 && line != kHeader4) {
        problem = "missing header 'Windows Registry Editor Version 5.00' or 'REGEDIT4'";
      }
      sawHeader = true;
    } else if (line.empty() || line.front() == L';') {
      continue;
    } else if (line.front() == L'[') {
      if (ParseSection(line, section, problem)) {
        inSection = true;
        // Queued even when no values follow, so an empty section still creates its key. It also
        // comes before the section's values, because PutValue refuses a key that does not exist.
        changes.push_back({Change::Kind::CreateKey, section, {}, {}});
      }
    } else if (!inSection) {
      problem = "value before the first [KEY] section";
    } else {
      // The kind is only a starting value; ParseValueLine sets the real one before it returns
      // true.
      Change change{Change::Kind::SetValue, section, {}, {}};
      if (ParseValueLine(line, change, problem)) changes.push_back(std::move(change));
    }
    if (!problem.empty()) {
      error = "line " + std::to_string(number) + ": " + problem;
      return false;
    }
  }
  // Reached when the text has no lines at all, for example an empty file or one holding just a
  // byte order mark.
  if (!sawHeader) {
    error = "line 1: empty file, missing header";
    return false;
  }
  return true;
}

// Runs inside the transaction and stops at the first failing step. The list is only read, so the
// body can run again from the start when the database was busy.
RegStatus Apply(RegStore& store, const std::vector<Change>& changes, RegImportMode mode) {
  const bool keep = mode == RegImportMode::KeepExisting;
  for (const Change& change : changes) {
    RegStatus status = RegStatus::Ok;
    switch (change.kind) {
      case Change::Kind::CreateKey:
        status = store.CreateKey(change.key);
        break;
      case Change::Kind::SetValue:
        status = store.PutValue(change.key, change.name, change.value, keep);
        break;
      case Change::Kind::DeleteValue:
        // When existing values are to be kept, a deletion is skipped and counts as done.
        if (!keep) status = store.DeleteValue(change.key, change.name);
        if (status == RegStatus::NotFound) status = RegStatus::Ok;  // already absent
        break;
    }
    // Every other status becomes Failed, because RunRegTransaction rolls back only on Failed; a
    // NotFound passed on would commit the steps done so far.
    if (status != RegStatus::Ok) return RegStatus::Failed;
  }
  return RegStatus::Ok;
}

}  // namespace

RegStatus ImportRegText(std::string_view text, RegImportMode mode, std::string& error) {
  error.clear();
  std::vector<Change> changes;
  if (!ParseRegText(text, changes, error)) return RegStatus::Failed;
  RegStatus status = reg_internal::RunRegTransaction(true, [&](RegStore& store) { return Apply(store, changes, mode); });
  if (status != RegStatus::Ok) error = "the registry could not be written";
  return status;
}

RegStatus ImportRegText(std::string_view text, std::string& error) {
  return ImportRegText(text, RegImportMode::Overwrite, error);
}

RegStatus ImportRegFile(const std::string& filePath, RegImportMode mode, std::string& error) {
  std::error_code ec;
  std::ifstream in(filePath, std::ios::binary);
  // The type check is needed besides the stream's own state, since opening a folder for reading
  // can succeed on Linux.
  if (!std::filesystem::is_regular_file(filePath, ec) || !in) {
    error = "cannot read the file";
    return RegStatus::Failed;
  }
  std::ostringstream bytes;
  bytes << in.rdbuf();  // an empty file leaves `bytes` empty; the parser names that
  return ImportRegText(bytes.str(), mode, error);
}

RegStatus ImportRegFile(const std::string& filePath, std::string& error) {
  return ImportRegFile(filePath, RegImportMode::Overwrite, error);
}

}  // namespace os
