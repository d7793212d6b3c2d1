#include "terminal.h"

#include <atomic>
#include <cstring>
#include <sstream>

#include "TtuSimulatorProtocol.h"
#include "os/text.h"

namespace vexbox {
namespace {

// Time-out of the simulator's own sends to the service window.
constexpr DWORD kSendTimeoutMs = 3000;

std::int32_t ReadInt32(const unsigned char* block, std::size_t offset) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | block[offset + static_cast<std::size_t>(i)];
  return static_cast<std::int32_t>(value);
}

// The message that announces a key to the service.
std::uint32_t KeyMessage(std::uint8_t code) {
  if (code >= '0' && code <= '9') return WM_SP_NUMBER_PRESS;
  if (code == ttu_sim::kKeyEnter) return WM_SP_ENTER_PRESS;
  if (code == ttu_sim::kKeyCancel || code == ttu_sim::kKeyClear) return WM_SP_COMMAND_PRESS;
  return WM_SP_KEY_PRESS;
}

}  // namespace

Terminal::Terminal(std::string title, unsigned char* block) : title_(std::move(title)), block_(block), grid_(40, 20) {}

bool Terminal::HandleServiceMessage(std::uint32_t message, std::uint64_t wParam, std::int64_t lParam) {
  std::lock_guard lock(mutex_);
  const unsigned char* record = block_;
  switch (message) {
    case WM_SIM_SP_HANDLE:
      serviceWindow_ = wParam;
      serviceClosed_ = false;
      // A service announces itself when it opens or sets the terminal up
      // again, never during a read: a read still shown belongs to a service
      // that ended without stopping it (killed), and is over.
      reading_ = false;
      break;
    case WM_SIM_RESOLUTION:
      // Sizes outside the grid's limits keep the current grid.
      if (wParam <= TextGrid::kMaxColumns && lParam > 0 && lParam <= TextGrid::kMaxRows) {
        grid_.Resize(static_cast<int>(wParam), static_cast<int>(lParam));
      }
      break;
    case WM_SIM_WRITE: {
      if (record[ttu_sim::kRecordType] != ttu_sim::kRecordTextType) break;
      std::int32_t count = ReadInt32(record, ttu_sim::kRecordCount);
      std::size_t length = os::BoundedLength(reinterpret_cast<const char*>(record + ttu_sim::kRecordText),
                                             ttu_sim::kRecordTextBytes);
      if (count >= 0 && static_cast<std::size_t>(count) < length) length = static_cast<std::size_t>(count);
      const std::string_view text(reinterpret_cast<const char*>(record + ttu_sim::kRecordText), length);
      grid_.Write(ReadInt32(record, ttu_sim::kRecordX), ReadInt32(record, ttu_sim::kRecordY), text,
                  record[ttu_sim::kRecordAttributes]);
      if (reading_) NoteEcho(text);
      break;
    }
    case WM_SIM_CLEAR_AREA:
      // The service also clears the whole screen this way, with a clear-all record.
      if (record[ttu_sim::kRecordType] == ttu_sim::kRecordClearAll) {
        grid_.ClearAll();
      } else if (record[ttu_sim::kRecordType] == ttu_sim::kRecordClearArea) {
        grid_.Clear(ReadInt32(record, ttu_sim::kRecordX), ReadInt32(record, ttu_sim::kRecordY),
                    ReadInt32(record, ttu_sim::kRecordCount), ReadInt32(record, ttu_sim::kRecordHeight));
      } else if (record[ttu_sim::kRecordType] == ttu_sim::kRecordTextType) {
        // A read whose cursor is off erases its input field this way: the text
        // record names the field (position and character count, one row).
        grid_.Clear(ReadInt32(record, ttu_sim::kRecordX), ReadInt32(record, ttu_sim::kRecordY),
                    ReadInt32(record, ttu_sim::kRecordCount), 1);
      }
      break;
    case WM_SIM_CLEAR_ALL:
      grid_.ClearAll();
      break;
    case WM_SIM_BEEP:
      lastBeep_ = wParam;
      ++beepCount_;
      break;
    case WM_SIM_SET_LED:
      if (wParam >= 1 && wParam <= leds_.size()) leds_[wParam - 1] = lParam != 0;
      break;
    case WM_SIM_CLOSE:
      serviceWindow_ = os::kNoWindow;
      serviceClosed_ = true;
      reading_ = false;
      break;
    case WM_SIM_READ_START:
      reading_ = true;
      passwordEcho_ = false;
      keyMode_ = wParam;
      echoKind_ = static_cast<std::uint64_t>(lParam);
      break;
    case WM_SIM_READ_STOP:
      reading_ = false;
      break;
    case WM_SIM_FLASH_READ_CLEAR:
      ++flashClears_;
      break;
    default:
      return false;
  }
  Changed();
  return true;
}

void Terminal::NoteEcho(std::string_view text) {
  // The field with its cursor ('_') and blanks says nothing; a star says
  // password, any other character says the keys show as typed.
  const std::size_t shown = text.find_first_not_of("_ ");
  if (shown == std::string_view::npos) return;
  passwordEcho_ = text.find_first_not_of("*_ ") == std::string_view::npos;
}

