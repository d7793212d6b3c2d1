// The firmware check at connect: superseded files in the download folder are
// deleted and the newest file is downloaded when it is newer than what the
// reader runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "service_under_test.h"
#include "xfs/xfs_idc.h"

namespace veldrix_test {
namespace {

struct FirmwareCase {
  const char* name;
  const char* installed;              // the reader's firmware before the connect
  std::vector<std::string> files;     // in the download folder \ATM\ before
  DWORD retryCount;
  DWORD deleteAfterDownload;
  int failingDownloads;               // downloads the reader refuses
  std::set<std::string> remaining;    // firmware files left afterwards
  std::size_t downloadCalls;
  const char* runningAfter;           // first 8 characters of the firmware afterwards
  bool upgradeOk;
};

std::set<std::string> FirmwareFiles(const testing_support::TestRoot& root) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(root / "ATM")) {
    const std::string name = entry.path().filename().string();
    if (name.find("3898") != std::string::npos) names.insert(name);
  }
  return names;
}

TEST(CardReaderFirmware, DeletesSupersededFilesAndDownloadsTheNewest) {
  const FirmwareCase cases[] = {
      {"older, equal and newer", "3898-02A V1.00", {"3898-01Z.bin", "3898-02A.bin", "3898-02C.bin"}, 3, 0, 0,
       {"3898-02C.bin"}, 1, "3898-02C", true},
      {"nothing newer", "3898-02A V1.00", {"3898-01Z.bin", "3898-02A.bin"}, 3, 0, 0, {"3898-02A.bin"}, 0,
       "3898-02A", false},
      {"two files of the newest version", "3898-02A V1.00", {"A_3898-02C.bin", "B_3898-02C.bin"}, 3, 0, 0,
       {"A_3898-02C.bin"}, 1, "3898-02C", true},
      // Without the family rule 3898-02A.bin would be the newest file.
      {"3898-01 drops the 3898-02A family", "3898-01B V1.00", {"3898-02A.bin", "3898-01C.bin"}, 3, 0, 0,
       {"3898-01C.bin"}, 1, "3898-01C", true},
      {"a name too short for a version is left alone", "3898-02A V1.00", {"3898-.bin", "3898-02C.bin"}, 3, 0, 0,
       {"3898-.bin", "3898-02C.bin"}, 1, "3898-02C", true},
      {"retry count 0 makes one attempt", "3898-02A V1.00", {"3898-02C.bin"}, 0, 0, 5, {"3898-02C.bin"}, 1,
       "3898-02A", false},
      {"retry count 2 makes three", "3898-02A V1.00", {"3898-02C.bin"}, 2, 0, 5, {"3898-02C.bin"}, 3, "3898-02A",
       false},
      {"delete after download", "3898-02A V1.00", {"3898-02C.bin"}, 3, 1, 0, {}, 1, "3898-02C", false},
  };
  for (const FirmwareCase& c : cases) {
    SCOPED_TRACE(c.name);
    ServiceUnderTest service;
    service.SetDword("EPDownloadOption", 1);
    service.SetDword("EPDownloadRetryCount", c.retryCount);
    service.SetDword("EPDownloadDelete", c.deleteAfterDownload);
    service.Reader({"firmware", c.installed});
    for (const std::string& file : c.files) service.root().WriteFile("ATM/" + file, "firmware image " + file);
    if (c.failingDownloads > 0) {
      // Refused without losing the connection, so every attempt reaches the reader.
      service.Reader({"fault", "CRWDownload", "--times", std::to_string(c.failingDownloads), "--result", "10"});
    }

    ASSERT_TRUE(service.Start());
    ASSERT_TRUE(service.WaitForDevice(WFS_IDC_DEVONLINE));

    EXPECT_EQ(FirmwareFiles(service.root()), c.remaining);
    EXPECT_EQ(CountOf(service.Atmctl({"reader", "calls"}).out, " CRWDownload("), c.downloadCalls);
    EXPECT_EQ(service.Nvram(898, 8), c.runningAfter);
    const std::string trace = service.Trace();
    EXPECT_EQ(trace.find("Upgrade OK") != std::string::npos, c.upgradeOk);
    EXPECT_TRUE(HasRecord(service.EventLog(), "01", "##ICRW DL CK##"));
  }
}

TEST(CardReaderFirmware, WithoutTheWholeCurrentVersionNothingIsTouched) {
  struct Case {
    const char* name;
    const char* installed;
    bool versionReadFails;
  };
  const Case cases[] = {
      {"the version read fails", "3898-01B V1.00", true},
      {"a version shorter than 8 characters", "3898", false},
  };
  const std::set<std::string> files{"3898-01Z.bin", "3898-02A.bin", "3898-02C.bin", "X3898-09Z.bin"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ServiceUnderTest service;
    service.SetDword("EPDownloadOption", 1);
    service.Reader({"firmware", c.installed});
    for (const std::string& file : files) service.root().WriteFile("ATM/" + file, "firmware image " + file);
    // Only the firmware check's own read fails; the connect reads the version again.
    if (c.versionReadFails) service.Reader({"fault", "UPCARevision", "--result", "10"});

    ASSERT_TRUE(service.Start());
    ASSERT_TRUE(service.WaitForDevice(WFS_IDC_DEVONLINE));

    EXPECT_EQ(FirmwareFiles(service.root()), files);
    EXPECT_EQ(CountOf(service.Atmctl({"reader", "calls"}).out, " CRWDownload("), 0u);
    const std::string trace = service.Trace();
    EXPECT_NE(trace.find("No firmware version read"), std::string::npos);
    EXPECT_NE(trace.find("firmware check skipped"), std::string::npos);
    EXPECT_EQ(trace.find("Finding... ["), std::string::npos);
  }
}

}  // namespace
}  // namespace veldrix_test
