// Result mapping, service names and endpoints, the endpoint client, base64.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "base64.h"
#include "client.h"
#include "completion.h"
#include "endpoint.h"
#include "line_splitter.h"
#include "output_queue.h"
#include "service_runner.h"
#include "test_root.h"
#include "xfs/xfs_results.h"

namespace {

// Results common to all devices map straight to a completion code and leave errorCode empty. Most
// IDC and TTU results become commandErrorCode with the detail in errorCode, but
// WFS_ERR_TTU_KEYCANCELED becomes plain canceled. The last row covers the fallback: -999 has no
// name, so it gives internalError and the description "unknown result (-999)".
TEST(ResultMapping, EveryDeviceResultMapsToItsCompletionAndKeepsItsName) {
  const struct {
    LONG result;
    const char* code;
    const char* errorCode;
    const char* description;
  } cases[] = {
      {WFS_ERR_CANCELED, "canceled", "", "WFS_ERR_CANCELED (-4)"},
      {WFS_ERR_TIMEOUT, "timeOut", "", "WFS_ERR_TIMEOUT (-48)"},
      {WFS_ERR_DEV_NOT_READY, "deviceNotReady", "", "WFS_ERR_DEV_NOT_READY (-13)"},
      {WFS_ERR_CONNECTION_LOST, "deviceNotReady", "", "WFS_ERR_CONNECTION_LOST (-54)"},
      {WFS_ERR_HARDWARE_ERROR, "hardwareError", "", "WFS_ERR_HARDWARE_ERROR (-14)"},
      {WFS_ERR_INTERNAL_ERROR, "internalError", "", "WFS_ERR_INTERNAL_ERROR (-15)"},
      {WFS_ERR_SOFTWARE_ERROR, "internalError", "", "WFS_ERR_SOFTWARE_ERROR (-53)"},
      {WFS_ERR_UNSUPP_COMMAND, "unsupportedCommand", "", "WFS_ERR_UNSUPP_COMMAND (-50)"},
      {WFS_ERR_INVALID_DATA, "invalidData", "", "WFS_ERR_INVALID_DATA (-52)"},
      {WFS_ERR_IDC_NOMEDIA, "commandErrorCode", "noMedia", "WFS_ERR_IDC_NOMEDIA (-201)"},
      {WFS_ERR_IDC_INVALIDDATA, "commandErrorCode", "invalidData", "WFS_ERR_IDC_INVALIDDATA (-204)"},
      {WFS_ERR_IDC_INVALIDMEDIA, "commandErrorCode", "invalidMedia", "WFS_ERR_IDC_INVALIDMEDIA (-205)"},
      {WFS_ERR_IDC_PROTOCOLNOTSUPP, "commandErrorCode", "protocolNotSupported", "WFS_ERR_IDC_PROTOCOLNOTSUPP (-211)"},
      {WFS_ERR_IDC_CHIPPOWERNOTSUPP, "commandErrorCode", "chipPowerNotSupported",
       "WFS_ERR_IDC_CHIPPOWERNOTSUPP (-215)"},
      {WFS_ERR_TTU_INVALIDLED, "commandErrorCode", "invalidLight", "WFS_ERR_TTU_INVALIDLED (-707)"},
      {WFS_ERR_TTU_KEYCANCELED, "canceled", "", "WFS_ERR_TTU_KEYCANCELED (-708)"},
      {WFS_ERR_TTU_RESNOTSUPP, "commandErrorCode", "resolutionNotSupported", "WFS_ERR_TTU_RESNOTSUPP (-710)"},
      {WFS_ERR_TTU_KEYINVALID, "commandErrorCode", "keyInvalid", "WFS_ERR_TTU_KEYINVALID (-712)"},
      {WFS_ERR_TTU_NOACTIVEKEYS, "commandErrorCode", "noActiveKeys", "WFS_ERR_TTU_NOACTIVEKEYS (-714)"},
      {-999, "internalError", "", "unknown result (-999)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.result);
    // A payload goes in with every failing result, so the emptiness check below proves it was
    // discarded and not merely never given.
    const auto completion = xfs_host::CompletionForResult(c.result, {{"dropped", true}});
    EXPECT_EQ(completion.completionCode, c.code);
    EXPECT_EQ(completion.errorCode, c.errorCode);
    EXPECT_EQ(completion.errorDescription, c.description);
    EXPECT_TRUE(completion.payload.empty());  // a failed command hands out no data
  }
  // Success is the one case that keeps its payload, and it carries no description.
  const auto success = xfs_host::CompletionForResult(WFS_SUCCESS, {{"kept", true}});
  EXPECT_EQ(success.completionCode, "success");
  EXPECT_TRUE(success.errorDescription.empty());
  EXPECT_EQ(success.payload["kept"], true);
}

// The rows sit on both sides of each limit: 64 characters pass and 65 do not, and a dot is fine
// inside "a.b_c-D9" but not in front, as in ".hidden". Slashes are refused because the name
// becomes part of the endpoint's path.
TEST(ServiceName, OnlyPlainFileNamesAreAccepted) {
  const struct {
    std::string name;
    bool valid;
  } cases[] = {
      {"CardReader1", true},     {"a.b_c-D9", true},        {std::string(64, 'x'), true},
      {"", false},               {std::string(65, 'x'), false}, {".hidden", false},
      {"..", false},             {"../escape", false},      {"a/b", false},
      {"with space", false},     {"semi;colon", false},     {"tab\tname", false},
  };
  for (const auto& c : cases) {
    // Declared inside the loop so that each name starts with an empty reason; text left by an
    // earlier refusal would fail the check on the next valid name.
    std::string why;
    EXPECT_EQ(xfs_host::IsValidServiceName(c.name, why), c.valid) << c.name;
    // A reason is given exactly when the name is refused.
    EXPECT_EQ(why.empty(), c.valid) << c.name;
  }
}

TEST(ServiceName, InvalidNameEndsTheServiceWithStatusTwo) {
  testing_support::TestRoot root;
  // A handler that only records whether Startup ran; the other overrides exist because the
  // interface needs them.
  struct NeverStarted : xfs_host::ServiceHandler {
    xfs_host::CommandRoute Route(const std::string&) const override { return xfs_host::CommandRoute::Unknown; }
    std::vector<std::string> CommandNames() const override { return {}; }
    std::vector<std::string> EventNames() const override { return {}; }
    void Execute(xfs_host::CommandContext&) override {}
    int Startup() override {
      started = true;
      return 0;
    }
    void Shutdown() override {}
    bool started = false;
  } handler;
  // The name is checked before the handler is touched, so status 2 comes back with Startup never
  // called.
  EXPECT_EQ(xfs_host::RunService("PROG", "../x", handler, xfs_host::WaitForStop), 2);
  EXPECT_FALSE(handler.started);
}

TEST(Endpoint, WorksOnPathsLongerThanASocketAddressAndIsPrivate) {
  testing_support::TestRoot root;
  // The folder name of 120 characters and the service name of 64 already make 184, well past the
  // 108 bytes that a Unix socket address holds on Linux.
  const auto deep = root.path() / std::string(120, 'd');
  ASSERT_EQ(setenv("ATM_ROOT", deep.c_str(), 1), 0);
  const auto path = xfs_host::EndpointPath(std::string(64, 'n'));
  // Guards the test itself: with a shorter path the checks below would pass without trying the
  // long case.
  ASSERT_GT(path.string().size(), 108u);

  std::string error;
  const int listener = xfs_host::ListenAt(path, error);
  ASSERT_GE(listener, 0) << error;
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // The mask keeps the permission bits and drops the file type; 0600 lets only the owner read and
  // write.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Nobody accepts this connection. Connecting succeeds once it is queued at the listener, which
  // shows that the client side copes with the long path too.
  const int client = xfs_host::ConnectTo(path, error);
  EXPECT_GE(client, 0) << error;
  // A second service under the same name is refused while the first listens.
  EXPECT_LT(xfs_host::ListenAt(path, error), 0);
  EXPECT_NE(error.find("already listens"), std::string::npos) << error;

  close(client);
  // Closing a Unix socket leaves its file on disk, so the path still exists when ListenAt is
  // called again.
  close(listener);
  // A socket file left by an ended service is replaced.
  const int again = xfs_host::ListenAt(path, error);
  EXPECT_GE(again, 0) << error;
  close(again);
  // Points ATM_ROOT back at the short root for the rest of the test; the destructor of `root` then
  // restores the value from before the test.
  ASSERT_EQ(setenv("ATM_ROOT", root.path().c_str(), 1), 0);
}

TEST(Client, ConnectingAgainDropsWhatTheEndedConnectionLeftUnread) {
  testing_support::TestRoot root;
  const auto path = xfs_host::EndpointPath("Lines");
  std::string error;
  const int listener = xfs_host::ListenAt(path, error);
  ASSERT_GE(listener, 0) << error;
  // Each connection is sent `text` at once and then closed by the endpoint:
  // the first ends in the middle of a line, as a killed service leaves it.
  const auto serve = [listener](const std::string& text) {
    // Connect has already queued the connection at the listener, so accept finds it waiting and
    // one thread can play both ends. For the same reason serve must come after Connect, or it
    // would block here.
    const int connection = accept(listener, nullptr, nullptr);
    ASSERT_GE(connection, 0);
    ASSERT_EQ(write(connection, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    // The bytes already written stay readable after the close; the client meets the end of the
    // stream only behind them.
    close(connection);
  };

  xfs_host::Client client;
  ASSERT_TRUE(client.Connect(path)) << client.error();
  // Reading one line leaves "two" and the unfinished "hal" behind for the second connection to
  // trip over.
  serve("one\ntwo\nhal");
  std::string line;
  ASSERT_TRUE(client.ReadLine(line, 5000));
  EXPECT_EQ(line, "one");

  // The same Client object is connected again without a Close in between.
  ASSERT_TRUE(client.Connect(path)) << client.error();
  serve("fresh\n");
  ASSERT_TRUE(client.ReadLine(line, 5000));
  // A line kept from the first connection would show up here as "two", and a kept fragment as
  // "halfresh".
  EXPECT_EQ(line, "fresh");
  close(listener);
}

TEST(Base64, RoundTripsAndRejectsMalformedText) {
  const std::vector<std::uint8_t> bytes = {0x3B, 0x6E, 0x00, 0xFF, 0x10};
  const std::string text = xfs_host::Base64Encode(bytes.data(), bytes.size());
  // Five bytes make one full group of three, "O24A", and a rest of two, which takes three
  // characters and one "=" of padding.
  EXPECT_EQ(text, "O24A/xA=");
  std::vector<std::uint8_t> back;
  ASSERT_TRUE(xfs_host::Base64Decode(text, back));
  EXPECT_EQ(back, bytes);
  // In turn: a length that is no multiple of four, padding in the middle, a character outside the
  // alphabet, and a character after the padding.
  for (const char* bad : {"abc", "a=bc", "ab!c", "ab=c"}) EXPECT_FALSE(xfs_host::Base64Decode(bad, back)) << bad;
}

}  // namespace

namespace xfs_host {
namespace {

// The bound is on the bytes waiting; the first message is always taken, so a
// single large answer still goes out.
TEST(OutputQueue, RefusesWhatWouldPassTheBoundButAlwaysTakesTheFirst) {
  OutputQueue queue(10);
  // 25 bytes go in against a bound of 10 because nothing is waiting yet.
  EXPECT_TRUE(queue.Push(std::string(25, 'a')));
  EXPECT_FALSE(queue.Fits(1));
  EXPECT_FALSE(queue.Push("b"));
  EXPECT_EQ(queue.bytes(), 25u);
  // Taking the message out frees its 25 bytes, so the bound applies afresh to what follows.
  EXPECT_EQ(queue.TakeFront(), std::string(25, 'a'));
  EXPECT_TRUE(queue.Push("123456"));
  // 6 + 4 bytes reach the bound of 10 exactly, which is still allowed; the single byte after it is
  // not.
  EXPECT_TRUE(queue.Push("7890"));
  EXPECT_FALSE(queue.Push("x"));
  EXPECT_EQ(queue.bytes(), 10u);
  queue.Clear();
  EXPECT_TRUE(queue.empty());
  EXPECT_EQ(queue.bytes(), 0u);
}

// The same stream cut into reads of different sizes gives the same lines: a
// line whole in one read, one in pieces, "\r\n" ends, an empty line, and a
// line over the limit skipped without losing the lines around it.
TEST(LineSplitter, TheSameLinesHoweverTheStreamIsCut) {
  // With the limit of 18 set below, the 20 x's are too long, while "after the long one" has
  // exactly 18 characters and must come through.
  const std::string stream = "first\r\nsecond\n\n" + std::string(20, 'x') + "\nafter the long one\nrest";
  const std::vector<std::string> expected = {"first", "second", "", "after the long one"};
  // Reads of one byte part "\r" from "\n" and spread the long line over many calls; the last size
  // feeds the whole stream at once.
  for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{7}, stream.size()}) {
    SCOPED_TRACE("reads of " + std::to_string(piece) + " bytes");
    LineSplitter splitter(18);
    std::vector<std::string> lines;
    int tooLong = 0;
    // substr cuts the count at the end of the stream, so the last read may be shorter than
    // `piece`.
    for (std::size_t at = 0; at < stream.size(); at += piece) {
      splitter.Feed(std::string_view(stream).substr(at, piece), [&](std::string_view line) { lines.emplace_back(line); },
                    [&] { ++tooLong; });
    }
    EXPECT_EQ(lines, expected);
    // The long line is reported once, not once for each read that carries a part of it.
    EXPECT_EQ(tooLong, 1);
    // "rest" has no line end yet; it comes out with the next one.
    splitter.Feed("!\n", [&](std::string_view line) { lines.emplace_back(line); });
    EXPECT_EQ(lines.back(), "rest!");
  }
}

}  // namespace
}  // namespace xfs_host
