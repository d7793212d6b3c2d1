// The reader library binding against the simulated reader library: lookup,
// entry lines, retries, and library faults turned into result 15.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

#include "CSorvekDLLWrapper.h"
#include "CTool.h"
#include "os/clock.h"
#include "os/format.h"
#include "os/text.h"
#include "reader_test_support.h"
#include "tool_fixture.h"

namespace {

using namespace reader_testing;
using reader_sim::Fault;
using reader_sim::FaultKind;

using Call = std::function<RETURN_VALUE(CSorvekDLLWrapper&, WORD)>;

// Tests the binding on its own, without the driver above it. Retries, pauses and fault handling
// seen here are therefore the binding's, not those of OpenDevice.
class ReaderBindingTest : public tool_testing::ServiceStaticsTest {
 protected:
  void SetUp() override {
    StartService();
    g_pTool->SetTraceLevel(65535);
    os::SetTimeScaleForTesting(0.01);
  }
  void TearDown() override {
    // The binding goes first so that it releases the library while the service and its trace are
    // still there.
    binding_.reset();
    ServiceStaticsTest::TearDown();
  }

  // Builds the binding (from ATM_LIB_DIR when `variant` is given) and connects.
  void Connect(const std::string& variant = "") {
    // The directory has to be set before the binding is built, because the constructor is what
    // loads the library.
    if (!variant.empty()) setenv("ATM_LIB_DIR", tool_testing::VariantDir(variant).c_str(), 1);
    binding_ = std::make_unique<CSorvekDLLWrapper>();
    LONG baud = 9600;
    // A variant lacking a required function gives a binding that is not loaded. Connecting is
    // skipped then and id_ stays 0, so such tests pass an id of their own.
    if (binding_->IsLoaded()) {
      ASSERT_EQ(binding_->ConnectDevice(L"COM1", &baud, &id_).dwApiRetValue, 0u);
    }
    // Drops the connect made here, so call counts start at the test's own first operation.
    reader_sim::ClearCalls();
  }

  bool TraceHas(const std::string& text) const { return TraceText().find(text) != std::string::npos; }

