#pragma once
// The frame around every call of the simulated reader library: device id
// check, injected faults, the state update under the file lock, and the call
// log line.
//
// Threads: any thread; calls for one device id are expected to be serialised
// by the caller, as with the real reader, but concurrent calls are safe.
#include <functional>
#include <string>

#include "DR300_1372.h"
#include "reader_state.h"

namespace reader_sim {

// What the exported function must do after the call frame has returned and
// every object it built is gone: nothing, throw, or raise an access fault.
enum class AfterCall { Return, Throw, AccessFault };

// Result of a simulated command body: its RETURN_VALUE and a note for the log.
struct BodyResult {
  RETURN_VALUE ret{0, 0};
  std::string note;
  bool stateChanged = true;  // false leaves the state file as it was
};

using CommandBody = std::function<BodyResult(ReaderState& state)>;

struct CallInfo {
  const char* function;
  std::string args;        // for the call log, card data already left out
  WORD deviceId = 0;
  bool checkDeviceId = true;  // false for functions that take no device id
  bool needsReader = true;    // false for functions that do not talk to the reader
  REPLY* reply = nullptr;     // null for functions without a reply record
  DWORD cm = 0;
  DWORD pm = 0;
};

// Runs one call: takes a pending fault, checks the device id and the plug,
// runs `body` on the state under the lock and writes the log line. The result
// lands in `ret`. Returns what the caller must do once its locals are gone.
AfterCall RunCall(const CallInfo& info, const CommandBody& body, RETURN_VALUE& ret);

// Performs the AfterCall action (throws, or faults) or returns.
void FinishCall(AfterCall action);

// Reply helpers for bodies.
void FillPositive(REPLY* reply, const CallInfo& info, const ReaderState& state, const BYTE* data = nullptr,
                  std::size_t size = 0);
// A negative reply with a two-character error code; returns {9, 0}.
RETURN_VALUE FillNegative(REPLY* reply, const CallInfo& info, const char* errorCode);

// Connection table of this process.
bool IsConnected(WORD deviceId);
WORD AddConnection();
bool RemoveConnection(WORD deviceId);
void RemoveAllConnections();
bool GetCrdParameter(WORD deviceId, CRD_PARAMETER& out);
bool SetCrdParameterFor(WORD deviceId, const CRD_PARAMETER& value);

}  // namespace reader_sim
