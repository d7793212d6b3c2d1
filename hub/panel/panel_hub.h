#pragma once
// The browser panel's live side: follows the simulated machine while a page
// is open and pushes each change to every open page, and runs the actions
// the pages ask for. Sections are read only while a page is open, and only
// when the root watch or the terminal simulator says they changed.
//
// Messages to the page: first {"type": "limits", "traceLines": N,
// "cardFileBytes": N}, what the page keeps to; then
// {"type": "section", "name": "reader", "data": {...}},
// {"type": "traces", "files": {...}} with the trace lines that are new (see
// trace_follower.h; at most one a second, as a service may trace several
// times a second), and {"type": "reply", ...} for an action (see
// page_requests.h).
//
// Its pieces: the open pages (PageSet), what they were sent (SectionCache,
// TraceCache), the two settle timers, the page's requests (PageRequests),
// and the root and terminal watches. What is left here is when to read and
// when to follow the terminal.
//
// Server thread only, except the tasks of the read thread, which post back
// to it.
#include <cstdint>
#include <memory>

#include "panel/page_programs.h"
#include "panel/page_requests.h"
#include "panel/page_set.h"
#include "panel/panel_page.h"
#include "panel/panel_sections.h"
#include "panel/root_watch.h"
#include "panel/section_cache.h"
#include "panel/settle_timer.h"
#include "panel/terminal_watch.h"
#include "panel/trace_cache.h"
#include "panel/trace_follower.h"
#include "panel/worker_thread.h"

namespace atmhub::panel {

class PanelHub : private PageEvents {
 public:
  explicit PanelHub(asio::io_context& io);
  ~PanelHub() override;

  // Starts watching the root; false when inotify is not available.
  bool Start();
  // Stops watching and ends the programs started for pages (blocks up to
  // about two seconds while they end).
  void Stop();

  // A handler for one new panel connection.
  std::shared_ptr<WebSocketHandler> Connect();

 private:
  void PageOpened(const std::shared_ptr<PanelPage>& page) override;
  void PageText(const std::shared_ptr<PanelPage>& page, const std::string& text) override;
  void PageClosed(const PanelPage* page) override;
  // Marks sections as changed and reads them soon (changes close together
  // are read once; traces at most once a second).
  void Changed(Sections sections);
  // Reads what changed on the read thread and publishes it here. A read
  // started before the pages all closed belongs to an earlier run and is
  // dropped when it comes back.
  void Refresh();

  asio::io_context& io_;
  SettleTimer settle_;
  SettleTimer traceSettle_;
  RootWatch rootWatch_;
  TerminalWatch terminalWatch_;
  PageSet pages_;
  SectionCache sections_;
  TraceCache traceLines_;
  TraceFollower traces_;  // reader_'s thread only
  Sections pending_;
  bool refreshing_ = false;
  std::uint64_t run_ = 0;  // counts the times a first page opened
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  PagePrograms programs_;
  PageRequests requests_{io_, programs_};
  // Last: its thread ends before the rest goes.
  WorkerThread reader_;
};

}  // namespace atmhub::panel
