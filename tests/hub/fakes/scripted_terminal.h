#pragma once
// The terminal simulator's control socket (devices/terminal.sock of the
// device root) with scripted answers, served on a thread of its own.
//
// A "watch" connection is answered "ok" and kept; the test sends its lines
// with Send(). Any other command line is answered "ok" and the output set
// for it (none unless set), then closed. While answers are held, a command
// waits unanswered (its asker blocks) until they are let go; the output is
// the one set when the command came.
//
// Stop() closes the listener and every connection (their other ends read
// end-of-file) and removes the socket file unless another simulator has made
// its own there since; Start() listens again, as a restarted simulator does.
// Two objects at one path are an old simulator whose connections are still
// open and the new one that took its path.
//
// Start() and Stop() from one thread, the rest from any. Nothing blocks but
// Stop() and the destructor, which end the server thread (a held command is
// answered first).
#include <sys/types.h>

#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace hub_fakes {

class ScriptedTerminal {
 public:
  ScriptedTerminal() = default;
  ~ScriptedTerminal();
  ScriptedTerminal(const ScriptedTerminal&) = delete;
  ScriptedTerminal& operator=(const ScriptedTerminal&) = delete;

  // Listens at the socket path (a file left there is replaced); false when
  // it cannot, or already listens.
  bool Start();
  void Stop();

  // What `command` answers after its "ok" line, from now on.
  void SetOutput(const std::string& command, const std::string& output);
  // Writes `lines` to every watch connection open now.
  void Send(const std::string& lines);
  // Commands wait unanswered from now on / are all answered now.
  void HoldAnswers();
  void ReleaseAnswers();

  // Watch connections taken since construction.
  std::size_t watches() const;
  // Commands waiting for ReleaseAnswers().
  std::size_t held() const;

 private:
  void Serve(int listener, int wake);
  void Take(int client);
  void CloseWatchers();

  mutable std::mutex mutex_;
  std::condition_variable released_;
  std::map<std::string, std::string> outputs_;
  std::vector<int> watchers_;
  std::size_t watches_ = 0;
  std::size_t held_ = 0;
  bool holding_ = false;
  bool stopping_ = false;

  // Set by Start, cleared by Stop; not touched by the server thread.
  int listener_ = -1;
  int wake_[2] = {-1, -1};
  ino_t socketInode_ = 0;
  std::thread thread_;
};

}  // namespace hub_fakes
