// atmhub's connections and watches started and stopped again and again with
// messages in flight (run under the sanitizers in CI), and what one page may
// start on the machine.
#include <signal.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "hub_fixture.h"
#include "os/device_root.h"
#include "raw_clients.h"

namespace hub_testing {
namespace {

using nlohmann::json;
using testing_support::BinPath;
using ws_client::ReadResult;
using ws_client::WebSocketClient;

ws_client::ClientOptions PanelOptions(std::uint16_t port) {
  ws_client::ClientOptions options;
  options.origin = "http://127.0.0.1:" + std::to_string(port);
  return options;
}

json Reply(WebSocketClient& panel, const std::string& action) {
  if (!panel.Send(action)) return nullptr;
  return ReadUntil(panel, [](const json& m) { return m["type"] == "reply"; }, 20000);
}

class HubLifetimeTest : public HubTest {
 protected:
  void TearDown() override {
    HubTest::TearDown();
    if (terminal.pid() > 0) terminal.Stop();
  }

  // The terminal simulator, so an open page follows it through a watch
  // connection.
  void StartTerminal() {
    ASSERT_TRUE(terminal.Start(BinPath("vexbox"), {"--headless"}));
    const auto socket = os::RootPath("devices/terminal.sock");
    for (int i = 0; i < 500 && !std::filesystem::exists(socket); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(std::filesystem::exists(socket));
  }

  testing_support::ChildProcess terminal;
};

// Pages, service links and publisher clients come and go as fast as they
// can, leaving requests and answers in flight, while a page that never reads
// fills its queue; the hub keeps serving and stops cleanly.
TEST_F(HubLifetimeTest, OpeningAndClosingEverythingWithMessagesInFlight) {
  StartService("Reader1");
  StartTerminal();
  StartHub();
  std::atomic<bool> stop{false};
  std::thread stuckPage([&] {
    DroppedWhileSendingWithoutReading(port, "/panel", R"({"id": 1, "action": "reader.withdraw"})", 10);
  });
  auto churn = [&](int rounds) {
    for (int i = 0; i < rounds && !stop; ++i) {
      {
        WebSocketClient panel;
        if (panel.Connect(LoopbackUri(port, "/panel"), PanelOptions(port))) {
          panel.Send(R"({"id": 1, "action": "reader.dip", "card": "../nothing"})");
          panel.Send(R"({"id": 2, "action": "terminal.key", "key": "1"})");
        }
      }
      {
        WebSocketClient service;
        if (service.Connect(LoopbackUri(port, "/xfs4iot/v1.0/Reader1/"))) service.Send(CommandText("Common.Status", i + 1));
      }
      {
        WebSocketClient publisher;
        if (publisher.Connect(LoopbackUri(port, "/xfs4iot/v1.0/"))) {
          publisher.Send(CommandText("ServicePublisher.GetServices", i + 1));
        }
      }
    }
  };
  std::thread first(churn, 100);
  std::thread second(churn, 100);
  first.join();
  second.join();
  stop = true;
  stuckPage.join();

  ASSERT_TRUE(hub.Running()) << hub.Errors();
  WebSocketClient panel;
  ASSERT_TRUE(panel.Connect(LoopbackUri(port, "/panel"), PanelOptions(port))) << panel.error();
  EXPECT_FALSE(ReadUntil(panel, [](const json& m) { return m["type"] == "section" && m["name"] == "terminal"; })
                   .is_null());
  WebSocketClient publisher;
  ASSERT_TRUE(publisher.Connect(LoopbackUri(port, "/xfs4iot/v1.0/"))) << publisher.error();
  EXPECT_EQ(GetServices(publisher, 1), std::vector<std::string>{LoopbackUri(port, "/xfs4iot/v1.0/Reader1/")});
}

// The children of `pid`, from the kernel's list.
std::vector<pid_t> ChildrenOf(pid_t pid) {
  std::vector<pid_t> children;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
    std::ifstream list(task.path() / "children");
    pid_t child = 0;
    while (list >> child) children.push_back(child);
  }
  return children;
}

TEST_F(HubLifetimeTest, APageStartsOneResetUtilityAndTheHubEndsIt) {
  StartHub();
  WebSocketClient panel;
  ASSERT_TRUE(panel.Connect(LoopbackUri(port, "/panel"), PanelOptions(port))) << panel.error();
  json reply = Reply(panel, R"({"id": 1, "action": "korrin.start"})");
  ASSERT_EQ(reply["ok"], true) << reply;
  reply = Reply(panel, R"({"id": 2, "action": "korrin.start"})");
  EXPECT_EQ(reply["ok"], false) << reply;
  EXPECT_NE(reply["error"].get<std::string>().find("running already"), std::string::npos) << reply;
  const auto children = ChildrenOf(hub.pid());
  ASSERT_EQ(children.size(), 1u);

  // Messages over the size or nesting the hub reads are refused unread.
  reply = Reply(panel, std::string(100, '[') + std::string(100, ']'));
  EXPECT_EQ(reply["ok"], false);
  EXPECT_NE(reply["error"].get<std::string>().find("nested"), std::string::npos) << reply;
  reply = Reply(panel, json{{"id", 3}, {"action", "reader.checkCard"}, {"cardJson", std::string(300000, ' ')}}.dump());
  EXPECT_EQ(reply["ok"], false);
  EXPECT_NE(reply["error"].get<std::string>().find("too large"), std::string::npos) << reply;

  ASSERT_EQ(hub.Stop(), 0) << hub.Errors();
  EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(children.front())))
      << "the reset utility outlived the hub";
}

}  // namespace
}  // namespace hub_testing
