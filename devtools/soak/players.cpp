/*
 * Plays random scenes against one service until the deadline of its run. Play owns the loop: it
 * opens one tracked session, hands it with a Scene to the card reader or text terminal scene
 * function again and again, and counts the scenes. A scene sends commands through the session
 * while it acts as the customer through atmctl or the terminal simulator's control connection, and
 * it waits for its completions before it returns. Scenes follow each other on the same device, so
 * each one that disturbs it also restores it.
 */
#include "players.h"

#include <random>
#include <thread>

#include "terminal/control_client.h"
#include "tracked_session.h"

namespace soak {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

const char* const kCards[] = {"chip_and_mag", "mag_only", "chip_mute", "tracks_too_long"};
const json kTracks = {{"track1", true}, {"track2", true}, {"track3", true}};

// What a scene needs besides its session: random choices, pauses, the deadline and the notes of
// the run. One object serves the whole run, so the generator is seeded once and its sequence
// continues from scene to scene.
class Scene {
 public:
  explicit Scene(PlayerRun& run) : run_(run), random_(run.seed) {}

  // Both ends are included: Between(0, 9) has ten outcomes.
  int Between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
  template <std::size_t N>
  const char* Pick(const char* const (&items)[N]) {
    // The upper end is included, so the last index is N - 1; N comes from the array itself and
    // follows when entries are added.
    return items[Between(0, static_cast<int>(N) - 1)];
  }
  void Pause(int lowMs, int highMs) { std::this_thread::sleep_for(std::chrono::milliseconds(Between(lowMs, highMs))); }
  bool Running() const { return Clock::now() < run_.deadline; }

  // A failed atmctl call becomes a note and the scene goes on, because commands already sent still
  // need their completions.
  void Atmctl(const std::vector<std::string>& args) {
    std::string error;
    if (!run_.machine.Atmctl(args, error)) Note(error);
  }
  void Note(const std::string& text) {
    // The limit keeps a fault that repeats in every scene from filling the report of a long run.
    if (run_.notes.size() < 50) run_.notes.push_back(text);
  }

