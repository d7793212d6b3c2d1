// The firmware check of ConnectDevice: connect on the side, read the reader's
// firmware version, delete superseded firmware files of the same family from
// the download folder, and download the newest file when it is newer than
// what the reader runs. Nothing here changes the result of the connect.
#include <cstring>
#include <vector>

#include "CSorvekDrv.h"
#include "CTool.h"
#include "CVELDRIXDev.h"
#include "firmware_version.h"
#include "os/clock.h"
#include "os/files.h"
#include "os/text.h"

namespace {

constexpr const char* kDownloadLabel = "CSorvekDrv::EPDownload()";
constexpr const char* kDeleteLabel = "CVELDRIXDev::_DeleteDownloadFile()";
constexpr LONG kFirmwareCheckBaudrate = 38400;

// Up to 3 attempts, 10 ms apart; true at the first success.
bool DeleteWithRetries(const std::wstring& path) {
  // Pauses only between attempts: three failures cost two waits, and neither a first success nor
  // the last failure waits.
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (attempt > 0) os::Pause(10);
    if (os::DeleteMachineFile(path)) return true;
  }
  return false;
}

// An empty folder counts as having no separator, so the caller appends one.
bool EndsWithSeparator(const std::wstring& folder) {
  return !folder.empty() && (folder.back() == L'\\' || folder.back() == L'/');
}

}  // namespace

void CVELDRIXDev::_CheckFirmware() {
  // Runs inside ConnectDevice with g_csDevice held.
  CSorvekDLLWrapper& library = m_pDrv->m_DLLWrapper;
  // A local copy, because the library takes the rate by pointer; the configured m_dwBaudrate stays
  // untouched for the later OpenDevice.
  LONG baudrate = kFirmwareCheckBaudrate;
  // Returning here leaves nothing to undo, since m_bConnected is set only after success.
  if (library.ConnectDevice(m_tszComPortNum, &baudrate, &m_pDrv->m_wDeviceId).dwApiRetValue != 0) return;
  m_pDrv->m_bConnected = 1;

  // A failed inquiry only leaves the command retry count unset; the check goes on.
  if (library.InquireCrdParameter(m_pDrv->m_wDeviceId, &m_pDrv->m_CrdParam).dwApiRetValue == 0) {
    g_pTool->WriteTrace(0, "Normal", "CSorvekDrv::OpenDevice()", L"InquireCrdParameter Success");
    m_pDrv->SetCommandRetry(5);
  }
  const LONG initialized = m_pDrv->Initialize(0, '2', 1);
  g_pTool->WriteNvramLog(0, 'O', L"53", L"01", L"0000000", L"##ICRW DL CK##", 31);
  // Downloads only to a reader that initialized, but the disconnect below runs in either case.
  if (initialized == KD_DEV_RET_OK) EPDownload();

  // The side connection must end here, because ConnectDevice opens the reader again with the
  // configured port and rate.
  m_pDrv->m_bConnected = 0;
  library.DisconnectDevice(m_pDrv->m_wDeviceId);
  m_pDrv->m_wDeviceId = 0;
}

