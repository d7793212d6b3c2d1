#include "reader_state.h"

#include "card_file_keys.h"

#include <fcntl.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "os/device_root.h"
#include "os/locked_file.h"

namespace reader_sim {
namespace {

using nlohmann::json;

constexpr std::size_t kMaxTrackChars = 128;
constexpr std::size_t kMaxApduBytes = 1024;

std::filesystem::path StatePath() { return os::RootPath("devices/reader.json"); }
std::filesystem::path LockPath() { return os::RootPath("devices/reader.lock"); }

std::filesystem::path CallsPath() { return os::RootPath("devices/reader.calls"); }
std::filesystem::path OlderCallsPath() { return os::RootPath("devices/reader.calls.1"); }

// Renames the call log `path`, the file `written` describes, to
// reader.calls.1. Writers of several processes may find it full at once: the
// first one renames it, under an exclusive lock on the log itself, and the
// others see that `path` no longer names the file they wrote to.
void RollOver(const struct stat& written, const std::filesystem::path& path) {
  os::LockedFile lock(path, O_RDWR, os::LockedFile::Lock::Exclusive);
  struct stat current {};
  if (lock.fd() < 0 || ::stat(path.c_str(), &current) != 0) return;
  if (current.st_ino != written.st_ino || current.st_dev != written.st_dev) return;
  std::error_code ec;
  std::filesystem::rename(path, OlderCallsPath(), ec);
}

// Opens a file of devices/ for appending, creating the folder only when the
// open finds it missing: the common case costs one system call.
int OpenForAppend(const std::filesystem::path& path) {
  constexpr int kFlags = O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC;
  int fd = ::open(path.c_str(), kFlags, 0600);
  if (fd < 0 && errno == ENOENT && os::EnsureParentFolders(path)) fd = ::open(path.c_str(), kFlags, 0600);
  return fd;
}

// Holds the exclusive lock on devices/reader.lock for its lifetime. The
// folder is created when the lock file cannot be opened without it.
class StateLock {
 public:
  StateLock() {
    const auto path = LockPath();
    file_.emplace(path, O_RDWR | O_CREAT, os::LockedFile::Lock::Exclusive);
    if (file_->fd() < 0 && os::EnsureParentFolders(path)) {
      file_.emplace(path, O_RDWR | O_CREAT, os::LockedFile::Lock::Exclusive);
    }
  }
  bool ok() const { return file_->fd() >= 0; }

