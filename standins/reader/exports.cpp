// The 25 exported functions of the simulated reader library. Each one runs its
// command and only then, with no object of its own left alive, throws or
// faults when a fault asked for it (so a guarded caller loses nothing).
#include "DR300_1372.h"
#include "command_codes.h"
#include "reader_commands.h"

using namespace reader_sim;

extern "C" {

// ret goes in by reference, and the Do function runs as the argument of FinishCall, so ret is
// filled before FinishCall can throw. The other exports keep this shape: ret is declared without a
// value, so a Do function has to set it on whichever path it takes.
RETURN_VALUE CRWInitialize(WORD wDeviceId, SET_PARAM param, REPLY* reply) {
  RETURN_VALUE ret;
  FinishCall(DoInitialize("CRWInitialize", wDeviceId, param, reply, ret));
  return ret;
}

// Shares DoReleaseCommand with ICCardDeactivate and CRWHardwareReset; the three differ only in the
// name and parameter code they pass: 0x32 here, 0x31 and 0x39 there.
RETURN_VALUE ICCardEject(WORD wDeviceId, REPLY* reply) {
  RETURN_VALUE ret;
  FinishCall(DoReleaseCommand("ICCardEject", kPmEject, wDeviceId, reply, ret));
  return ret;
}

RETURN_VALUE ICCardTransmit(WORD wDeviceId, WORD wSendLength, const BYTE* sendData, WORD wReceiveCapacity,
                            WORD* receiveLength, BYTE* receiveData, REPLY* reply) {
  RETURN_VALUE ret;
  FinishCall(DoTransmit(wDeviceId, wSendLength, sendData, wReceiveCapacity, receiveLength, receiveData, reply, ret));
  return ret;
}

// Unlike ICCardTransmit, no capacity is passed for atr, so the caller has to provide room for the
// longest answer to reset.
RETURN_VALUE ICCardActivate(WORD wDeviceId, WORD wParameterCode, WORD* atrLength, BYTE* atr, REPLY* reply) {
  RETURN_VALUE ret;
  FinishCall(DoActivate(wDeviceId, wParameterCode, atrLength, atr, reply, ret));
  return ret;
}

RETURN_VALUE ICCardDeactivate(WORD wDeviceId, REPLY* reply) {
  RETURN_VALUE ret;
  FinishCall(DoReleaseCommand("ICCardDeactivate", kPmDeactivate, wDeviceId, reply, ret));
  return ret;
}

RETURN_VALUE CRWHardwareReset(WORD wDeviceId, REPLY* reply) {
  RETURN_VALUE ret;
  FinishCall(DoReleaseCommand("CRWHardwareReset", kPmHardwareReset, wDeviceId, reply, ret));
  return ret;
}

RETURN_VALUE CRWLEDControl(WORD wDeviceId, SET_PARAM param, REPLY* reply) {
  RETURN_VALUE ret;
  FinishCall(DoLedControl(wDeviceId, param, reply, ret));
  return ret;
}

// There is no REPLY to fill, so RETURN_VALUE alone carries the result; SetErrorParameter goes
// through the same helper.
RETURN_VALUE WaitCommandCancel(WORD wDeviceId) {
  RETURN_VALUE ret;
  FinishCall(DoNoReplyCommand("WaitCommandCancel", wDeviceId, ret));
  return ret;
}

RETURN_VALUE GetDllInformation(BOOL fShowMessageBox, DLL_INFORMATION* info) {
  RETURN_VALUE ret;
  FinishCall(DoDllInformation(fShowMessageBox, info, ret));
  return ret;
}

RETURN_VALUE ConnectDevice(const wchar_t* szCommDevice, LONG* lpParameter, WORD* deviceId) {
  RETURN_VALUE ret;
  FinishCall(DoConnect(szCommDevice, lpParameter, deviceId, ret));
  return ret;
}

RETURN_VALUE DisconnectDevice(WORD wDeviceId) {
  RETURN_VALUE ret;
  FinishCall(DoDisconnect(wDeviceId, ret));
  return ret;
}

RETURN_VALUE DisconnectAllDevices() {
  RETURN_VALUE ret;
  FinishCall(DoDisconnectAll(ret));
  return ret;
}

// Defines one export per command with the shared UPCA signature. #NAME turns the function's own
// name into the string DoUpca receives, so the two cannot drift apart. That string is all that
// separates the exports: UPCAReadLatchMotion and UPCASetLatchMotion both use command 0x40 with
// parameter 'D', and only the name tells reading from setting.
#define READER_UPCA_EXPORT(NAME)                                                                   \
  RETURN_VALUE NAME(WORD wDeviceId, WORD wParameterCode, WORD wDataSize, const BYTE* data, REPLY* reply) { \
    RETURN_VALUE ret;                                                                              \
    FinishCall(DoUpca(#NAME, wDeviceId, wParameterCode, wDataSize, data, reply, ret));             \
    return ret;                                                                                    \
  }

// These expand inside the extern "C" block, which keeps the exported names unmangled; a command
// with other parameters needs a function written out.
READER_UPCA_EXPORT(UPCAStatus)
READER_UPCA_EXPORT(UPCARevision)
READER_UPCA_EXPORT(UPCAOpenShutter)
READER_UPCA_EXPORT(UPCAIccWarmReset)
READER_UPCA_EXPORT(UPCAInitialize)
READER_UPCA_EXPORT(UPCAReadLatchMotion)
READER_UPCA_EXPORT(UPCASetLatchMotion)

#undef READER_UPCA_EXPORT

#ifndef READER_WITHOUT_ICCARDSWALLOW
RETURN_VALUE ICCardSwallow(WORD wDeviceId, REPLY* reply) {
  // Swallowing has a helper of its own, so no parameter code is passed here as it is for ejecting.
  RETURN_VALUE ret;
  FinishCall(DoSwallow(wDeviceId, reply, ret));
  return ret;
}
#endif

// The second parameter is unnamed because its value is not passed on; it stays in the signature
// for callers.
RETURN_VALUE SetErrorParameter(WORD wDeviceId, DWORD /*dwParameter*/) {
  RETURN_VALUE ret;
  FinishCall(DoNoReplyCommand("SetErrorParameter", wDeviceId, ret));
  return ret;
}

RETURN_VALUE InquireCrdParameter(WORD wDeviceId, CRD_PARAMETER* param) {
  RETURN_VALUE ret;
  FinishCall(DoInquireCrdParameter(wDeviceId, param, ret));
  return ret;
}

// The structure comes by value, so the caller's own copy stays unchanged, while
// InquireCrdParameter takes a pointer.
RETURN_VALUE SetCrdParameter(WORD wDeviceId, CRD_PARAMETER param) {
  RETURN_VALUE ret;
  FinishCall(DoSetCrdParameter(wDeviceId, param, ret));
  return ret;
}

RETURN_VALUE CRWDownload(WORD wDeviceId, const wchar_t* firmwarePath, REPLY* reply) {
  RETURN_VALUE ret;
  FinishCall(DoDownload(wDeviceId, firmwarePath, reply, ret));
  return ret;
}

#ifndef READER_WITHOUT_GETMAGDATA
RETURN_VALUE GetMagData(WORD wDeviceId, MAG_DATA* data, REPLY* reply) {
  RETURN_VALUE ret;
  FinishCall(DoMagData(wDeviceId, data, reply, ret));
  return ret;
}
#endif

}  // extern "C"
