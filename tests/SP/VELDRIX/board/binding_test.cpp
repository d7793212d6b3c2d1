// The board services binding against the real board stand-in and test
// variants of it that lack a function or fault inside it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "CPX7100DLLWrapper.h"
#include "CTool.h"
#include "board_binding.h"
#include "event_log.h"
#include "tool_fixture.h"

namespace {

using tool_testing::ServiceStaticsTest;
using tool_testing::VariantDir;

class BindingTest : public ServiceStaticsTest {};

TEST_F(BindingTest, StaticInitialisationBindsMapsAreaFiveThenCreatesTheTraceObject) {
  StartService();
  EXPECT_TRUE(g_PX7100DLL.IsBound());
  EXPECT_TRUE(g_PX7100DLL.HasNvramFunctions());
  ASSERT_NE(g_pNvramSysArea, nullptr);
  // The trace object's very first report already reaches the mapped area.
  g_pTool->WriteErrorCode(L"0000000", L"System OK!!", L"01");
  EXPECT_EQ(AreaBytes(26, 8), std::string("0000000\0", 8));
  EXPECT_EQ(g_PX7100DLL.FreeSystemAddr(g_pNvramSysArea), 1);
  g_pNvramSysArea = nullptr;
}

TEST_F(BindingTest, LibraryLackingIsADASwitchOnIsNotBound) {
  StartService(true, VariantDir("px7100_no_ada"));
  EXPECT_FALSE(g_PX7100DLL.IsBound());
  EXPECT_TRUE(g_PX7100DLL.HasNvramFunctions());
  EXPECT_EQ(g_pNvramSysArea, nullptr);

  g_pTool->SetTraceLevel(65535);
  g_pTool->WriteErrorCode(L"9311200", L"Card jam", L"08");
  g_pTool->WriteSPVersion(L"V 05.00.18");
  g_pTool->WriteNvramLog(0, 'O', L"53", L"07", L"0000000", L"## End ##", 31);
  const BYTE record[31] = {'O'};
  EXPECT_EQ(g_PX7100DLL.WriteLogNVRAM(record, 31, 0), -1);

  // No area was mapped and no record appended: the board files never appear.
  EXPECT_FALSE(std::filesystem::exists(root_ / "nvram/system5.bin"));
  EXPECT_FALSE(std::filesystem::exists(root_ / "nvram/eventlog.bin"));
  // The framework and the trace still get the report.
  EXPECT_EQ(tool_testing::ExtraValueCalls().size(), 2u);
  EXPECT_NE(TraceText().find("call [08] ErrorCode: 9311200"), std::string::npos);
}

TEST_F(BindingTest, LibraryLackingNvramCopyMemoryGetsPlainCopiesIntoTheArea) {
  StartService(true, VariantDir("px7100_no_nvram_copy"));
  EXPECT_TRUE(g_PX7100DLL.IsBound());
  EXPECT_FALSE(g_PX7100DLL.HasNvramFunctions());
  ASSERT_NE(g_pNvramSysArea, nullptr);
  g_pTool->WriteErrorCode(L"9311200", L"Card jam", L"08");
  g_pTool->WriteEPVersion(L"EP-1.00");
  EXPECT_EQ(AreaBytes(26, 8), std::string("9311200\0", 8));
  EXPECT_EQ(AreaBytes(898, 11), std::string("EP-1.00\0\0\0\0", 11));
}

TEST_F(BindingTest, NvramCopyIgnoresNullPointersAndZeroLength) {
  StartService();
  ASSERT_NE(g_pNvramSysArea, nullptr);
  auto* area = static_cast<BYTE*>(g_pNvramSysArea);
  const char source[] = "ABCD";
  g_PX7100DLL.NvramCopy(area + 100, source, 0);
  g_PX7100DLL.NvramCopy(nullptr, source, 4);
  g_PX7100DLL.NvramCopy(area + 100, nullptr, 4);
  EXPECT_EQ(AreaBytes(100, 4), std::string(4, '\0'));
  g_PX7100DLL.NvramCopy(area + 100, source, 4);
  EXPECT_EQ(AreaBytes(100, 4), "ABCD");
}

// The faulting variant maps areas normally, but its NvramCopyMemory throws,
// and WriteLogNVRAM and FreeSystemAddr raise an access fault.
TEST_F(BindingTest, FaultsAndExceptionsInsideTheLibraryAreSwallowed) {
  StartService(true, VariantDir("px7100_faulting"));
  ASSERT_TRUE(g_PX7100DLL.IsBound());
  ASSERT_NE(g_pNvramSysArea, nullptr);

  const BYTE record[31] = {'O'};
  EXPECT_EQ(g_PX7100DLL.WriteLogNVRAM(record, 31, 0), -1);
  char source[8] = "1234567";
  g_PX7100DLL.NvramCopy(static_cast<BYTE*>(g_pNvramSysArea) + 26, source, 8);

  g_pTool->SetTraceLevel(65535);
  g_pTool->WriteErrorCode(L"9311200", L"Card jam", L"08");
  EXPECT_EQ(g_pTool->GetLastErrorCode(), L"9311200");
  EXPECT_EQ(tool_testing::ExtraValueCalls().size(), 2u);
  EXPECT_NE(TraceText().find("call [08] ErrorCode: 9311200"), std::string::npos);

  EXPECT_EQ(g_PX7100DLL.FreeSystemAddr(g_pNvramSysArea), 0);
  g_pNvramSysArea = nullptr;  // the faulting library never releases it
}

TEST(UnboundBindingTest, OperationsFailWithoutCallingAnything) {
  CPX7100DLLWrapper binding{CPX7100DLLWrapper::Deferred{}};
  const BYTE record[31] = {};
  EXPECT_EQ(binding.GetSystemAddr(5, 4096), nullptr);
  EXPECT_EQ(binding.FreeSystemAddr(reinterpret_cast<void*>(0x1000)), 0);
  EXPECT_EQ(binding.WriteLogNVRAM(record, 31, 0), -1);
  char destination[4] = {};
  binding.NvramCopy(destination, "xyz", 4);  // no NVRAM functions: a plain copy
  EXPECT_STREQ(destination, "xyz");
}

}  // namespace