 private:
  std::optional<os::LockedFile> file_;
};

// One version of the state file: the file (device and inode) with its size
// and change times. Writers replace the file by renaming a new one over it,
// which gives it another inode; the file last read is held open (see
// LastState), so its inode number cannot be given to a newer file meanwhile.
struct FileStamp {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = -1;  // -1: no file, matches nothing
  timespec mtime{};
  timespec ctime{};
};

FileStamp StampOf(const struct stat& info) {
  return FileStamp{info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim};
}

bool SameStamp(const FileStamp& a, const FileStamp& b) {
  return a.size >= 0 && a.dev == b.dev && a.ino == b.ino && a.size == b.size && a.mtime.tv_sec == b.mtime.tv_sec &&
         a.mtime.tv_nsec == b.mtime.tv_nsec && a.ctime.tv_sec == b.ctime.tv_sec && a.ctime.tv_nsec == b.ctime.tv_nsec;
}

// The state file this process last read or wrote: its text with its parse,
// and the file itself, held open. The status poll reads the unchanged file
// several times a second: one stat shows that the path still names that file,
// unchanged, and only a file that differs is read; of a file read, only text
// that differs is parsed. Any change by another process shows as another
// file or other text.
struct LastState {
  std::filesystem::path path;
  std::string text;
  ReaderState state;
  FileStamp stamp;
  int fd = -1;  // the file the stamp is of, held open
};
std::mutex g_lastStateLock;
// Never destroyed: a thread the service leaves behind inside the library at
// exit (a call stuck in the reader) may still use it while the process's
// static objects are torn down.
LastState& g_lastState = *new LastState;  // guarded by g_lastStateLock

// Remembers a state file version; takes `fd` (the open file of `stamp`, or
// -1) over.
void RememberState(const std::filesystem::path& path, std::string text, const ReaderState& state, int fd,
                   const FileStamp& stamp) {
  std::lock_guard<std::mutex> lock(g_lastStateLock);
  if (g_lastState.fd >= 0) ::close(g_lastState.fd);
  g_lastState.path = path;
  g_lastState.text = std::move(text);
  g_lastState.state = state;
  g_lastState.fd = fd;
  g_lastState.stamp = fd >= 0 ? stamp : FileStamp{};
}

// The remembered state when `path` still names the remembered file, unchanged.
bool RecallUnchanged(const std::filesystem::path& path, ReaderState& state) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return false;
  std::lock_guard<std::mutex> lock(g_lastStateLock);
  if (g_lastState.path != path || !SameStamp(g_lastState.stamp, StampOf(info))) return false;
  state = g_lastState.state;
  return true;
}

// The remembered parse when the text read is the remembered text.
bool RecallState(const std::filesystem::path& path, const std::string& text, ReaderState& state) {
  std::lock_guard<std::mutex> lock(g_lastStateLock);
  if (g_lastState.path != path || g_lastState.text != text) return false;
  state = g_lastState.state;
  return true;
}

// Reads a whole file, leaving it open in `fd` with the stamp it had when it
// was opened. False with errno set when it cannot be opened or read.
bool ReadWholeFile(const std::filesystem::path& path, std::string& text, int& fd, FileStamp& stamp) {
  fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info {};
  stamp = ::fstat(fd, &info) == 0 ? StampOf(info) : FileStamp{};
  text.clear();
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      const int saved = errno;
      ::close(fd);
      fd = -1;
      errno = saved;
      return false;
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return true;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

json HexOrNull(const std::optional<Bytes>& bytes) { return bytes ? json(ToHex(*bytes)) : json(nullptr); }

Bytes HexMember(const json& j, const char* name) {
  Bytes out;
  if (j.contains(name) && j[name].is_string() && !ParseHex(j[name].get<std::string>(), out)) {
    throw std::runtime_error(std::string("'") + name + "' is not hexadecimal");
  }
  return out;
}

json TracksToJson(const std::array<std::optional<std::string>, 3>& tracks) {
  json j = json::object();
  for (int i = 0; i < 3; ++i) {
    j["track" + std::to_string(i + 1)] = tracks[i] ? json(*tracks[i]) : json(nullptr);
  }
  return j;
}

std::array<std::optional<std::string>, 3> TracksFromJson(const json& j) {
  std::array<std::optional<std::string>, 3> tracks;
  for (int i = 0; i < 3; ++i) {
    std::string key = "track" + std::to_string(i + 1);
    if (j.contains(key) && j[key].is_string()) tracks[i] = j[key].get<std::string>();
  }
  return tracks;
}

json CardToJson(const CardData& card) {
  json j = TracksToJson(card.tracks);
  if (card.chip) {
    json responses = json::array();
    for (const auto& [command, response] : card.chip->responses) {
      responses.push_back({{"command", ToHex(command)}, {"response", ToHex(response)}});
    }
    j["chip"] = {{"atr", ToHex(card.chip->atr)},
                 {"responses", responses},
                 {"default_response", ToHex(card.chip->defaultResponse)}};
  }
  return j;
}

CardData CardFromJson(const json& j) {
  if (!j.is_object()) throw std::runtime_error("a card must be a JSON object");
  CardData card;
  card.tracks = TracksFromJson(j);
  if (j.contains("chip") && j["chip"].is_object()) {
    const json& c = j["chip"];
    ChipData chip;
    chip.atr = HexMember(c, "atr");
    // Without a default answer of its own the chip keeps the status word
    // answer; an empty one makes it mute.
    if (c.contains("default_response")) chip.defaultResponse = HexMember(c, "default_response");
    if (c.contains("responses")) {
      for (const auto& r : c["responses"]) {
        chip.responses.emplace_back(HexMember(r, "command"), HexMember(r, "response"));
      }
    }
    card.chip = std::move(chip);
  }
  return card;
}

const char* FaultKindName(FaultKind kind) {
  switch (kind) {
    case FaultKind::Reply: return "reply";
    case FaultKind::Exception: return "exception";
    case FaultKind::AccessFault: return "access-fault";
    case FaultKind::Delay: return "delay";
  }
  return "reply";
}

FaultKind FaultKindFromName(const std::string& name) {
  for (FaultKind k : {FaultKind::Reply, FaultKind::Exception, FaultKind::AccessFault, FaultKind::Delay}) {
    if (name == FaultKindName(k)) return k;
  }
  throw std::runtime_error("unknown fault kind '" + name + "'");
}

json OptionalNumber(const std::optional<DWORD>& v) { return v ? json(*v) : json(nullptr); }

std::optional<DWORD> NumberMember(const json& j, const char* name) {
  if (j.contains(name) && j[name].is_number_unsigned()) return j[name].get<DWORD>();
  return std::nullopt;
}

json FaultToJson(const Fault& f) {
  return {{"times", f.times},       {"kind", FaultKindName(f.kind)},   {"result", f.result},
          {"internal", f.internal}, {"reply", OptionalNumber(f.replyType)}, {"cm", OptionalNumber(f.cm)},
          {"pm", OptionalNumber(f.pm)}, {"status", OptionalNumber(f.status)}, {"data", HexOrNull(f.data)},
          {"delay_ms", f.delayMs}};
}

Fault FaultFromJson(const json& j) {
  Fault f;
  f.times = j.value("times", 1);
  f.kind = FaultKindFromName(j.value("kind", std::string("reply")));
  f.result = j.value("result", DWORD{0});
  f.internal = j.value("internal", DWORD{0});
  f.replyType = NumberMember(j, "reply");
  f.cm = NumberMember(j, "cm");
  f.pm = NumberMember(j, "pm");
  f.status = NumberMember(j, "status");
  if (j.contains("data") && j["data"].is_string()) f.data = HexMember(j, "data");
  f.delayMs = j.value("delay_ms", DWORD{0});
  return f;
}

char CharMember(const json& j, const char* name, char fallback) {
  std::string s = j.value(name, std::string(1, fallback));
  return s.empty() ? fallback : s[0];
}

json ChipSourceToJson(const ChipSource& c) {
  return {{"kind", c.pcsc ? "pcsc" : "simulated"}, {"reader", c.reader}, {"stripe", TracksToJson(c.stripe)}};
}

ChipSource ChipSourceFromJson(const json& j) {
  ChipSource c;
  c.pcsc = j.value("kind", std::string("simulated")) == "pcsc";
  c.reader = j.value("reader", std::string());
  if (j.contains("stripe")) c.stripe = TracksFromJson(j["stripe"]);
  return c;
}

json StateToJson(const ReaderState& s) {
  json faults = json::object();
  for (const auto& [name, fault] : s.faults) faults[name] = FaultToJson(fault);
  return {{"plugged", s.plugged},
          {"ports", s.ports},
          {"firmware", s.firmware},
          {"led_color", s.ledColor},
          {"led_interval", s.ledInterval},
          {"latch_motion", std::string(1, static_cast<char>(s.latchMotion))},
          {"latched", s.latched},
          {"chip_powered", s.chipPowered},
          {"card_at_entrance", s.cardAtEntrance},
          {"card", s.card ? CardToJson(*s.card) : json(nullptr)},
          {"captured", TracksToJson(s.captured)},
          {"data_status", std::string(1, s.dataStatus)},
          {"faults", faults},
          {"chip_source", ChipSourceToJson(s.chipSource)}};
}

ReaderState StateFromJson(const json& j) {
  if (!j.is_object()) throw std::runtime_error("the reader state must be a JSON object");
  ReaderState s = DefaultState();
  s.plugged = j.value("plugged", s.plugged);
  if (j.contains("ports")) s.ports = j["ports"].get<std::vector<std::string>>();
  s.firmware = j.value("firmware", s.firmware);
  s.ledColor = j.value("led_color", s.ledColor);
  s.ledInterval = j.value("led_interval", s.ledInterval);
  s.latchMotion = static_cast<BYTE>(CharMember(j, "latch_motion", static_cast<char>(s.latchMotion)));
  s.latched = j.value("latched", s.latched);
  s.chipPowered = j.value("chip_powered", s.chipPowered);
  s.cardAtEntrance = j.value("card_at_entrance", s.cardAtEntrance);
  if (j.contains("card") && !j["card"].is_null()) s.card = CardFromJson(j["card"]);
  if (j.contains("captured")) s.captured = TracksFromJson(j["captured"]);
  s.dataStatus = CharMember(j, "data_status", s.dataStatus);
  if (j.contains("faults")) {
    for (const auto& [name, f] : j["faults"].items()) s.faults[name] = FaultFromJson(f);
  }
  if (j.contains("chip_source")) s.chipSource = ChipSourceFromJson(j["chip_source"]);
  return s;
}

bool ReadStateUnlocked(ReaderState& state, std::string& error) {
  const auto path = StatePath();
  if (RecallUnchanged(path, state)) return true;
  std::string text;
  int fd = -1;
  FileStamp stamp;
  if (!ReadWholeFile(path, text, fd, stamp)) {
    const int reason = errno;
    // Only a state file that is not there at all stands for a fresh reader;
    // anything that is there (even a broken link) must be read.
    std::error_code ec;
    if (reason == ENOENT &&
        std::filesystem::symlink_status(path, ec).type() == std::filesystem::file_type::not_found) {
      state = DefaultState();
      return true;
    }
    error = "cannot read " + path.string() + ": " + std::strerror(reason);
    return false;
  }
  if (!RecallState(path, text, state)) {
    try {
      state = StateFromJson(json::parse(text));
    } catch (const std::exception& e) {
      ::close(fd);
      error = path.string() + ": " + e.what();
      return false;
    }
  }
  RememberState(path, std::move(text), state, fd, stamp);
  return true;
}

bool WriteStateUnlocked(const ReaderState& state, std::string& error) {
  auto path = StatePath();
  auto temp = path;
  temp += ".tmp";
  const std::string text = StateToJson(state).dump(2) + "\n";
  {
    std::ofstream out(temp, std::ios::trunc);
    out << text;
    if (!out) {
      error = "cannot write " + temp.string();
      return false;
    }
  }
  // The file written is remembered as read, so the next read needs no more
  // than a stat: it is held open from before the rename, and its stamp taken
  // after it (a rename changes the change time).
  const int fd = ::open(temp.c_str(), O_RDONLY | O_CLOEXEC);
  std::error_code ec;
  std::filesystem::rename(temp, path, ec);
  if (ec) {
    if (fd >= 0) ::close(fd);
    error = "cannot replace " + path.string() + ": " + ec.message();
    return false;
  }
  struct stat info {};
  const FileStamp stamp = fd >= 0 && ::fstat(fd, &info) == 0 ? StampOf(info) : FileStamp{};
  RememberState(path, text, state, fd, stamp);
  return true;
}

}  // namespace

const Bytes& ChipAnswer(const ChipData& chip, const std::uint8_t* apdu, std::size_t size) {
  for (const auto& [command, response] : chip.responses) {
    if (command.size() <= size && std::equal(command.begin(), command.end(), apdu)) return response;
  }
  return chip.defaultResponse;
}

ReaderState DefaultState() {
  ReaderState s;
  for (int i = 1; i <= 9; ++i) s.ports.push_back("COM" + std::to_string(i));
  return s;
}

char CardPosition(const ReaderState& s) {
  if (s.card) {
    if (s.cardAtEntrance) return '1';
    return s.latched ? '7' : '3';
  }
  return s.latched ? '4' : '0';
}

void InsertCard(ReaderState& s, const CardData& card, bool atEntrance) {
  s.card = card;
  s.cardAtEntrance = atEntrance;
  DropCaptured(s);
  if (!atEntrance) {
    s.captured = card.tracks;
    s.dataStatus = '1';
  }
}

bool CardInside(const ReaderState& s) { return s.card.has_value() && !s.cardAtEntrance; }

void WithdrawCard(ReaderState& s) {
  s.card.reset();
  s.cardAtEntrance = false;
  s.chipPowered = false;
}

void DropCaptured(ReaderState& s) {
  s.captured = {};
  s.dataStatus = '0';
}

DWORD PackStatus(char first, char second) {
  int hi = HexDigit(first);
  int lo = HexDigit(second);
  return static_cast<DWORD>(((hi < 0 ? 0 : hi) << 4) | (lo < 0 ? 0 : lo));
}

const std::vector<std::string>& FunctionNames() {
  static const std::vector<std::string> names = {
      "CRWInitialize",   "ICCardEject",      "ICCardTransmit",      "ICCardActivate",      "ICCardDeactivate",
      "CRWHardwareReset", "CRWLEDControl",   "WaitCommandCancel",   "GetDllInformation",   "ConnectDevice",
      "DisconnectDevice", "DisconnectAllDevices", "UPCAStatus",     "UPCARevision",        "UPCAOpenShutter",
      "UPCAIccWarmReset", "ICCardSwallow",   "SetErrorParameter",   "InquireCrdParameter", "SetCrdParameter",
      "UPCAInitialize",  "CRWDownload",      "GetMagData",          "UPCAReadLatchMotion", "UPCASetLatchMotion"};
  return names;
}

bool IsFunctionName(const std::string& name) {
  const auto& names = FunctionNames();
  return std::find(names.begin(), names.end(), name) != names.end();
}

bool ReadState(ReaderState& state, std::string& error) {
  StateLock lock;
  if (!lock.ok()) {
    error = "cannot lock " + LockPath().string();
    return false;
  }
  return ReadStateUnlocked(state, error);
}

bool UpdateState(const std::function<bool(ReaderState&)>& change, std::string& error) {
  StateLock lock;
  if (!lock.ok()) {
    error = "cannot lock " + LockPath().string();
    return false;
  }
  ReaderState state;
  if (!ReadStateUnlocked(state, error)) return false;
  if (!change(state)) return true;
  return WriteStateUnlocked(state, error);
}

bool ParseCardJson(const std::string& text, CardData& card, std::string& error) {
  try {
    const json parsed = json::parse(text);
    if (error = CardFileKeysProblem(parsed); !error.empty()) return false;
    card = CardFromJson(parsed);
  } catch (const json::parse_error& e) {
    // The parser's message without its "[json.exception.parse_error.101] "
    // tag, which tells the person who wrote the file nothing.
    const std::string what = e.what();
    const std::size_t tagEnd = what.find("] ");
    error = "not JSON: " + (tagEnd == std::string::npos ? what : what.substr(tagEnd + 2));
    return false;
  } catch (const std::exception& e) {
    error = e.what();
    return false;
  }
  return ValidateCard(card, error);
}

bool LoadCardFile(const std::string& path, CardData& card, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = "cannot read card file '" + path + "'";
    return false;
  }
  std::stringstream text;
  text << in.rdbuf();
  if (!ParseCardJson(text.str(), card, error)) {
    error = path + ": " + error;
    return false;
  }
  return true;
}

