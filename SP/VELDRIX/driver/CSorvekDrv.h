#pragma once
// The reader driver: the command layer over the reader library binding. Every
// command calls one library function and hands its result and the reader's
// reply to _Responseanalysis, which decides the KD_DEV_RET_* result, keeps
// the card position, card data status and the last reply's error code, and
// reports reader errors as error codes through the trace object.
//
// Threads: the driver takes no lock and is not re-entrant; the device
// serialises every call (g_csDevice). The device's threads may read
// m_bConnected, m_chCardPosition and m_chCardDataStatus at any time, so these
// are atomics (relaxed loads and stores). Every operation blocks until the
// reader has answered; no exception leaves the driver.
#include <atomic>
#include <string>

#include "CSorvekDLLWrapper.h"
#include "DR300_1372.h"
#include "dev_results.h"
#include "os/sync.h"
#include "os/types.h"

// The device's track record that ReadTrackDataOnIdle fills: two leading
// fields, a 76-byte field the driver leaves alone, then each track's length
// and data area (76, 38 and 104 bytes).
struct TRACK_DATA_RECORD {
  WORD wTrackStatus;
  WORD wReserved;
  BYTE bReserved[76];
  WORD wTrack1Length;
  BYTE bTrack1[76];
  WORD wTrack2Length;
  BYTE bTrack2[38];
  WORD wTrack3Length;
  BYTE bTrack3[104];
};

class CSorvekDrv {
 public:
  // The argument is not used (the device passes its trace level). Loads the
  // reader library through the binding.
  explicit CSorvekDrv(DWORD unused = 0);
  // Unloads the library; does not disconnect the reader.
  virtual ~CSorvekDrv();
  CSorvekDrv(const CSorvekDrv&) = delete;
  CSorvekDrv& operator=(const CSorvekDrv&) = delete;

  // Connection lifecycle.
  // Connects (up to 3 attempts, 200 ms apart); nonzero silent suppresses the
  // per-attempt failure trace. KD_DEV_RET_OK or KD_DEV_RET_FAIL.
  int OpenDevice(const std::wstring& port, int baudrate, BOOL silent);
  // Sends the initialise command; with analyse 1 the result is the reply
  // analysis, otherwise KD_DEV_RET_OK. KD_DEV_RET_FAIL when not connected.
  int Initialize(BOOL useLED, BYTE mode, BOOL analyse);
  // Disconnects, reopens silently and re-initialises. Returns 1 when the
  // reopen succeeded (initResult then holds the initialise result), else 0.
  int RestoreConnection(int& initResult);
  // Disconnects. KD_DEV_RET_FAIL only when the library refuses (16).
  int CloseDevice();

  // Sets the library's command retry count (and the 10 s execution time-out)
  // and reads it back. KD_DEV_RET_OK or KD_DEV_RET_FAIL.
  int SetCommandRetry(int nRetryCnt);

  // Card and chip commands; each returns a KD_DEV_RET_* value.
  int StatusRequest(BYTE parameterCode);
  int UnlatchCard();
  int ReadVersion();  // version text lands in m_byData, zero-terminated
  int LEDControl(BOOL useLED, BOOL turnOn);
  int ReadTrackDataOnIdle(TRACK_DATA_RECORD* tracks);
  int ChipInitialize();  // answer to reset in m_byData / m_wDataLength
  int SendChipIoData();  // sends m_byChipIn; answer in m_byData / m_wDataLength
  int ChipPower(WORD action);  // 4 warm reset, 8 power off, others do nothing

  // Latch motion and firmware download.
  int LatchMotionControl(BOOL bSet, BYTE byMode);
  int EPDownload(const std::wstring& path);

  // Analyses one library result and reply (see the class comment); sets
  // abnormal to 1 when the reply is neither positive nor negative.
  int _Responseanalysis(RETURN_VALUE ret, REPLY reply, int& abnormal);

  // State, in declaration order. Public: the device reads the status
  // characters and the data buffers, and fills the chip input.
  os::CriticalSection m_csDriver;  // exists with the driver; no operation takes it
  std::wstring m_strPort;
  LONG m_nBaudrate = 0;            // its address is the connect parameter
  BOOL m_bUseLED = 0;
  std::wstring m_strCommand;
  CRD_PARAMETER m_CrdParam{};
  REPLY m_Reply{};
  WORD m_wDeviceId = 0;
  DLL_INFORMATION m_DllInfo{};
  std::atomic<BOOL> m_bConnected{0};
  std::atomic<char> m_chCardDataStatus{0};
  std::atomic<char> m_chCardPosition{0};
  char m_chErrorCode[2] = {};      // last reply's error code, second character first
  WORD m_wChipInLength = 0;
  BYTE m_byChipIn[1024] = {};
  WORD m_wDataLength = 0;
  BYTE m_byData[1024 + 1] = {};    // one byte more than any reply, so the text stays terminated
  DWORD m_dwLEDColor = 0;
  DWORD m_dwLightSec = 0;
  CSorvekDLLWrapper m_DLLWrapper;
  std::wstring m_strDllInfo;

 private:
  // Steps 1-4 of the common command path: "Start" trace at `startLevel`,
  // connection check, retry count, command name. Returns KD_DEV_RET_OK to go
  // on, else the command's result (KD_DEV_RET_FAIL).
  int BeginCommand(const char* function, WORD startLevel, const wchar_t* notConnectedText, int retry,
                   const wchar_t* command);
  // Clears m_Reply, m_byData and m_wDataLength.
  void ClearReplyAndData();
  // The function-specific error report of a command whose library function
  // has result codes of its own; `row` selects its texts.
  enum class SpecificErrors { Status, OpenShutter, Revision, WarmReset };
  void ReportSpecificError(SpecificErrors row, const RETURN_VALUE& ret, int abnormal, const char* function);
  // The 7-character command error code of the last reply.
  std::wstring CommandErrorCode(int abnormal) const;

  // _Responseanalysis parts.
  int AnalyseNegative(const RETURN_VALUE& ret, const REPLY& reply, char ec[3], int& result, bool& done);
  void AnalyseAbnormal(const RETURN_VALUE& ret, const REPLY& reply, int& abnormal);
  int AnalyseCommon(const RETURN_VALUE& ret, const REPLY& reply, const char ec[3], char position,
                    char dataStatus, int& result);

  char ErrorFirst() const { return m_chErrorCode[1]; }
  char ErrorSecond() const { return m_chErrorCode[0]; }
  void SetErrorCode(char first, char second) {
    m_chErrorCode[1] = first;
    m_chErrorCode[0] = second;
  }
};
