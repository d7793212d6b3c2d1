#include "reader_call.h"

#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>

#include "os/clock.h"
#include "os/format.h"
#include "pcsc_source.h"

namespace reader_sim {
namespace {

std::mutex g_connectionsLock;
std::map<WORD, CRD_PARAMETER> g_connections;
WORD g_nextDeviceId = 1;

constexpr CRD_PARAMETER kDefaultCrdParameter = {3000, 10000, 3, 1, 1, 3, 100, 10, 1};

const char* ReplyTypeName(DWORD type) {
  static const char* const names[] = {"Null", "Positive", "Negative", "Status", "Unsolicited",
                                      "IncorrectCRC", "IncorrectBCC", "ReceiveFailure"};
  return type < 8 ? names[type] : "Undefined";
}

std::string ReplySummary(const REPLY* reply) {
  if (reply == nullptr) return "";
  return os::FormatA(" %s cm=%02X pm=%02X st=%02x size=%u", ReplyTypeName(reply->resultType),
                     reply->message.uiCommandCode, reply->message.uiParameterCode,
                     reply->message.uiStatusCode, reply->message.Data.uiSize);
}

void WriteLog(const CallInfo& info, const std::string& outcome, const std::string& note) {
  os::LocalTime t = os::LocalNow();
  AppendCall(os::FormatA("%02d:%02d:%02d.%03d %s(%s) -> %s%s%s", t.hour, t.minute, t.second,
                         t.millisecond, info.function, info.args, outcome, ReplySummary(info.reply),
                         note.empty() ? "" : " " + note));
}

std::string ResultText(const RETURN_VALUE& ret) {
  return os::FormatA("%u/%u", ret.dwApiRetValue, ret.dwInternalFuncRetValue);
}

void ClearReply(REPLY* reply, WORD deviceId) {
  if (reply == nullptr) return;
  std::memset(reply, 0, sizeof(REPLY));
  reply->wDeviceId = deviceId;
}

// Takes the pending fault of a function from `state`, counting it down.
// False when none.
bool TakeFault(const char* function, ReaderState& state, Fault& fault) {
  auto it = state.faults.find(function);
  if (it == state.faults.end()) return false;
  fault = it->second;
  if (--it->second.times <= 0) state.faults.erase(it);
  return true;
}

// The call itself on the locked state: the device id, the reader's plug and
// then `body`. Adds to `note`; true when the state changed.
bool RunBody(const CallInfo& info, const CommandBody& body, ReaderState& state, RETURN_VALUE& ret,
             std::string& note) {
  auto addNote = [&note](const std::string& more) {
    if (!more.empty()) note += (note.empty() ? "" : " ") + more;
  };
  ClearReply(info.reply, info.deviceId);
  if (info.checkDeviceId && !IsConnected(info.deviceId)) {
    ret = {DR300_DEVICE_NOT_CONNECTED_ERROR, 0};
    return false;
  }
  // A card in the PC/SC reader is the card in this one.
  std::string pcscNote;
  const bool cardMoved = UsesPcsc(state) && SyncPcscCard(state, pcscNote);
  addNote(pcscNote);
  if (info.needsReader && !ReaderAnswers(state)) {
    ret = {DR300_CANNOT_SEND_COMMAND_ERROR, 0};
    return cardMoved;
  }
  BodyResult result = body(state);
  ret = result.ret;
  addNote(result.note);
  return result.stateChanged || cardMoved;
}

// Builds the whole answer of a Reply fault.
void AnswerFromFault(const CallInfo& info, const Fault& fault, RETURN_VALUE& ret) {
  ret = {fault.result, fault.internal};
  if (info.reply == nullptr) return;
  ClearReply(info.reply, info.deviceId);
  DWORD defaultType = fault.result == 0 ? PositiveReply : fault.result == 9 ? NegativeReply : NullReply;
  DWORD type = fault.replyType.value_or(defaultType);
  info.reply->resultType = static_cast<RESULT_TYPE>(type);
  info.reply->message.uiCommandCode = fault.cm.value_or(info.cm);
  info.reply->message.uiParameterCode = fault.pm.value_or(info.pm);
  DWORD status = 0;
  if (type == PositiveReply) {
    ReaderState state;
    std::string error;
    if (ReadState(state, error)) status = PackStatus(CardPosition(state), state.dataStatus);
  }
  info.reply->message.uiStatusCode = fault.status.value_or(status);
  if (fault.data) {
    std::size_t size = std::min(fault.data->size(), kReplyDataCapacity);
    std::memcpy(info.reply->message.Data.bDataBody, fault.data->data(), size);
    info.reply->message.Data.uiSize = static_cast<DWORD>(size);
  }
}

}  // namespace

AfterCall RunCall(const CallInfo& info, const CommandBody& body, RETURN_VALUE& ret) {
  ret = {DR300_INTERNAL_ERROR, 0};
  std::string error;
  std::string note;
  Fault fault;
  bool faulted = false;
  bool stateRead = false;
  // One pass under the state lock: a pending fault of this function is taken;
  // without one the call runs at once. The status poll makes several calls a
  // second, so the common case locks and looks at the state once.
  bool ok = UpdateState(
      [&](ReaderState& state) {
        stateRead = true;
        faulted = TakeFault(info.function, state, fault);
        if (faulted) return true;
        return RunBody(info, body, state, ret, note);
      },
      error);
  if (!stateRead) {
    ret = {DR300_INTERNAL_ERROR, 0};
    ClearReply(info.reply, info.deviceId);
    WriteLog(info, ResultText(ret), "state unreadable: " + error);
    return AfterCall::Return;
  }
  if (faulted && ok) {
    switch (fault.kind) {
      case FaultKind::Exception:
        WriteLog(info, "exception", "[fault]");
        return AfterCall::Throw;
      case FaultKind::AccessFault:
        WriteLog(info, "access fault", "[fault]");
        return AfterCall::AccessFault;
      case FaultKind::Delay:
        os::SleepReal(fault.delayMs);  // a hung reader: real time, then the normal answer
        break;
      case FaultKind::Reply:
        // Functions without a reply record run normally under a result-0 fault.
        if (info.reply != nullptr || fault.result != 0) {
          AnswerFromFault(info, fault, ret);
          WriteLog(info, ResultText(ret), "[fault]");
          return AfterCall::Return;
        }
        break;
    }
    // A delayed call, or one a result-0 fault lets through: the call runs now.
    note = "[delayed]";
    ok = UpdateState([&](ReaderState& state) { return RunBody(info, body, state, ret, note); }, error);
  }
  if (!ok) {
    ret = {DR300_INTERNAL_ERROR, 0};
    note = "state unwritable: " + error;
  }
  WriteLog(info, ResultText(ret), note);
  return AfterCall::Return;
}

void FinishCall(AfterCall action) {
  if (action == AfterCall::Throw) throw std::runtime_error("simulated reader library exception");
  if (action == AfterCall::AccessFault) {
    // A write to an unmapped low address, as a library with a wild pointer would do.
    volatile std::uintptr_t address = 16;
    *reinterpret_cast<volatile int*>(address) = 1;
  }
}

void FillPositive(REPLY* reply, const CallInfo& info, const ReaderState& state, const BYTE* data,
                  std::size_t size) {
  if (reply == nullptr) return;
  reply->resultType = PositiveReply;
  reply->message.uiCommandCode = info.cm;
  reply->message.uiParameterCode = info.pm;
  reply->message.uiStatusCode = PackStatus(CardPosition(state), state.dataStatus);
  size = std::min(size, kReplyDataCapacity);
  if (data != nullptr && size > 0) std::memcpy(reply->message.Data.bDataBody, data, size);
  reply->message.Data.uiSize = static_cast<DWORD>(size);
}

RETURN_VALUE FillNegative(REPLY* reply, const CallInfo& info, const char* errorCode) {
  if (reply != nullptr) {
    reply->resultType = NegativeReply;
    reply->message.uiCommandCode = info.cm;
    reply->message.uiParameterCode = info.pm;
    reply->message.uiStatusCode = PackStatus(errorCode[0], errorCode[1]);
  }
  return {DR300_NEGATIVE_REPLY_RECEIVED, 0};
}

bool IsConnected(WORD deviceId) {
  std::lock_guard<std::mutex> lock(g_connectionsLock);
  return g_connections.count(deviceId) != 0;
}

WORD AddConnection() {
  std::lock_guard<std::mutex> lock(g_connectionsLock);
  WORD id = g_nextDeviceId++;
  if (g_nextDeviceId == 0) g_nextDeviceId = 1;
  g_connections[id] = kDefaultCrdParameter;
  return id;
}

bool RemoveConnection(WORD deviceId) {
  std::lock_guard<std::mutex> lock(g_connectionsLock);
  return g_connections.erase(deviceId) != 0;
}

void RemoveAllConnections() {
  std::lock_guard<std::mutex> lock(g_connectionsLock);
  g_connections.clear();
}

bool GetCrdParameter(WORD deviceId, CRD_PARAMETER& out) {
  std::lock_guard<std::mutex> lock(g_connectionsLock);
  auto it = g_connections.find(deviceId);
  if (it == g_connections.end()) return false;
  out = it->second;
  return true;
}

bool SetCrdParameterFor(WORD deviceId, const CRD_PARAMETER& value) {
  std::lock_guard<std::mutex> lock(g_connectionsLock);
  auto it = g_connections.find(deviceId);
  if (it == g_connections.end()) return false;
  it->second = value;
  return true;
}

}  // namespace reader_sim
