#include "trace_log.h"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace trace_log {
namespace {

std::mutex g_streamLock;
std::FILE* g_stream = nullptr;            // guarded by g_streamLock
std::atomic<bool> g_open{false};          // fast check without the lock

void CloseLocked() {
  if (g_stream != nullptr) {
    std::fclose(g_stream);
    g_stream = nullptr;
  }
  g_open.store(false, std::memory_order_relaxed);
}

}  // namespace

bool Open(const std::filesystem::path& file) {
  std::lock_guard<std::mutex> lock(g_streamLock);
  CloseLocked();
  g_stream = std::fopen(file.c_str(), "a+");
  g_open.store(g_stream != nullptr, std::memory_order_relaxed);
  return g_stream != nullptr;
}

void Close() {
  std::lock_guard<std::mutex> lock(g_streamLock);
  CloseLocked();
}

bool IsOpen() { return g_open.load(std::memory_order_relaxed); }

void WriteLine(std::string_view line) {
  std::lock_guard<std::mutex> lock(g_streamLock);
  if (g_stream == nullptr) return;
  std::fwrite(line.data(), 1, line.size(), g_stream);
  std::fflush(g_stream);
}

}  // namespace trace_log