 private:
  PlayerRun& run_;
  std::mt19937 random_;
};

// A read for the card's tracks, and a card dipped once the reader waits.
void DipForTracks(Scene& scene, TrackedSession& reader) {
  // The read goes first and its insert event shows that the reader waits for a card. Without the
  // event the card is dipped all the same, and the read ends by the dip or by its own time-out of
  // 15 seconds.
  const auto read = reader.Send("CardReader.ReadRawData", kTracks, 15000);
  if (!reader.Event("CardReader.InsertCardEvent", 10000)) scene.Note("no InsertCardEvent for a track read");
  scene.Pause(300, 800);  // a person takes a moment to dip
  scene.Atmctl({"reader", "dip", "--card", scene.Pick(kCards)});
  reader.Completion(read);
}

// A card pushed in and kept: its chip is activated, spoken to and powered
// off, then the card is pulled out while its tracks are read.
void ChipSession(Scene& scene, TrackedSession& reader) {
  const char* const chipCards[] = {"chip_and_mag", "chip_mute"};
  scene.Atmctl({"reader", "insert", "--card", scene.Pick(chipCards)});
  scene.Pause(200, 600);
  // The chip is spoken to only after a successful read. Otherwise both chip commands are skipped,
  // but the card must still come out below.
  if (reader.CompletionCode(reader.Send("CardReader.ReadRawData", {{"chip", true}}, 10000)) == "success") {
    const char* const protocols[] = {"chipT0", "chipT1"};
    reader.Completion(reader.Send("CardReader.ChipIO", {{"chipProtocol", scene.Pick(protocols)},
                                                        {"chipData", "AKQEAAegAAAAAxAQ"}}));  // SELECT
    reader.Completion(reader.Send("CardReader.ChipPower", {{"chipPower", scene.Between(0, 1) ? "off" : "warm"}}));
  }
  // Sent before the card is withdrawn, so that the read is pending while the card moves. Waiting
  // for its completion any earlier would leave the card in the reader.
  const auto read = reader.Send("CardReader.ReadRawData", kTracks, 15000);
  scene.Pause(300, 800);
  scene.Atmctl({"reader", "withdraw"});
  reader.Completion(read);
}

void CardReaderScene(Scene& scene, TrackedSession& reader) {
  // Ten equally likely values set the weights: three in ten scenes are dips, two are chip
  // sessions, and each remaining kind has one.
  switch (scene.Between(0, 9)) {
    case 0:
    case 1:
    case 2:
      return DipForTracks(scene, reader);
    case 3:
    case 4:
      return ChipSession(scene, reader);
    case 5: {  // nobody comes: the read times out
      reader.Completion(reader.Send("CardReader.ReadRawData", kTracks, scene.Between(100, 1500)));
      return;
    }
    case 6: {  // the customer walks away: the application cancels
      const auto read = reader.Send("CardReader.ReadRawData", kTracks);
      scene.Pause(0, 600);
      // The braces around `read` make a JSON array with a single id. The pause before it can be 0
      // ms, so the cancel may follow directly on the read. Both commands need a completion, the
      // cancelled read included.
      const auto cancel = reader.Send("Common.Cancel", {{"requestIds", {read}}});
      reader.Completion(cancel);
      reader.Completion(read);
      return;
    }
    case 7: {  // the reader answers badly for a while
      const char* const functions[] = {"UPCAStatus", "UPCAInitialize", "UPCAReadLatchMotion"};
      // The fault lasts for one to three calls of the chosen function.
      scene.Atmctl({"reader", "fault", scene.Pick(functions), "--times", std::to_string(scene.Between(1, 3)),
                    "--negative", "10"});
      DipForTracks(scene, reader);
      // The dip may not have used up all the faults; clearing them keeps the rest out of the next
      // scene.
      scene.Atmctl({"reader", "faults", "clear"});
      return;
    }
    case 8: {  // the cable is pulled while the application works, then plugged back
      scene.Atmctl({"reader", "unplug"});
      reader.Completion(reader.Send("Common.Status"));
      // No particular code is expected without the device: the ledger asks only for one valid
      // completion per command.
      reader.Completion(reader.Send("CardReader.ReadRawData", kTracks, scene.Between(200, 1500)));
      scene.Pause(500, 2000);
      // The cable goes back in before the scene ends, as later scenes use the same reader.
      scene.Atmctl({"reader", "plug"});
      scene.Pause(500, 1500);
      reader.Completion(reader.Send("Common.Status"));
      return;
    }
    default:
      reader.Completion(reader.Send("Common.Status"));
      reader.Completion(reader.Send("Common.Capabilities"));
      reader.Completion(reader.Send("CardReader.Reset"));
      return;
  }
}

// False also when the simulator does not answer, which lets WaitTerminalReading simply keep
// polling.
bool TerminalReading() {
  std::string state;
  return vexbox::AskTerminal("state", state) && state.find("reading=1") != std::string::npos;
}

bool WaitTerminalReading(int waitMs) {
  const auto until = Clock::now() + std::chrono::milliseconds(waitMs);
  while (!TerminalReading()) {
    if (Clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Enter and Cancel both end the read, so the typing scene can finish it with either key, however
// few digits came before.
json ReadRequest(Scene& scene, int chars) {
  const char* const echo[] = {"text", "invisible", "password"};
  return {{"numOfChars", chars},
          {"posX", 0},
          {"posY", scene.Between(0, 15)},
          {"echoMode", scene.Pick(echo)},
          {"visible", true},
          {"activeKeys", {"zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine"}},
          {"activeCommandKeys", {{"enter", {{"terminate", true}}}, {"cancel", {{"terminate", true}}}}}};
}

void TextTerminalScene(Scene& scene, TrackedSession& terminal) {
  // Of seven equally likely values, two lead to typing and each other kind of scene has one.
  switch (scene.Between(0, 6)) {
    case 0:
    case 1: {  // the customer types digits and ends with Enter or Cancel
      const int chars = scene.Between(1, 6);
      const auto read = terminal.Send("TextTerminal.Read", ReadRequest(scene, chars), 15000);
      // Typing waits until the simulator shows the read, since the keys are meant for that read.
      // If it never shows, the scene types nothing and the read is left to its time-out.
      if (!WaitTerminalReading(5000)) {
        scene.Note("the terminal simulator did not show a read");
      } else {
        std::string digits;
        // The bound is drawn for each round and lies between 1 and chars, so at least one digit is
        // typed and never more than the read asked for.
        for (int i = 0; i < scene.Between(1, chars); ++i) digits += static_cast<char>('0' + scene.Between(0, 9));
        std::string answer;
        if (!vexbox::AskTerminal("type " + digits, answer)) scene.Note("cannot type on the terminal simulator");
        scene.Pause(100, 500);
        // Zero is one of four values, so about one read in four ends with Cancel.
        vexbox::AskTerminal(scene.Between(0, 3) ? "key enter" : "key cancel", answer);
      }
      terminal.Completion(read);
      return;
    }
    case 2: {  // the application gives up on the read
      const auto read = terminal.Send("TextTerminal.Read", ReadRequest(scene, 4));
      scene.Pause(0, 800);
      const auto cancel = terminal.Send("Common.Cancel", {{"requestIds", {read}}});
      terminal.Completion(cancel);
      terminal.Completion(read);
      return;
    }
    case 3:  // nobody types
      terminal.Completion(terminal.Send("TextTerminal.Read", ReadRequest(scene, 4), scene.Between(100, 1500)));
      return;
    case 4: {
      const char* const rates[] = {"off", "slow", "medium", "quick", "continuous"};
      const std::string led = "led" + std::to_string(scene.Between(1, 8));
      // The nested braces build objects, for example {"led3": {"default": {"flashRate": "slow"}}}.
      terminal.Completion(terminal.Send("Lights.SetLight", {{led, {{"default", {{"flashRate", scene.Pick(rates)}}}}}}));
      const char* const beeps[] = {"keyPress", "exclamation", "warning", "error", "critical"};
      terminal.Completion(terminal.Send("TextTerminal.Beep", {{"beep", {{"beepType", scene.Pick(beeps)}}}}));
      return;
    }
    case 5:
      terminal.Completion(terminal.Send("Common.Status"));
      terminal.Completion(terminal.Send("Common.Capabilities"));
      terminal.Completion(terminal.Send("TextTerminal.GetKeyDetail"));
      return;
    default: {
      const char* const texts[] = {"INSERT CARD", "ENTER PIN", "PLEASE WAIT", "TAKE CARD", "THANK YOU"};
      terminal.Completion(terminal.Send("TextTerminal.ClearScreen"));
      terminal.Completion(terminal.Send("TextTerminal.Write", {{"posX", scene.Between(0, 10)},
                                                               {"posY", scene.Between(0, 15)},
                                                               {"text", scene.Pick(texts)}}));
      return;
    }
  }
}

// The deadline is looked at only between scenes, so a scene that has begun is played to its end
// and the run lasts somewhat longer than asked. `playScene` must wait for what it sends, because
// the next scene uses the same session.
void Play(PlayerRun& run, const char* service, void (*playScene)(Scene&, TrackedSession&)) {
  Scene scene(run);
  TrackedSession session(service, run.ledger);
  if (!session.Connect()) {
    scene.Note(std::string("cannot connect to ") + service);
    return;
  }
  while (scene.Running()) {
    playScene(scene, session);
    ++run.scenes;
  }
  // A late or second completion of anything sent still shows in the ledger.
  session.Completion(session.Send("Common.Status"));
  // Keeps reading after the last command's completion, when no scene is left to pick up
  // stragglers.
  session.Drain(1000);
}

}  // namespace

// Blocks until the run is over, so the caller gives each player a thread of its own.
void PlayCardReader(PlayerRun& run) { Play(run, bench::kCardReaderService, CardReaderScene); }

void PlayTextTerminal(PlayerRun& run) { Play(run, bench::kTextTerminalService, TextTerminalScene); }

}  // namespace soak
