/*
 * Runs the service's static initialisation inside the test process and undoes it after each test,
 * since what it sets up lives in process-wide globals. StartService puts the registry value and
 * ATM_LIB_DIR in place before the initialisation runs. Calls to SetExtraValue are appended to one
 * list under a lock, and tests read a copy of it.
 */
#include "tool_fixture.h"

#include <stdlib.h>

#include "CTool.h"
#include "board_binding.h"
#include "os/registry.h"
#include "service_statics.h"

namespace tool_testing {
namespace {

std::mutex g_callsLock;
std::vector<ExtraValueCall> g_calls;

}  // namespace

std::vector<ExtraValueCall> ExtraValueCalls() {
  std::lock_guard<std::mutex> lock(g_callsLock);
  return g_calls;
}

void ClearExtraValueCalls() {
  std::lock_guard<std::mutex> lock(g_callsLock);
  g_calls.clear();
}

std::string VariantDir(const std::string& name) { return std::string(ATM_LIB_OUT_DIR) + "/variants/" + name; }

void ServiceStaticsTest::StartService(bool withTraceFile, const std::string& libraryDir) {
  ClearExtraValueCalls();
  if (withTraceFile) {
    os::RegKey key;
    ASSERT_EQ(os::RegKey::Open(os::RegRoot::LocalMachine, L"SOFTWARE\\ATM\\DEVINFO\\IDC", true, key),
              os::RegStatus::Ok);
    ASSERT_EQ(key.SetString(L"LogFilePath", L"\\ATM\\Trace\\VELDRIXCE.log"), os::RegStatus::Ok);
  }
  if (libraryDir.empty()) {
    unsetenv("ATM_LIB_DIR");
  } else {
    setenv("ATM_LIB_DIR", libraryDir.c_str(), 1);
  }
  InitialiseServiceStatics();
  ASSERT_NE(g_pTool, nullptr);
}

void ServiceStaticsTest::TearDown() {
  // The area goes back through the board library, so this must come before Unload. The null check
  // covers a test that never obtained the area.
  if (g_pNvramSysArea != nullptr) g_PX7100DLL.FreeSystemAddr(g_pNvramSysArea);
  g_pNvramSysArea = nullptr;
  delete g_pTool;
  g_pTool = nullptr;
  g_PX7100DLL.Unload();
  // A test that left the mark at 0 would otherwise change the flag in the next test's trace lines.
  g_nStatusMark = 1;
  unsetenv("ATM_LIB_DIR");
}

std::vector<std::string> ServiceStaticsTest::TraceLines() const {
  std::vector<std::string> lines;
  const std::string text = TraceText();
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));  // an unterminated last line shows up as such
      break;
    }
    lines.push_back(text.substr(start, end - start));
    // Steps over CR LF, so "a\r\nb\r\n" gives "a" and "b" with no empty entry at the end.
    start = end + 2;
  }
  return lines;
}

std::string ServiceStaticsTest::AreaBytes(std::size_t offset, std::size_t length) const {
  const std::string area = root_.ReadFile("nvram/system5.bin");
  // substr throws when the offset lies past the end, so a short file gives "" instead.
  return offset < area.size() ? area.substr(offset, length) : std::string();
}

}  // namespace tool_testing

// The framework's named-value store, recorded for the tests. This definition
// takes the place of the framework library's for the test programs.
extern "C" int SetExtraValue(const char* key, const char* value) {
  std::lock_guard<std::mutex> lock(tool_testing::g_callsLock);
  tool_testing::g_calls.push_back({key != nullptr ? key : "", value != nullptr ? value : ""});
  return 0;
}