bool ValidateCard(const CardData& card, std::string& error) {
  for (int i = 0; i < 3; ++i) {
    if (card.tracks[i] && card.tracks[i]->size() > kMaxTrackChars) {
      error = "track " + std::to_string(i + 1) + " has more than 128 characters";
      return false;
    }
    // A stripe holds one line of printable data: a NUL or a line break is a
    // mistake in the card file or the option, never track data.
    if (card.tracks[i] && card.tracks[i]->find_first_of(std::string("\0\r\n", 3)) != std::string::npos) {
      error = "track " + std::to_string(i + 1) + " holds a NUL or a line break";
      return false;
    }
  }
  if (card.chip) {
    bool tooLong = card.chip->atr.size() > kMaxApduBytes || card.chip->defaultResponse.size() > kMaxApduBytes;
    for (const auto& [command, response] : card.chip->responses) {
      tooLong = tooLong || command.size() > kMaxApduBytes || response.size() > kMaxApduBytes;
    }
    if (tooLong) {
      error = "a chip answer or command is longer than 1024 bytes";
      return false;
    }
  }
  return true;
}

// The call log this process appends to, held open between lines: the status
// poll logs several calls a second. It is opened again when the device root
// names another file, when the open one has been removed (ClearCalls), and
// after a roll-over. When another process rolls the log over, the next line
// of this one still goes to the file it holds (now the older part, where
// ReadCalls finds it), which is then found full and let go.
struct OpenCallLog {
  std::mutex lock;
  std::filesystem::path path;
  int fd = -1;
};
// Never destroyed, as g_lastState.
OpenCallLog& g_callLog = *new OpenCallLog;

