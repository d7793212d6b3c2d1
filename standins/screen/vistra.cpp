// The screen control: the CVistra methods over one shared state (shown
// screen, pending input) guarded by one lock.
#include "Vistra.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "failure_report.h"
#include "input_queue.h"
#include "os/text.h"
#include "screen_face.h"
#include "screen_log.h"
#include "screen_set.h"

namespace {

// How often a wait for input looks into the input queue file.
constexpr std::chrono::milliseconds kQueuePollPeriod{20};

// The variable whose value selects the shown screen.
constexpr std::wstring_view kScreenVariable = L"LorvaneMovie";

}  // namespace

struct CVistra::Impl {
  std::mutex mutex;
  std::condition_variable inputPending;
  vistra::ScreenSet set;                 // guarded by mutex
  vistra::ScreenDefinition shown;        // guarded by mutex
  bool hasScreen = false;                // guarded by mutex
  std::wstring pendingInput;             // guarded by mutex
  bool hasPendingInput = false;          // guarded by mutex
  std::unique_ptr<vistra::ScreenFace> face;  // set once in Initialize

  // Presses function key `key` on the shown screen. Caller holds no lock.
  bool PressKey(int key) {
    std::lock_guard<std::mutex> lock(mutex);
    const vistra::Button* button = hasScreen ? shown.ButtonOnKey(key) : nullptr;
    if (button == nullptr) {
      vistra::LogEvent(L"key " + vistra::KeyName(key) + L" (no button)");
      return false;
    }
    vistra::LogEvent(L"key " + vistra::KeyName(key) + L" -> " + button->inputName);
    MakePending(button->inputName);
    return true;
  }

  // Takes one line of the input queue for the shown screen. Caller holds
  // `lock`; it is released around the file access.
  void TakeQueuedInput(std::unique_lock<std::mutex>& lock) {
    if (!hasScreen || hasPendingInput) return;
    lock.unlock();
    std::string name;
    bool taken = vistra::TakeQueuedInput(name);
    lock.lock();
    if (!taken) return;
    std::wstring wideName = os::Utf8ToWide(name);
    if (hasScreen && shown.ButtonNamed(wideName) != nullptr) {
      vistra::LogEvent(L"input " + wideName);
      MakePending(wideName);
    } else {
      vistra::LogEvent(L"input " + wideName + L" (not on screen " + (hasScreen ? shown.number : L"-") + L")");
    }
  }

  // Caller holds the lock.
  void MakePending(const std::wstring& name) {
    pendingInput = name;
    hasPendingInput = true;
    inputPending.notify_all();
  }
};

CVistra::CVistra() : impl_(std::make_unique<Impl>()) {}

CVistra::~CVistra() = default;

int CVistra::Initialize(void* /*instance*/, int /*x*/, int /*y*/, const std::wstring& setName,
                        const std::wstring& folder) {
  try {
    bool selected;
    {
      std::lock_guard<std::mutex> lock(impl_->mutex);
      selected = impl_->set.Select(folder, setName);
    }
    if (!impl_->face) {
      Impl* impl = impl_.get();
      impl_->face = vistra::StartFace([impl](int key) { impl->PressKey(key); });
    }
    return selected ? 1 : 0;
  } catch (...) {
    return vistra::ReportFailedMethod("CVistra::Initialize");
  }
}

int CVistra::SetVariable(const std::wstring& name, const std::wstring& value) {
  try {
    if (name != kScreenVariable) return 0;
    vistra::ScreenDefinition next;
    std::string error;
    std::lock_guard<std::mutex> lock(impl_->mutex);
    bool loaded = impl_->set.Load(value, next, error);
    if (!loaded) {
      // An unknown screen still replaces the shown one: it shows nothing and
      // offers no input.
      next = vistra::ScreenDefinition{};
      next.number = vistra::IsPlainName(value) ? value : L"";
      vistra::LogMissingScreen(value, error);
    } else {
      vistra::LogScreen(next);
    }
    impl_->shown = next;
    impl_->hasScreen = true;
    impl_->hasPendingInput = false;
    impl_->pendingInput.clear();
    if (impl_->face) impl_->face->Show(next);
    return loaded ? 1 : 0;
  } catch (...) {
    return vistra::ReportFailedMethod("CVistra::SetVariable");
  }
}

int CVistra::SetKeyEvent(const std::wstring& key) {
  try {
    int number = vistra::KeyNumber(key);
    if (number == 0) return 0;
    return impl_->PressKey(number) ? 1 : 0;
  } catch (...) {
    return vistra::ReportFailedMethod("CVistra::SetKeyEvent");
  }
}

int CVistra::GetUserInputCheck(DWORD timeoutMs) {
  try {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_lock<std::mutex> lock(impl_->mutex);
    for (;;) {
      impl_->TakeQueuedInput(lock);
      if (impl_->hasPendingInput) return 1;
      auto now = std::chrono::steady_clock::now();
      if (now >= deadline) return 0;
      impl_->inputPending.wait_until(lock, std::min(deadline, now + kQueuePollPeriod));
    }
  } catch (...) {
    return vistra::ReportFailedMethod("CVistra::GetUserInputCheck");
  }
}

int CVistra::GetUserInputData(std::wstring& screen, std::wstring& inputName) {
  try {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    if (!impl_->hasPendingInput) return 0;
    screen = impl_->shown.number;
    inputName = impl_->pendingInput;
    impl_->hasPendingInput = false;
    impl_->pendingInput.clear();
    return 1;
  } catch (...) {
    return vistra::ReportFailedMethod("CVistra::GetUserInputData");
  }
}
