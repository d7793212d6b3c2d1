#include "panel/panel_hub.h"

#include "panel/panel_actions.h"

namespace atmhub::panel {
namespace {

using nlohmann::json;

// Changes that come together (a command writes its trace, the reader state
// and the screen within a few milliseconds) are read once.
constexpr auto kSettleTime = std::chrono::milliseconds(30);
// Trace lines are sent at most this often.
constexpr auto kTraceInterval = std::chrono::seconds(1);

}  // namespace

PanelHub::PanelHub(asio::io_context& io)
    : io_(io),
      settle_(io, kSettleTime),
      traceSettle_(io, kTraceInterval),
      rootWatch_(io,
                 [this](Sections sections) {
                   // The simulator's socket appeared: follow the new simulator. The
                   // watch itself never reconnects, so a simulator that refuses it
                   // is not asked again and again.
                   if (sections.test(static_cast<std::size_t>(Section::Terminal)) && !pages_.empty()) {
                     terminalWatch_.Connect();
                   }
                   Changed(sections);
                 }),
      terminalWatch_(io, [this] { Changed(Only(Section::Terminal)); }) {}

PanelHub::~PanelHub() { *alive_ = false; }

bool PanelHub::Start() { return rootWatch_.Start(); }

void PanelHub::Stop() {
  rootWatch_.Stop();
  terminalWatch_.Stop();
  settle_.Stop();
  traceSettle_.Stop();
  programs_.StopAll();
}

std::shared_ptr<WebSocketHandler> PanelHub::Connect() {
  return std::make_shared<PanelPage>(static_cast<PageEvents&>(*this), alive_);
}

void PanelHub::PageOpened(const std::shared_ptr<PanelPage>& page) {
  pages_.Add(page);
  // The page keeps to the hub's limits; they come before anything else.
  page->Send(DumpForPage({{"type", "limits"},
                          {"traceLines", TraceFollower::kTraceLines},
                          {"cardFileBytes", kMaxCardFileBytes}}));
  if (pages_.size() == 1) {
    // Nothing was followed while no page was open: read everything afresh.
    ++run_;
    sections_.Clear();
    traceLines_.Clear();
    reader_.Post([this] { traces_.Forget(); });
    terminalWatch_.Connect();
    pending_ = All();
    Changed(Sections());
    return;
  }
  sections_.SendAll(*page);
  traceLines_.SendAll(*page);
}

void PanelHub::PageText(const std::shared_ptr<PanelPage>& page, const std::string& text) {
  requests_.Take(page, text);
}

void PanelHub::PageClosed(const PanelPage* page) {
  pages_.Remove(page);
  if (pages_.empty()) terminalWatch_.Stop();
}

void PanelHub::Changed(Sections sections) {
  if (pages_.empty()) return;
  const auto traces = static_cast<std::size_t>(Section::Traces);
  if (sections.test(traces)) {
    // Traces wait for the end of their interval; everything else goes now.
    sections.reset(traces);
    traceSettle_.Arm([this] {
      pending_ |= Only(Section::Traces);
      Changed(Sections());
    });
  }
  pending_ |= sections;
  if (refreshing_ || pending_.none()) return;
  settle_.Arm([this] { Refresh(); });
}

void PanelHub::Refresh() {
  if (refreshing_ || pending_.none() || pages_.empty()) return;
  refreshing_ = true;
  const Sections todo = pending_;
  pending_.reset();
  reader_.Post([this, todo, run = run_, alive = std::weak_ptr<bool>(alive_)] {
    std::vector<std::pair<Section, std::string>> read;
    json traces = json::object();
    for (std::size_t i = 0; i < todo.size(); ++i) {
      if (!todo.test(i)) continue;
      if (static_cast<Section>(i) == Section::Traces) {
        traces = traces_.Read();
      } else {
        read.emplace_back(static_cast<Section>(i), DumpForPage(ReadSection(static_cast<Section>(i))));
      }
    }
    asio::post(io_, [this, alive, run, read = std::move(read), traces = std::move(traces)]() mutable {
      if (!alive.lock()) return;
      refreshing_ = false;
      if (run != run_) return Changed(Sections());
      for (auto& [section, content] : read) sections_.Publish(section, std::move(content), pages_);
      if (!traces.empty()) traceLines_.Publish(traces, pages_);
      Changed(Sections());
    });
  });
}

}  // namespace atmhub::panel
