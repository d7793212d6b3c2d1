#pragma once
// The browser panel's live side: keeps the last content of every section,
// pushes each change to every open panel connection, and runs the actions
// the pages ask for. Sections are read only while a page is open, and only
// when the root watch or the terminal simulator says they changed.
//
// Messages to the page: first {"type": "limits", "traceLines": N,
// "cardFileBytes": N}, what the page keeps to; then
// {"type": "section", "name": "reader", "data": {...}},
// {"type": "traces", "files": {...}} with the trace lines that are new (see
// trace_follower.h; at most one a second, as a service may trace several
// times a second), and {"type": "reply", "id": N, "ok": bool, "error": "..."}
// for an action {"id": N, "action": ...} (see panel_actions.h).
//
// Server thread only, except the tasks of its two worker threads (actions,
// reads), which post back to it.
#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "panel/worker_thread.h"
#include "panel/page_programs.h"
#include "panel/panel_sections.h"
#include "panel/root_watch.h"
#include "panel/terminal_watch.h"
#include "panel/trace_follower.h"
#include "server/websocket_handler.h"

namespace atmhub::panel {

class PanelHub {
 public:
  explicit PanelHub(asio::io_context& io);
  ~PanelHub();

  // Starts watching the root; false when inotify is not available.
  bool Start();
  // Stops watching and ends the programs started for pages (blocks up to
  // about two seconds while they end).
  void Stop();

  // A handler for one new panel connection.
  std::shared_ptr<WebSocketHandler> Connect();

 private:
  class Connection;
  void Opened(const std::shared_ptr<Connection>& connection);
  void Closed(const Connection* connection);
  void Request(const std::shared_ptr<Connection>& connection, const std::string& text);
  // Marks sections as changed and reads them soon (changes close together
  // are read once).
  void Changed(Sections sections);
  void Refresh();
  void Publish(Section section, std::string content);
  // Keeps the last lines of each trace for pages that come later, and sends
  // the news to every page.
  void PublishTraces(const nlohmann::json& files);
  // Sends `message` to every open page.
  void Broadcast(const std::string& message);

  asio::io_context& io_;
  asio::steady_timer settle_;
  asio::steady_timer traceSettle_;
  bool traceSettling_ = false;
  RootWatch rootWatch_;
  TerminalWatch terminalWatch_;
  std::vector<std::weak_ptr<Connection>> connections_;
  std::array<std::optional<std::string>, static_cast<std::size_t>(Section::Count)> contents_;
  std::map<std::string, std::deque<std::string>> traceLines_;
  TraceFollower traces_;  // reader_'s thread only
  Sections pending_;
  bool refreshing_ = false;
  std::uint64_t run_ = 0;  // counts the times a first page opened
  bool settling_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  PagePrograms programs_;
  // Last: their threads end before the rest goes. Actions run apart from
  // the reads, so one that waits (the PIN pad window takes seconds, a lock
  // another program holds) delays no section update.
  WorkerThread actions_;
  WorkerThread reader_;
};

}  // namespace atmhub::panel
