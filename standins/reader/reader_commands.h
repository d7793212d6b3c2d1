#pragma once
// The simulated reader's commands, one per library function. Each returns what
// the exported function must do once this call has returned (see
// reader_call.h) and leaves the library result in `ret`.
//
// Threads: any thread (state changes run under the state file lock).
#include "DR300_1372.h"
#include "reader_call.h"

namespace reader_sim {

AfterCall DoInitialize(const char* function, WORD id, SET_PARAM param, REPLY* reply, RETURN_VALUE& ret);
AfterCall DoReleaseCommand(const char* function, DWORD pm, WORD id, REPLY* reply, RETURN_VALUE& ret);
AfterCall DoSwallow(WORD id, REPLY* reply, RETURN_VALUE& ret);
AfterCall DoTransmit(WORD id, WORD sendLength, const BYTE* send, WORD capacity, WORD* receiveLength,
                     BYTE* receive, REPLY* reply, RETURN_VALUE& ret);
AfterCall DoActivate(WORD id, WORD pm, WORD* atrLength, BYTE* atr, REPLY* reply, RETURN_VALUE& ret);
AfterCall DoLedControl(WORD id, SET_PARAM param, REPLY* reply, RETURN_VALUE& ret);
AfterCall DoNoReplyCommand(const char* function, WORD id, RETURN_VALUE& ret);
AfterCall DoDllInformation(BOOL showMessageBox, DLL_INFORMATION* info, RETURN_VALUE& ret);
AfterCall DoConnect(const wchar_t* port, LONG* parameter, WORD* id, RETURN_VALUE& ret);
AfterCall DoDisconnect(WORD id, RETURN_VALUE& ret);
AfterCall DoDisconnectAll(RETURN_VALUE& ret);
AfterCall DoUpca(const char* function, WORD id, WORD pm, WORD size, const BYTE* data, REPLY* reply,
                 RETURN_VALUE& ret);
AfterCall DoInquireCrdParameter(WORD id, CRD_PARAMETER* param, RETURN_VALUE& ret);
AfterCall DoSetCrdParameter(WORD id, CRD_PARAMETER param, RETURN_VALUE& ret);
AfterCall DoDownload(WORD id, const wchar_t* path, REPLY* reply, RETURN_VALUE& ret);
AfterCall DoMagData(WORD id, MAG_DATA* data, REPLY* reply, RETURN_VALUE& ret);

}  // namespace reader_sim