  std::unique_ptr<CSorvekDLLWrapper> binding_;
  WORD id_ = 0;
};

// One call per guarded operation, with arguments the stand-in accepts.
struct Operation {
  // Serves both as the key for injecting a fault and as the name counted in the call log, so it
  // must be the library's function name.
  const char* name;
  Call call;
  // True when results 1 and 8 lead to up to three tries, false when the first answer is final.
  bool retried;
};

// Builds the table once and returns the same one afterwards. The buffers are static because the
// calls capture nothing and still need storage that outlives this function. They are shared, so
// one operation overwrites the output of another; tests using this table look at return values,
// call counts and traces instead.
const std::vector<Operation>& Operations() {
  static REPLY reply;
  static BYTE buffer[1024];
  static WORD length;
  static const BYTE apdu[] = {0x00, 0xA4, 0x04, 0x00, 0x00};
  static const BYTE mode = '1';
  static MAG_DATA mag;
  static CRD_PARAMETER param;
  static DLL_INFORMATION info;
  static const std::vector<Operation> ops = {
      {"CRWInitialize", [](auto& b, WORD id) { return b.CRWInitialize(id, SET_PARAM{'2', '0', 0, '0'}, &reply); }, true},
      {"ICCardTransmit", [](auto& b, WORD id) { return b.ICCardTransmit(id, 5, apdu, 1024, &length, buffer, &reply); }, true},
      {"ICCardActivate", [](auto& b, WORD id) { return b.ICCardActivate(id, '0', &length, buffer, &reply); }, true},
      {"ICCardDeactivate", [](auto& b, WORD id) { return b.ICCardDeactivate(id, &reply); }, true},
      {"CRWLEDControl", [](auto& b, WORD id) { return b.CRWLEDControl(id, SET_PARAM{0, '1', 0, '1'}, &reply); }, true},
      {"GetDllInformation", [](auto& b, WORD) { return b.GetDllInformation(0, &info); }, true},
      {"UPCARevision", [](auto& b, WORD id) { return b.UPCARevision(id, '1', 0, buffer, &reply); }, true},
      {"UPCAOpenShutter", [](auto& b, WORD id) { return b.UPCAOpenShutter(id, '0', 0, buffer, &reply); }, true},
      {"UPCAIccWarmReset", [](auto& b, WORD id) { return b.UPCAIccWarmReset(id, '8', 0, buffer, &reply); }, true},
      {"GetMagData", [](auto& b, WORD id) { return b.GetMagData(id, &mag, &reply); }, true},
      {"UPCAReadLatchMotion", [](auto& b, WORD id) { return b.UPCAReadLatchMotion(id, 'D', 0, buffer, &reply); }, true},
      {"UPCASetLatchMotion", [](auto& b, WORD id) { return b.UPCASetLatchMotion(id, 'D', 1, &mode, &reply); }, true},
      {"ConnectDevice", [](auto& b, WORD) { LONG baud = 9600; WORD id = 0; return b.ConnectDevice(L"COM1", &baud, &id); }, false},
      {"DisconnectDevice", [](auto& b, WORD id) { return b.DisconnectDevice(id); }, false},
      {"UPCAStatus", [](auto& b, WORD id) { return b.UPCAStatus(id, '0', 0, nullptr, &reply); }, false},
      {"InquireCrdParameter", [](auto& b, WORD id) { return b.InquireCrdParameter(id, &param); }, false},
      {"SetCrdParameter", [](auto& b, WORD id) { return b.SetCrdParameter(id, CRD_PARAMETER{}); }, false},
      {"CRWDownload", [](auto& b, WORD id) { return b.CRWDownload(id, L"\\ATM\\none.bin", &reply); }, false},
  };
  return ops;
}

// ConnectDevice is among the operations tried once: repeating a connect is left to the driver's
// OpenDevice, which makes its own attempts. A second layer of retries here would multiply them.
TEST_F(ReaderBindingTest, TransientFailuresAreRetriedOnlyWhereAllowed) {
  Connect();
  for (const Operation& op : Operations()) {
    for (DWORD transient : {DR300_CANNOT_SEND_COMMAND_ERROR, DR300_DEVICE_NOT_CONNECTED_ERROR}) {
      Fault f;
      // More faults than the three tries can use up, so a retried operation fails to the end. The
      // rest are cleared after each round, or the next operation could run into them.
      f.times = 5;
      f.result = transient;
      InjectFault(op.name, f);
      reader_sim::ClearCalls();
      const RETURN_VALUE ret = op.call(*binding_, id_);
      EXPECT_EQ(ret.dwApiRetValue, transient) << op.name;
      EXPECT_EQ(CallCount(op.name), op.retried ? 3 : 1) << op.name << " with " << transient;
      ChangeState([](auto& s) { s.faults.clear(); });
    }
  }
}

// Each case queues a number of faults and counts calls until a final answer. One result 1 costs
// one extra call, and two results 8 cost two, the third try succeeding. Result 9 is final at once.
// So is 11 with an inner 8, since only the outer result is looked at.
TEST_F(ReaderBindingTest, RetryStopsAtTheFirstOtherResult) {
  Connect();
  struct Case {
    Fault fault;
    int calls;
    DWORD result;
  } cases[] = {
      {ReplyFault(1), 2, 0},
      {ReplyFault(8, 0, {}, {}, {}, {}, 2), 3, 0},
      {ReplyFault(9), 1, 9},
      {ReplyFault(11, 8), 1, 11},
  };
  for (const auto& c : cases) {
    InjectFault("UPCARevision", c.fault);
    reader_sim::ClearCalls();
    REPLY reply{};
    BYTE data[4];
    EXPECT_EQ(binding_->UPCARevision(id_, '1', 0, data, &reply).dwApiRetValue, c.result);
    EXPECT_EQ(CallCount("UPCARevision"), c.calls) << "fault result " << c.fault.result;
  }
}

TEST_F(ReaderBindingTest, RetriesArePaused500Ms) {
  Connect();
  // The fixture's scale of 0.01 would shrink each pause to 5 ms, too little to tell from ordinary
  // run time.
  os::SetTimeScaleForTesting(0.2);  // 500 ms pauses last 100 ms
  InjectFault("UPCARevision", ReplyFault(8, 0, {}, {}, {}, {}, 3));
  REPLY reply{};
  BYTE data[4];
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(binding_->UPCARevision(id_, '1', 0, data, &reply).dwApiRetValue, 8u);
  // Three tries have two pauses between them, 2 x 100 ms. Only the lower bound is checked, so a
  // slow machine does not fail the test.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
}

// A C++ exception and an access fault inside the library both come back as an ordinary result 15
// with inner value 0. One retried and one unretried operation are used, to show that neither
// repeats the call after a fault.
TEST_F(ReaderBindingTest, LibraryFaultsBecomeResult15) {
  Connect();
  for (const char* name : {"UPCARevision", "UPCAStatus"}) {
    for (FaultKind kind : {FaultKind::Exception, FaultKind::AccessFault}) {
      Fault f;
      f.kind = kind;
      InjectFault(name, f);
      reader_sim::ClearCalls();
      const Operation& op = *std::find_if(Operations().begin(), Operations().end(),
                                          [&](const Operation& o) { return std::string(o.name) == name; });
      const RETURN_VALUE ret = op.call(*binding_, id_);
      EXPECT_EQ(ret.dwApiRetValue, 15u) << name;
      EXPECT_EQ(ret.dwInternalFuncRetValue, 0u) << name;
      EXPECT_EQ(CallCount(name), 1) << name << ": a fault is not retried";
      // The single fault is spent by now, so this call shows that the binding did not give up on
      // the library.
      EXPECT_EQ(op.call(*binding_, id_).dwApiRetValue, 0u) << name << ": the library is still in use";
    }
    EXPECT_TRUE(TraceHas(std::string("(0)[1]  IDC  SP  Error  CSorvekDLLWrapper::") + name + "  " + name +
                         " Exception!!"))
        << TraceText();
  }
}

TEST_F(ReaderBindingTest, EntryLinesAndLibraryLoadLines) {
  Connect();
  // Results are ignored, as only the trace lines matter. Some calls run after DisconnectDevice,
  // and their entry lines do not depend on the outcome.
  for (const Operation& op : Operations()) op.call(*binding_, id_);
  const std::wstring id = os::Format(L"%d", id_);
  const std::vector<std::pair<std::string, std::string>> lines = {
      {"CRWInitialize", "CRWInitialize(wDeviceId=" + os::WideToAnsi(id) + ") Invoked"},
      {"ICCardActivate", "ICCardActivate(wDeviceId=" + os::WideToAnsi(id) + ") Invoked"},
      {"GetDllInformation", "GetDllInformation(fShowMessageBox=0) Invoked"},
      {"ConnectDevice", "ConnectDevice(szCommDevice=COM1, lpParameter=9600) Invoked"},
      {"DisconnectDevice", "DisconnectDevice(wDeviceId=" + os::WideToAnsi(id) + ") Invoked"},
      {"UPCARevision", "UPCARevision(wDeviceId=" + os::WideToAnsi(id) + ", wParameterCode=49, wDataSize=0) Invoked"},
  };
  // Parameter codes are traced as decimal numbers: '1' appears as wParameterCode=49.
  for (const auto& [name, text] : lines) {
    EXPECT_TRUE(TraceHas("(3)[1]  IDC  SP  Normal  CSorvekDLLWrapper::" + name + "  " + text)) << text;
  }
  for (const char* silent : {"UPCAStatus", "InquireCrdParameter", "SetCrdParameter", "CRWDownload", "GetMagData",
                             "UPCAReadLatchMotion", "UPCASetLatchMotion"}) {
    // The trailing space ends the function name, so a longer name starting the same way would not
    // match.
    EXPECT_FALSE(TraceHas(std::string("CSorvekDLLWrapper::") + silent + " ")) << silent << " has no entry line";
  }
  EXPECT_TRUE(TraceHas("Normal  CSorvekDLLWrapper::CSorvekDLLWrapper  LoadLibrary Dllname=[DR300_1372.dll]"));
  // Destroyed within the test so that the unload line can be checked; the reset in TearDown then
  // finds nothing to release.
  binding_.reset();
  EXPECT_TRUE(TraceHas("(3)[1]  IDC  SP  Normal  CSorvekDLLWrapper::CSorvekDLLWrapper  FreeLibrary Dllname=DR300_1372.dll"));
}

// A library without this function still counts as loaded, and the other operations keep working,
// as the status call shows.
TEST_F(ReaderBindingTest, OptionalSwallowMayBeMissing) {
  Connect("no_swallow");
  EXPECT_TRUE(binding_->IsLoaded());
  REPLY reply{};
  EXPECT_EQ(binding_->UPCAStatus(id_, '0', 0, nullptr, &reply).dwApiRetValue, 0u);
}

// One missing required function disables the whole binding, including operations whose own
// function is present. Each then answers result 1 with no library call. The driver treats that
// number as a lost device, so an unusable library looks like an unplugged reader to its callers.
TEST_F(ReaderBindingTest, MissingRequiredFunctionLeavesTheBindingUnloaded) {
  Connect("no_getmagdata");
  ASSERT_FALSE(binding_->IsLoaded());
  WORD length = 0;
  BYTE atr[1024];
  REPLY reply{};
  // The entry line comes before the loaded check, so the trace shows the attempt as well as the
  // reason it went nowhere.
  const RETURN_VALUE activate = binding_->ICCardActivate(7, '0', &length, atr, &reply);
  EXPECT_EQ(activate.dwApiRetValue, 1u);
  EXPECT_EQ(activate.dwInternalFuncRetValue, 0u);
  EXPECT_TRUE(TraceHas("(3)[1]  IDC  SP  Normal  CSorvekDLLWrapper::ICCardActivate  ICCardActivate(wDeviceId=7) Invoked"));
  EXPECT_TRUE(TraceHas("(0)[1]  IDC  SP  Error  CSorvekDLLWrapper::ICCardActivate  ICCardActivate Dll Unload"));
  for (const Operation& op : Operations()) EXPECT_EQ(op.call(*binding_, 7).dwApiRetValue, 1u) << op.name;
  EXPECT_EQ(reader_sim::ReadCalls(), "") << "nothing reaches the library";
  // Only ICCardActivate reports the unloaded library, once per call (two calls).
  const std::string text = TraceText();
  int unloadLines = 0;
  for (std::size_t at = text.find("Dll Unload"); at != std::string::npos; at = text.find("Dll Unload", at + 1)) {
    ++unloadLines;
  }
  // One line from the direct call and one from the loop over the table. ICCardActivate normally
  // retries on result 1, so the count also shows that an unloaded library is not tried again.
  EXPECT_EQ(unloadLines, 2);
  // Freeing depends on the library file having been opened, not on IsLoaded(), which is false
  // here.
  binding_.reset();
  EXPECT_TRUE(TraceHas("FreeLibrary Dllname=DR300_1372.dll")) << "the file itself was loaded";
}

}  // namespace
