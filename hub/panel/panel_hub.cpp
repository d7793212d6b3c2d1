#include "panel/panel_hub.h"

#include <algorithm>

#include "message.h"
#include "panel/panel_actions.h"

namespace atmhub::panel {
namespace {

using nlohmann::json;

// Changes that come together (a command writes its trace, the reader state
// and the screen within a few milliseconds) are read once.
constexpr auto kSettleTime = std::chrono::milliseconds(30);
// Trace lines are sent at most this often.
constexpr auto kTraceInterval = std::chrono::seconds(1);
// Actions a page may have waiting at once.
constexpr int kMaxActionsInFlight = 64;
// The largest page message: a card file (64 KiB) with room to spare.
constexpr std::size_t kMaxRequestBytes = 128 * 1024;

std::string Dump(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

// The answer to a page's action: ok without an error.
std::string Reply(const json& id, const std::string& error) {
  return Dump({{"type", "reply"}, {"id", id}, {"ok", error.empty()}, {"error", error}});
}

}  // namespace

class PanelHub::Connection : public WebSocketHandler, public std::enable_shared_from_this<Connection> {
 public:
  Connection(PanelHub& hub, std::weak_ptr<bool> hubAlive) : hub_(hub), hubAlive_(std::move(hubAlive)) {}

  void OnOpen(std::weak_ptr<WebSocketPeer> peer) override {
    peer_ = std::move(peer);
    if (hubAlive_.lock()) hub_.Opened(shared_from_this());
  }
  void OnText(std::string text) override {
    if (hubAlive_.lock()) hub_.Request(shared_from_this(), text);
  }
  void OnClose() override {
    if (hubAlive_.lock()) hub_.Closed(this);
  }

  void Send(std::string text) {
    if (auto peer = peer_.lock()) peer->SendText(std::move(text));
  }

  int inFlight = 0;