void Terminal::SetChangeListener(std::function<void()> listener) {
  std::lock_guard lock(mutex_);
  listener_ = std::move(listener);
}

unsigned Terminal::InputCount() const {
  return std::atomic_ref<unsigned char>(block_[ttu_sim::kInputCount]).load(std::memory_order_relaxed);
}

KeyResult Terminal::PressKey(std::uint8_t code) {
  if (!ttu_sim::IsPrintableKey(code) && code != ttu_sim::kKeyEnter && code != ttu_sim::kKeyCancel &&
      code != ttu_sim::kKeyClear) {
    return KeyResult::NotAKey;
  }
  os::WindowHandle service;
  {
    std::lock_guard lock(mutex_);
    service = serviceWindow_;
    if (service == os::kNoWindow) return KeyResult::NoService;
    // The code first, then the count: the service reads the codes below the
    // count. The service lowers the count when it trims what it has handled;
    // the compare-and-swap stores the key again at the lowered count then.
    std::atomic_ref<unsigned char> countByte(block_[ttu_sim::kInputCount]);
    unsigned char count = countByte.load(std::memory_order_relaxed);
    do {
      if (count >= ttu_sim::kInputCapacity) return KeyResult::InputFull;
      std::atomic_ref<unsigned char>(block_[ttu_sim::kInputKeys + count]).store(code, std::memory_order_relaxed);
    } while (!countByte.compare_exchange_weak(count, static_cast<unsigned char>(count + 1), std::memory_order_release,
                                              std::memory_order_relaxed));
    Changed();
  }
  return os::PostWindowMessage(service, KeyMessage(code), code, 0) ? KeyResult::Delivered : KeyResult::NotAnnounced;
}

bool Terminal::SwitchOperator(bool supervisor) {
  os::WindowHandle service;
  {
    std::lock_guard lock(mutex_);
    supervisor_ = supervisor;
    service = serviceWindow_;
    Changed();
  }
  if (service == os::kNoWindow) return false;
  return os::SendWindowMessage(service, WM_SP_OPERATOR_SWITCH,
                               supervisor ? ttu_sim::kSwitchSupervisor : ttu_sim::kSwitchInService, 0,
                               kSendTimeoutMs);
}

bool Terminal::AnnounceClose() {
  os::WindowHandle service;
  {
    std::lock_guard lock(mutex_);
    service = serviceWindow_;
  }
  return service != os::kNoWindow && os::SendWindowMessage(service, WM_SP_SIMULATOR_CLOSED, 0, 0, kSendTimeoutMs);
}

TerminalView Terminal::View() const {
  std::lock_guard lock(mutex_);
  TerminalView view;
  view.title = title_;
  view.columns = grid_.columns();
  view.rows = grid_.rows();
  view.text = grid_.Text();
  for (int y = 0; y < grid_.rows(); ++y) {
    for (int x = 0; x < grid_.columns(); ++x) view.attributes += static_cast<char>('0' + (grid_.AttributesAt(x, y) & 7));
    if (y + 1 < grid_.rows()) view.attributes += '\n';
  }
  view.leds = leds_;
  view.lastBeep = lastBeep_;
  view.beepCount = beepCount_;
  view.reading = reading_;
  view.keyMode = keyMode_;
  view.echoKind = echoKind_;
  view.passwordEcho = reading_ && passwordEcho_;
  view.serviceWindow = serviceWindow_;
  view.serviceClosed = serviceClosed_;
  view.supervisor = supervisor_;
  view.inputCount = InputCount();
  view.version = version_;
  return view;
}

std::string Terminal::ScreenText() const {
  std::lock_guard lock(mutex_);
  return grid_.Text();
}

std::string Terminal::AttributesText() const { return View().attributes; }

std::string Terminal::StateText() const {
  TerminalView view = View();
  std::uint64_t flashClears;
  {
    std::lock_guard lock(mutex_);
    flashClears = flashClears_;
  }
  std::ostringstream out;
  out << "title=" << view.title << "\n";
  out << "connection=" << (view.serviceWindow != os::kNoWindow ? "connected" : view.serviceClosed ? "disconnected" : "waiting")
      << "\n";
  out << "service_window=" << view.serviceWindow << "\n";
  out << "resolution=" << view.columns << "x" << view.rows << "\n";
  out << "leds=";
  for (std::size_t i = 0; i < view.leds.size(); ++i) out << (i ? "," : "") << (view.leds[i] ? 1 : 0);
  out << "\n";
  out << "beep=" << view.lastBeep << "\n";
  out << "beeps=" << view.beepCount << "\n";
  out << "reading=" << (view.reading ? 1 : 0) << "\n";
  out << "key_mode=" << view.keyMode << "\n";
  out << "echo=" << view.echoKind << "\n";
  out << "password=" << (view.passwordEcho ? 1 : 0) << "\n";
  out << "flash_clears=" << flashClears << "\n";
  out << "operator=" << (view.supervisor ? "supervisor" : "inservice") << "\n";
  out << "input_count=" << view.inputCount << "\n";
  return out.str();
}

}  // namespace vexbox
