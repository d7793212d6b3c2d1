// The hub's small pieces for reading and waiting: lines from a local socket,
// the timer that runs a task once however often it is asked for, and the
// panel's worker threads.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <signal.h>

#include <future>
#include <string>
#include <vector>

#include "panel/settle_timer.h"
#include "panel/worker_thread.h"
#include "server/line_reader.h"

namespace {

using namespace atmhub;

// Reads until the reader reports an error; returns the lines and that error.
struct ReadAll {
  std::vector<std::string> lines;
  error_code end;
};

void ReadUntilError(asio::local::stream_protocol::socket& socket, LineReader& reader, ReadAll& out) {
  reader.ReadSome(
      socket, [&out](std::string_view line) { out.lines.emplace_back(line); },
      [&socket, &reader, &out](error_code error) {
        if (error) {
          out.end = error;
          return;
        }
        ReadUntilError(socket, reader, out);
      });
}

// Lines cut across writes come out whole; a line over the limit ends the
// reading with message_size, and so does the peer closing (with eof) when
// every line fit.
TEST(LineReader, WholeLinesAcrossReadsAndAnEndForATooLongLineOrTheClose) {
  for (const bool tooLong : {false, true}) {
    SCOPED_TRACE(tooLong ? "a line over the limit" : "the peer closes");
    asio::io_context io;
    asio::local::stream_protocol::socket ours(io), theirs(io);
    asio::local::connect_pair(ours, theirs);
    LineReader reader(64);
    ReadAll result;
    ReadUntilError(ours, reader, result);
    for (const std::string piece : {"one\ntw", "o\r\n", "three\n"}) {
      asio::write(theirs, asio::buffer(piece));
      io.poll();
    }
    if (tooLong) asio::write(theirs, asio::buffer(std::string(100, 'x')));
    theirs.close();
    io.run();
    EXPECT_EQ(result.lines, (std::vector<std::string>{"one", "two", "three"}));
    EXPECT_EQ(result.end, tooLong ? error_code(asio::error::message_size) : error_code(asio::error::eof));
  }
}

// Asked for three times, the task runs once; stopped, the waiting run is
// dropped and the next ask waits afresh rather than being taken for the
// stopped one.
TEST(SettleTimer, RunsOnceForManyAsksAndAStopForgetsTheWait) {
  asio::io_context io;
  panel::SettleTimer timer(io, std::chrono::milliseconds(1));
  int runs = 0;
  for (int i = 0; i < 3; ++i) timer.Arm([&runs] { ++runs; });
  io.run();
  io.restart();
  EXPECT_EQ(runs, 1);

  timer.Arm([&runs] { runs += 10; });
  timer.Stop();
  timer.Arm([&runs] { runs += 100; });
  EXPECT_TRUE(timer.armed());
  io.run();
  EXPECT_EQ(runs, 101);
  EXPECT_FALSE(timer.armed());
}

// A worker never takes the stop signals, so SIGTERM always reaches the
// server's thread and its signal set; fault signals stay open for guarded
// calls.
TEST(WorkerThread, TakesNoStopSignalButItsFaults) {
  panel::WorkerThread worker;
  std::promise<sigset_t> mask;
  worker.Post([&mask] {
    sigset_t current;
    pthread_sigmask(SIG_SETMASK, nullptr, &current);
    mask.set_value(current);
  });
  const sigset_t seen = mask.get_future().get();
  EXPECT_EQ(sigismember(&seen, SIGTERM), 1);
  EXPECT_EQ(sigismember(&seen, SIGINT), 1);
  EXPECT_EQ(sigismember(&seen, SIGSEGV), 0);
  EXPECT_EQ(sigismember(&seen, SIGFPE), 0);
  // The thread that made the worker keeps its own mask.
  sigset_t own;
  pthread_sigmask(SIG_SETMASK, nullptr, &own);
  EXPECT_EQ(sigismember(&own, SIGTERM), 0);
}

}  // namespace