void AppendCall(const std::string& line) {
  const auto path = CallsPath();
  std::lock_guard<std::mutex> guard(g_callLog.lock);
  struct stat held {};
  if (g_callLog.fd >= 0 && (g_callLog.path != path || ::fstat(g_callLog.fd, &held) != 0 || held.st_nlink == 0)) {
    ::close(g_callLog.fd);
    g_callLog.fd = -1;
  }
  if (g_callLog.fd < 0) {
    g_callLog.fd = OpenForAppend(path);
    if (g_callLog.fd < 0 || ::fstat(g_callLog.fd, &held) != 0) return;
    g_callLog.path = path;
  }
  // One write per line with O_APPEND, so lines of concurrent writers never mix.
  const std::string text = line + "\n";
  const ssize_t written = ::write(g_callLog.fd, text.data(), text.size());
  if (written <= 0 || static_cast<std::size_t>(held.st_size) + static_cast<std::size_t>(written) < kCallLogLimit) {
    return;
  }
  RollOver(held, path);
  ::close(g_callLog.fd);
  g_callLog.fd = -1;
}

std::string ReadCalls() {
  std::stringstream out;
  for (const auto& path : {OlderCallsPath(), CallsPath()}) {
    std::ifstream in(path);
    if (in) out << in.rdbuf();
  }
  return out.str();
}

bool ClearCalls() {
  bool ok = true;
  for (const auto& path : {OlderCallsPath(), CallsPath()}) {
    std::error_code ec;
    std::filesystem::remove(path, ec);
    ok = ok && !ec;
  }
  return ok;
}

bool ParseHex(const std::string& text, Bytes& out) {
  out.clear();
  int high = -1;
  for (char c : text) {
    if (c == ' ' || c == ':') continue;
    int d = HexDigit(c);
    if (d < 0) return false;
    if (high < 0) {
      high = d;
    } else {
      out.push_back(static_cast<std::uint8_t>((high << 4) | d));
      high = -1;
    }
  }
  return high < 0;
}

std::string ToHex(const BYTE* bytes, std::size_t size) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 0x0F];
  }
  return out;
}

std::string ToHex(const Bytes& bytes) { return ToHex(bytes.data(), bytes.size()); }

}  // namespace reader_sim