 private:
  PanelHub& hub_;
  std::weak_ptr<bool> hubAlive_;
  std::weak_ptr<WebSocketPeer> peer_;
};

PanelHub::PanelHub(asio::io_context& io)
    : io_(io),
      settle_(io),
      traceSettle_(io),
      rootWatch_(io,
                 [this](Sections sections) {
                   // The simulator's socket appeared: follow the new simulator. The
                   // watch itself never reconnects, so a simulator that refuses it
                   // is not asked again and again.
                   if (sections.test(static_cast<std::size_t>(Section::Terminal)) && !connections_.empty()) {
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
  settle_.cancel();
  traceSettle_.cancel();
  programs_.StopAll();
}

std::shared_ptr<WebSocketHandler> PanelHub::Connect() { return std::make_shared<Connection>(*this, alive_); }

void PanelHub::Opened(const std::shared_ptr<Connection>& connection) {
  connections_.push_back(connection);
  // The page keeps to the hub's limits; they come before anything else.
  connection->Send(Dump({{"type", "limits"},
                         {"traceLines", TraceFollower::kTraceLines},
                         {"cardFileBytes", kMaxCardFileBytes}}));
  if (connections_.size() == 1) {
    // Nothing was followed while no page was open: read everything afresh.
    // A read still running for the pages before belongs to an earlier run
    // and is dropped when it comes back.
    ++run_;
    for (auto& content : contents_) content.reset();
    traceLines_.clear();
    reader_.Post([this] { traces_.Restart(); });
    terminalWatch_.Connect();
    pending_ = All();
    Changed(Sections());
    return;
  }
  for (std::size_t i = 0; i < contents_.size(); ++i) {
    if (contents_[i]) {
      connection->Send(R"({"type":"section","name":")" + std::string(SectionName(static_cast<Section>(i))) +
                       R"(","data":)" + *contents_[i] + "}");
    }
  }
  json files = json::object();
  for (const auto& [name, lines] : traceLines_) files[name] = {{"reset", true}, {"lines", lines}};
  connection->Send(Dump({{"type", "traces"}, {"files", files}}));
}

void PanelHub::Closed(const Connection* connection) {
  connections_.erase(std::remove_if(connections_.begin(), connections_.end(),
                                    [connection](const std::weak_ptr<Connection>& c) {
                                      auto locked = c.lock();
                                      return !locked || locked.get() == connection;
                                    }),
                     connections_.end());
  if (connections_.empty()) terminalWatch_.Stop();
}

void PanelHub::Request(const std::shared_ptr<Connection>& connection, const std::string& text) {
  if (text.size() > kMaxRequestBytes || !xfs_host::NestingWithinLimit(text)) {
    // Refused before parsing: no page action is this large or this deep.
    return connection->Send(Reply(nullptr, "the message is too large or too deeply nested"));
  }
  const json request = json::parse(text, nullptr, false);
  json id = nullptr;
  if (request.is_object() && request.contains("id") && request["id"].is_number_integer()) id = request["id"];
  auto reply = [id](const std::string& error) { return Reply(id, error); };
  if (request.is_discarded()) return connection->Send(reply("not a JSON text"));
  PanelAction action = ParseAction(request, programs_);
  if (!action.error.empty()) return connection->Send(reply(action.error));
  if (connection->inFlight >= kMaxActionsInFlight) return connection->Send(reply("too many actions at once"));
  ++connection->inFlight;
  std::weak_ptr<Connection> weak = connection;
  std::weak_ptr<bool> alive = alive_;
  actions_.Post([this, run = std::move(action.run), weak, alive, reply] {
    const std::string result = run();
    asio::post(io_, [weak, alive, message = reply(result)] {
      if (!alive.lock()) return;
      if (auto connection = weak.lock()) {
        --connection->inFlight;
        connection->Send(message);
      }
    });
  });
}

void PanelHub::Changed(Sections sections) {
  if (connections_.empty()) return;
  const auto traces = static_cast<std::size_t>(Section::Traces);
  if (sections.test(traces)) {
    // Traces wait for the end of their interval; everything else goes now.
    sections.reset(traces);
    if (!traceSettling_) {
      traceSettling_ = true;
      traceSettle_.expires_after(kTraceInterval);
      traceSettle_.async_wait([this, alive = std::weak_ptr<bool>(alive_)](error_code error) {
        if (!alive.lock()) return;
        traceSettling_ = false;
        if (error) return;
        pending_ |= Only(Section::Traces);
        Changed(Sections());
      });
    }
  }
  pending_ |= sections;
  if (settling_ || refreshing_ || pending_.none()) return;
  settling_ = true;
  settle_.expires_after(kSettleTime);
  settle_.async_wait([this, alive = std::weak_ptr<bool>(alive_)](error_code error) {
    if (!alive.lock()) return;
    settling_ = false;
    if (!error) Refresh();
  });
}

void PanelHub::Refresh() {
  if (refreshing_ || pending_.none() || connections_.empty()) return;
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
        read.emplace_back(static_cast<Section>(i), Dump(ReadSection(static_cast<Section>(i))));
      }
    }
    asio::post(io_, [this, alive, run, read = std::move(read), traces = std::move(traces)]() mutable {
      if (!alive.lock()) return;
      refreshing_ = false;
      if (run != run_) return Changed(Sections());
      for (auto& [section, content] : read) Publish(section, std::move(content));
      if (!traces.empty()) PublishTraces(traces);
      Changed(Sections());
    });
  });
}

void PanelHub::Publish(Section section, std::string content) {
  auto& known = contents_[static_cast<std::size_t>(section)];
  if (known == content) return;
  known = content;
  Broadcast(R"({"type":"section","name":")" + std::string(SectionName(section)) + R"(","data":)" + content + "}");
}

void PanelHub::Broadcast(const std::string& message) {
  // A page that left too much unread is dropped inside Send, and its close
  // takes it out of connections_: go through a copy.
  const auto connections = connections_;
  for (const auto& weak : connections) {
    if (auto connection = weak.lock()) connection->Send(message);
  }
}

}  // namespace atmhub::panel

namespace atmhub::panel {

void PanelHub::PublishTraces(const json& files) {
  for (const auto& [name, news] : files.items()) {
    auto& lines = traceLines_[name];
    if (news["reset"].get<bool>()) lines.clear();
    for (const auto& line : news["lines"]) lines.push_back(line.get<std::string>());
    while (lines.size() > TraceFollower::kTraceLines) lines.pop_front();
  }
  Broadcast(Dump({{"type", "traces"}, {"files", files}}));
}

}  // namespace atmhub::panel
