// Writes numbered trace lines through one of the services' trace writers, for
// the log rotation test: "card" is the card reader's trace stream (held open
// in append mode), "terminal" the trace logger of the text terminal service
// (ATM/Trace/QL_DOD4OR.log of $ATM_ROOT).
//
//   trace_writer card FILE COUNT | trace_writer terminal COUNT
//
// Two threads write COUNT lines each, "<thread> <number>", pausing 1 ms after
// every 50 lines so the writing spans the rotations the test runs meanwhile.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "QLTraceLogger.h"
#include "trace_log.h"

int main(int argc, char** argv) {
  const std::string kind = argc > 1 ? argv[1] : "";
  std::function<void(const std::string&)> write;
  long count = 0;
  if (kind == "card" && argc == 4) {
    if (!trace_log::Open(argv[2])) {
      std::fprintf(stderr, "trace_writer: cannot open %s\n", argv[2]);
      return 1;
    }
    count = std::atol(argv[3]);
    write = [](const std::string& text) { trace_log::WriteLine(text + "\r\n"); };
  } else if (kind == "terminal" && argc == 3) {
    count = std::atol(argv[2]);
    write = [](const std::string& text) {
      if (WriteTraceLine("TTU", "SP", "Normal", "trace_writer", text.c_str()) != 1) std::abort();
    };
  } else {
    std::fprintf(stderr, "usage: trace_writer card FILE COUNT | trace_writer terminal COUNT\n");
    return 2;
  }
  auto run = [&](char thread) {
    for (long i = 0; i < count; ++i) {
      write(std::string(1, thread) + " " + std::to_string(i));
      if (i % 50 == 49) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  };
  std::thread a(run, 'a'), b(run, 'b');
  a.join();
  b.join();
  trace_log::Close();
  return 0;
}