void CVELDRIXDev::EPDownload() {
  // Cleared first so that bytes of an earlier reply cannot be read as part of the version.
  std::memset(m_pDrv->m_byData, 0, sizeof(m_pDrv->m_byData));
  const LONG versionRead = m_pDrv->ReadVersion();
  const std::wstring current = os::AnsiToWide(_VersionReply());
  // Without the whole current version the search would match files of any
  // family (or every file): nothing is searched, deleted or downloaded.
  if (versionRead != KD_DEV_RET_OK || current.size() < veldrix::kFirmwareVersionLength) {
    g_pTool->WriteTrace(0, "Error", kDownloadLabel,
                        L"No firmware version read (result %d, version [%s]): firmware check skipped", versionRead,
                        current);
    return;
  }

  std::wstring folder = m_dwEPDownloadDir;
  // File names are appended directly to the folder below, so it must end in a separator.
  if (!EndsWithSeparator(folder)) folder += L"\\";

  // For a reader on 3898-01 these files must go before the search: they match the "3898-" pattern
  // and "3898-02A" sorts after any "3898-01" version, so one could be chosen as the upgrade.
  if (current.compare(0, 7, L"3898-01") == 0) _DeleteDownloadFile(folder, L"3898-02A");

  // The first five characters select the family: "3898-02A" gives "*3898-*.*".
  const std::wstring pattern = folder + L"*" + current.substr(0, 5) + L"*.*";
  // Starting from the running version means only a strictly newer file can win.
  std::wstring best = current.substr(0, veldrix::kFirmwareVersionLength);
  g_pTool->WriteTrace(0, "Normal", kDownloadLabel, L"Start [%8.8s]", best);
  g_pTool->WriteTrace(0, "Normal", kDownloadLabel, L"Finding... [%s]", pattern);

  std::vector<std::wstring> names;
  if (!os::FindFiles(pattern, names) || names.empty()) {
    g_pTool->WriteTrace(0, "Normal", kDownloadLabel, L"NO FILE");
    return;
  }
  bool newerFound = false;
  std::wstring newestName;
  for (const std::wstring& name : names) {
    g_pTool->WriteTrace(0, "Normal", kDownloadLabel, L"Found File : %s", name);
    std::wstring version;
    // With 3898-02A running and files 02B and 02C, best moves to 02B and then 02C. Of several
    // files with the same version the first one found is kept as newestName.
    if (veldrix::FirmwareFileVersion(name, version) && veldrix::CompareFirmwareVersions(best, version) < 0) {
      best = version;
      newestName = name;
      newerFound = true;
    }
  }
  g_pTool->WriteTrace(0, "Normal", kDownloadLabel, L"Start [%8.8s]", best);

  // Deleting needs a second pass, because the highest version is known only once every name has
  // been compared.
  names.clear();
  if (!os::FindFiles(pattern, names) || names.empty()) {
    g_pTool->WriteTrace(0, "Normal", kDownloadLabel, L"NO FILE");
    return;
  }
  for (const std::wstring& name : names) {
    g_pTool->WriteTrace(0, "Normal", kDownloadLabel, L"Found File : %s", name);
    std::wstring version;
    // A name without a complete version is never taken for an older file.
    if (!veldrix::FirmwareFileVersion(name, version)) continue;
    const int order = veldrix::CompareFirmwareVersions(version, best);
    // Deletes files older than best and, when an upgrade was found, further copies of its version
    // under other names. Without an upgrade, best is the running version, so files equal to it
    // stay.
    if (order < 0 || (order == 0 && newerFound && name != newestName)) {
      g_pTool->WriteTrace(0, "Normal", kDownloadLabel, L"Delete File...[%s]", name);
      DeleteWithRetries(folder + name);
    }
  }
  if (!newerFound) return;

  const std::wstring path = folder + newestName;
  g_pTool->WriteTrace(0, "Normal", kDownloadLabel, L"Start EP Download...[%s]", path);
  // The count is of retries after the first attempt: 3 allows four downloads, 0 allows one. A
  // failed download and a version mismatch each use up one attempt.
  for (DWORD attempt = 0; attempt <= m_dwEPDownloadRetryCount; ++attempt) {
    if (m_pDrv->EPDownload(path) != KD_DEV_RET_OK) continue;
    // With this option on, the driver's success alone ends the work, and the version is not read
    // back.
    if (m_dwEPDownloadDelete == 1) {
      DeleteWithRetries(path);
      return;
    }
    // Refills m_byData, from which _VersionReply takes the text compared next.
    m_pDrv->ReadVersion();
    if (veldrix::CompareFirmwareVersions(os::AnsiToWide(_VersionReply()), best) == 0) {
      g_pTool->WriteTrace(0, "Normal", kDownloadLabel, L"Upgrade OK");
      return;
    }
    g_pTool->WriteTrace(0, "Normal", kDownloadLabel, L"Upgrade NG");
  }
}

void CVELDRIXDev::_DeleteDownloadFile(const std::wstring& folder, const std::wstring& family) {
  // An empty family would turn the pattern into one that matches files of every family.
  if (folder.empty() || family.empty()) return;
  // The family may stand anywhere in the name; unlike in EPDownload, no version is parsed or
  // compared.
  const std::wstring pattern = folder + L"*" + family + L"*.*";
  std::vector<std::wstring> names;
  if (!os::FindFiles(pattern, names) || names.empty()) {
    g_pTool->WriteTrace(0, "Normal", kDeleteLabel, L"NO FILE");
    return;
  }
  for (const std::wstring& name : names) {
    g_pTool->WriteTrace(0, "Normal", kDeleteLabel, L"Found File :%s %s", pattern, name);
    const std::wstring path = folder + name;
    if (DeleteWithRetries(path)) g_pTool->WriteTrace(0, "Normal", kDeleteLabel, L"DeleteFile:%s", path);
  }
}
