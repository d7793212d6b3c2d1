// A library result and reply record from the reader library into the reader
// driver's reply analysis: the first 8 bytes are the RETURN_VALUE, the rest
// the REPLY (type, command, parameter and status codes, data length and
// data), zero-filled when short. The service's trace object writes to a
// trace file in a private device root, so every trace line is formatted.
#include <cstdint>
#include <cstring>
#include <filesystem>

#include "CSorvekDrv.h"
#include "CTool.h"
#include "fuzz_root.h"
#include "os/registry.h"
#include "service_statics.h"

namespace {

constexpr const wchar_t* kTraceFile = L"\\ATM\\Trace\\VELDRIXCE.log";
// The trace file is emptied this often so a long run does not fill the disk.
constexpr unsigned kInputsPerTraceFile = 4096;

CSorvekDrv& Driver() {
  static CSorvekDrv* driver = [] {
    const std::filesystem::path& root = fuzz_support::PrivateRoot();
    std::filesystem::create_directories(root / "ATM" / "Trace");
    os::RegKey key;
    if (os::RegKey::Open(os::RegRoot::LocalMachine, L"SOFTWARE\\ATM\\DEVINFO\\IDC", true, key) == os::RegStatus::Ok) {
      key.SetString(L"LogFilePath", kTraceFile);
    }
    InitialiseServiceStatics();
    auto* created = new CSorvekDrv();
    created->m_strCommand = L"StatusRequest";
    return created;
  }();
  return *driver;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CSorvekDrv& driver = Driver();
  static unsigned inputs = 0;
  if (++inputs % kInputsPerTraceFile == 0) {
    std::error_code ec;
    std::filesystem::resize_file(fuzz_support::PrivateRoot() / "ATM" / "Trace" / "VELDRIXCE.log", 0, ec);
  }
  RETURN_VALUE ret{};
  REPLY reply{};
  const std::size_t retBytes = std::min(size, sizeof(ret));
  std::memcpy(&ret, data, retBytes);
  if (size > retBytes) std::memcpy(&reply, data + retBytes, std::min(size - retBytes, sizeof(reply)));
  int abnormal = 0;
  driver._Responseanalysis(ret, reply, abnormal);
  return 0;
}
