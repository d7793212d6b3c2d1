// Window classes and the windows of this process: creation, destruction and
// the calls of their procedures.
#include <unistd.h>

#include <map>
#include <mutex>
#include <vector>

#include "os/internal/winmsg_records.h"
#include "os/internal/winmsg_thread.h"
#include "os/winmsg.h"

namespace os {
namespace {

using winmsg_internal::ThreadState;

// `owner` points to the thread_local state of the creating thread. The destructor of that state
// removes the entries, so the pointer does not outlast its target.
struct WindowEntry {
  WindowProcedure procedure;
  ThreadState* owner = nullptr;
};

// Process-wide tables. Never destroyed, so windows of threads that end during
// process exit can still be taken out safely.
struct Tables {
  // Guards both maps. It is not recursive and must not be held while a procedure runs, since
  // procedures may create, destroy or send to windows.
  std::mutex mutex;
  // std::less<> allows a lookup by string_view without building a std::string.
  std::map<std::string, WindowProcedure, std::less<>> classes;
  std::map<WindowHandle, WindowEntry> windows;
};

Tables& TheTables() {
  static Tables* tables = new Tables;
  return *tables;
}

// Takes a window out of the table and the root; the caller is its owner.
void Forget(WindowHandle window, ThreadState& owner) {
  {
    std::lock_guard lock(TheTables().mutex);
    // Already gone when a procedure destroyed its window while handling
    // its own destruction.
    if (TheTables().windows.erase(window) == 0) return;
  }
  // Reached once per window, because the erase above succeeds for one caller; otherwise
  // windowCount would be lowered twice for the same window.
  winmsg_internal::RemoveRecord(window);
  // The endpoint goes with the thread's last window; EnsureEndpoint opens a new one for the next
  // window.
  if (--owner.windowCount == 0) winmsg_internal::CloseEndpoint(owner);
}

}  // namespace

namespace winmsg_internal {

// Collects the thread's handles while erasing them under the lock, then deletes the record files
// after releasing it. No kMsgDestroy is sent.
ThreadState::~ThreadState() {
  // The thread ends: its windows vanish without further calls.
  std::vector<WindowHandle> owned;
  {
    std::lock_guard lock(TheTables().mutex);
    for (auto it = TheTables().windows.begin(); it != TheTables().windows.end();) {
      if (it->second.owner == this) {
        owned.push_back(it->first);
        it = TheTables().windows.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (WindowHandle window : owned) RemoveRecord(window);
  CloseEndpoint(*this);
  CloseWake(*this);
}

// Each thread gets its state on first use, and its destructor at thread end does the cleanup. The
// address also serves as the thread's identity in WindowEntry.
ThreadState& CurrentThread() {
  thread_local ThreadState state;
  return state;
}

// The result tells whether the window belongs to the calling thread, not what the procedure
// answered. SendWindowMessage and DestroyTopLevelWindow use it as their ownership test.
bool CallOwnProcedure(WindowHandle window, std::uint32_t message, std::uint64_t wParam, std::int64_t lParam,
                      std::int64_t& answer) {
  WindowProcedure procedure;
  {
    std::lock_guard lock(TheTables().mutex);
    auto it = TheTables().windows.find(window);
    if (it == TheTables().windows.end() || it->second.owner != &CurrentThread()) return false;
    // The copy lets the call happen without the lock, and keeps the procedure alive if it destroys
    // its own window and so erases the table entry.
    procedure = it->second.procedure;
  }
  answer = procedure ? procedure(window, message, wParam, lParam) : 0;
  return true;
}

}  // namespace winmsg_internal

bool RegisterWindowClass(std::string_view className, WindowProcedure procedure) {
  // The class name is stored as one line of the record file, so a line break in it would spoil the
  // fields that follow.
  if (className.empty() || className.find_first_of("\r\n") != std::string_view::npos || !procedure) return false;
  std::lock_guard lock(TheTables().mutex);
  // emplace leaves an existing class as it is and reports false for the duplicate name.
  return TheTables().classes.emplace(std::string(className), std::move(procedure)).second;
}

bool UnregisterWindowClass(std::string_view className) {
  std::lock_guard lock(TheTables().mutex);
  auto it = TheTables().classes.find(className);
  if (it == TheTables().classes.end()) return false;
  TheTables().classes.erase(it);
  return true;
}

// The order is endpoint, handle, table entry, record file, kMsgCreate. The record makes the window
// visible to others, so it is written when the endpoint already listens and the table knows the
// window.
WindowHandle CreateTopLevelWindow(std::string_view className, std::string_view title) {
  WindowProcedure procedure;
  {
    std::lock_guard lock(TheTables().mutex);
    auto it = TheTables().classes.find(className);
    if (it == TheTables().classes.end()) return kNoWindow;
    procedure = it->second;
  }
  ThreadState& thread = winmsg_internal::CurrentThread();
  if (!winmsg_internal::EnsureEndpoint(thread)) return kNoWindow;

  winmsg_internal::WindowRecord record;
  record.handle = winmsg_internal::AllocateHandle();
  record.pid = static_cast<long>(getpid());
  record.startTime = winmsg_internal::OwnStartTime();
  record.endpoint = thread.endpointPath.filename().string();
  record.className = std::string(className);
  record.title = std::string(title);
  // A start time of 0 cannot be recorded: ProcessStartTime also gives 0 for an ended process, so
  // the record would look live after its owner's death.
  if (record.handle == kNoWindow || record.startTime == 0) {
    // Closes the endpoint just when no other window of this thread uses it.
    if (thread.windowCount == 0) winmsg_internal::CloseEndpoint(thread);
    return kNoWindow;
  }
  {
    std::lock_guard lock(TheTables().mutex);
    TheTables().windows[record.handle] = WindowEntry{procedure, &thread};
  }
  // Counted before the record is written, so that Forget can undo the table entry and the count
  // together if writing fails.
  ++thread.windowCount;
  if (!winmsg_internal::WriteRecord(record)) {
    Forget(record.handle, thread);
    return kNoWindow;
  }
  // Called directly, without the lock. The answer is not used, so a procedure cannot refuse the
  // creation through it.
  procedure(record.handle, kMsgCreate, 0, 0);
  return record.handle;
}

bool DestroyTopLevelWindow(WindowHandle window) {
  ThreadState& thread = winmsg_internal::CurrentThread();
  std::int64_t ignored = 0;
  // The window is still in the table while kMsgDestroy is handled, so its procedure can go on
  // using it. False here means the caller does not own the window.
  if (!winmsg_internal::CallOwnProcedure(window, kMsgDestroy, 0, 0, ignored)) return false;
  Forget(window, thread);
  return true;
}

// A window destroyed after its message was queued is no longer in the table; the message is then
// dropped and the answer is 0.
std::int64_t DispatchWindowMessage(const WindowMessage& message) {
  std::int64_t answer = 0;
  winmsg_internal::CallOwnProcedure(message.window, message.message, message.wParam, message.lParam, answer);
  return answer;
}

std::int64_t DefaultWindowProcedure(WindowHandle window, std::uint32_t message, std::uint64_t, std::int64_t) {
  // Works because a procedure runs on the window's own thread, the one DestroyTopLevelWindow
  // accepts.
  if (message == kMsgClose) DestroyTopLevelWindow(window);
  return 0;
}

}  // namespace os
