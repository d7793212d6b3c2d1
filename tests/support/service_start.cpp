/*
 * Launches a service program with shortened pauses and polls until the caller's check says that it
 * answers.
 */
#include "service_start.h"

#include <chrono>
#include <thread>

#include "test_root.h"

namespace testing_support {

bool StartService(ChildProcess& child, const std::string& program, const std::string& service,
                  const std::function<bool()>& answers) {
  if (!child.Start(BinPath(program), {"SERVICE:" + service}, {{"ATM_TIME_SCALE", kServiceTimeScale}})) return false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    // Checked before `answers`, so a program that ended fails at once instead of using up the 20
    // seconds.
    if (!child.Running()) return false;
    if (answers()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

}  // namespace testing_support
