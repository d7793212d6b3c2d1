#pragma once
// The PC/SC calls the reader stand-in makes, as one table of functions. The
// system table points at the PC/SC library (pcsc-lite); a test fills its own
// table to replay a transcript. Nothing else in the stand-in calls PC/SC.
//
// Threads: the table is immutable; the calls' own rules apply (one context
// per thread at a time, as PC/SC asks).
#include <winscard.h>

namespace reader_pcsc {

struct PcscApi {
  LONG (*establishContext)(DWORD scope, LPCVOID reserved1, LPCVOID reserved2, LPSCARDCONTEXT context);
  LONG (*releaseContext)(SCARDCONTEXT context);
  LONG (*listReaders)(SCARDCONTEXT context, LPCSTR groups, LPSTR readers, LPDWORD readersLength);
  LONG (*getStatusChange)(SCARDCONTEXT context, DWORD timeoutMs, SCARD_READERSTATE* states, DWORD count);
  LONG (*connect)(SCARDCONTEXT context, LPCSTR reader, DWORD shareMode, DWORD preferredProtocols,
                  LPSCARDHANDLE card, LPDWORD activeProtocol);
  LONG (*reconnect)(SCARDHANDLE card, DWORD shareMode, DWORD preferredProtocols, DWORD initialization,
                    LPDWORD activeProtocol);
  LONG (*disconnect)(SCARDHANDLE card, DWORD disposition);
  LONG (*status)(SCARDHANDLE card, LPSTR readerName, LPDWORD readerLength, LPDWORD state, LPDWORD protocol,
                 LPBYTE atr, LPDWORD atrLength);
  LONG (*transmit)(SCARDHANDLE card, const SCARD_IO_REQUEST* sendPci, LPCBYTE send, DWORD sendLength,
                   SCARD_IO_REQUEST* receivePci, LPBYTE receive, LPDWORD receiveLength);
};

}  // namespace reader_pcsc
