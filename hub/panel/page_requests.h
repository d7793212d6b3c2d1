#pragma once
// The actions pages ask for: each request is checked on the server thread
// (size, JSON, the action and its arguments, how many the page has waiting),
// run on a thread of its own, and answered on the server thread with
// {"type": "reply", "id": N, "ok": bool, "error": "..."}. Actions run apart
// from the panel's reads, so one that waits (the PIN pad window takes
// seconds, a lock another program holds) delays no section update.
//
// Take() on the server thread only; never blocks. The destructor finishes
// the action running and drops the rest (blocks while one runs).
#include <memory>
#include <string>

#include "panel/page_programs.h"
#include "panel/panel_page.h"
#include "panel/worker_thread.h"
#include "server/server_types.h"

namespace atmhub::panel {

class PageRequests {
 public:
  // `programs` starts what actions start; it must outlive this object.
  PageRequests(asio::io_context& io, PagePrograms& programs);
  PageRequests(const PageRequests&) = delete;
  PageRequests& operator=(const PageRequests&) = delete;

  // One message from `page`: refused at once when invalid, else run and
  // answered when done (not at all when the page has closed by then).
  void Take(const std::shared_ptr<PanelPage>& page, const std::string& text);

 private:
  asio::io_context& io_;
  PagePrograms& programs_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  // Last: its thread ends before the rest goes.
  WorkerThread actions_;
};

}  // namespace atmhub::panel
