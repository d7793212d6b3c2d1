/*
 * Produces the simulated answers of the reader library, one function per library call. A command
 * packs its id, codes and log arguments into a CallInfo and hands a body to RunCall, which checks
 * id and plug, runs the body on the locked reader state and writes the log line. The body changes
 * the state, fills the caller's buffers and reply, and returns the library result. Calls that need
 * no reader go through RunLocal instead. Chip commands go either to the PC/SC card or to the chip
 * recorded in the state, and work only after DoActivate has powered it. Release and Initialise end
 * that power again.
 */
#include "reader_commands.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "command_codes.h"
#include "os/chip_log.h"
#include "os/device_root.h"
#include "os/format.h"
#include "os/text.h"
#include "pcsc_source.h"

namespace reader_sim {
namespace {

// Upper limit for one chip command, and the length at which a simulated chip answer or an answer
// to reset is cut. DoTransmit refuses a longer command.
constexpr std::size_t kMaxChipBytes = 1024;
constexpr const wchar_t* kLibraryVersion = L"DR300_1372 V1.04 (simulated dip reader)";

// The id always leads the log arguments: id 1 with "pm=0x30, size=0" gives "id=1, pm=0x30,
// size=0". Id check and plug check stay on, so a caller that wants neither must clear the flags
// afterwards. The function name is kept as a pointer and is also the key for injected faults.
CallInfo DeviceCall(const char* function, WORD id, REPLY* reply, DWORD cm, DWORD pm, std::string args = "") {
  CallInfo info;
  info.function = function;
  info.deviceId = id;
  info.reply = reply;
  info.cm = cm;
  info.pm = pm;
  info.args = os::FormatA("id=%u", id) + (args.empty() ? "" : ", " + args);
  return info;
}

// A call the library answers by itself: no reader traffic, no state change.
AfterCall RunLocal(CallInfo info, const std::function<RETURN_VALUE(std::string& note)>& body, RETURN_VALUE& ret) {
  // `info` is a copy, so the caller's record keeps its own flag. With this off the call succeeds
  // even while the reader's cable is out.
  info.needsReader = false;
  return RunCall(
      info,
      [&](ReaderState&) {
        BodyResult r;
        // BodyResult reports a change by default, so it has to be cleared here. RunBody still has
        // the state written when the PC/SC card has moved.
        r.stateChanged = false;
        r.ret = body(r.note);
        return r;
      },
      ret);
}

// The latch opens and the chip loses power (initialise, unlatch, power off).
void Release(ReaderState& s) {
  // Once the power flag is cleared, transmit and warm reset answer kErrSequence until the next
  // activation.
  s.latched = false;
  s.chipPowered = false;
  if (UsesPcsc(s)) PcscPowerOff();
}

// An initialise also forgets the tracks of a card that has left: captured
// data belongs to one insertion and must never be handed out for the next.
void Initialise(ReaderState& s) {
  Release(s);
  // A card that is still inside keeps its tracks, so an initialise between insertion and
  // GetMagData loses nothing.
  if (!CardInside(s)) DropCaptured(s);
}

// Chip data for the log: contiguous hexadecimal, without the PIN or
// card-holder data a command may carry.
std::string ApduForLog(const BYTE* apdu, std::size_t size) { return os::ChipCommandForLog(apdu, size, ""); }

// What one UPCA function accepts. The parameter codes are characters: "09" admits 0x30 and 0x39,
// not the number 9. The data size must match exactly.
struct UpcaRule {
  const char* function;
  DWORD cm;
  const char* parameters;  // accepted parameter codes
  int dataSize;            // bytes of data the command takes
};

// The names here must match the branches of UpcaBody. A row without a branch would return success
// with a cleared reply and write the state.
constexpr UpcaRule kUpcaRules[] = {
    {"UPCAStatus", kCmStatus, "09", 0},         {"UPCARevision", kCmRevision, "1", 0},
    {"UPCAOpenShutter", kCmOpenShutter, "0", 0}, {"UPCAIccWarmReset", kCmChip, "8", 0},
    {"UPCAInitialize", kCmInitialize, "0123456789", 0},
    {"UPCAReadLatchMotion", kCmLatchMotion, "D", 0}, {"UPCASetLatchMotion", kCmLatchMotion, "D", 1},
};

// Null for a name that is not in the table; DoUpca turns that into a parameter error.
const UpcaRule* FindUpcaRule(const char* function) {
  for (const auto& rule : kUpcaRules) {
    if (std::strcmp(rule.function, function) == 0) return &rule;
  }
  return nullptr;
}

// Runs a UPCA command whose parameter, size and data pointer DoUpca has already checked; the latch
// motion branch reads data[0] relying on that. The result starts as success, so only failing
// branches set it.
BodyResult UpcaBody(const UpcaRule& rule, const CallInfo& info, WORD pm, const BYTE* data, ReaderState& s) {
  BodyResult r;
  // A std::string, so the comparisons below look at the characters and not at the pointers.
  const std::string name = rule.function;
  if (name == "UPCAStatus") {
    r.stateChanged = false;
    // Parameter '9' adds four data bytes in this fixed order: card position, data status, latch
    // motion, LED colour. Parameter '0' sends the status code alone.
    if (pm == '9') {
      const BYTE extended[] = {static_cast<BYTE>(CardPosition(s)), static_cast<BYTE>(s.dataStatus), s.latchMotion,
                               static_cast<BYTE>(s.ledColor)};
      FillPositive(info.reply, info, s, extended, sizeof(extended));
    } else {
      FillPositive(info.reply, info, s);
    }
  } else if (name == "UPCARevision") {
    r.stateChanged = false;
    FillPositive(info.reply, info, s, reinterpret_cast<const BYTE*>(s.firmware.data()), s.firmware.size());
  } else if (name == "UPCAOpenShutter") {
    // Unlike an initialise, this leaves captured tracks alone, whether or not a card is inside.
    Release(s);
    FillPositive(info.reply, info, s);
  } else if (name == "UPCAInitialize") {
    Initialise(s);
    FillPositive(info.reply, info, s);
  } else if (name == "UPCAIccWarmReset") {
    r.stateChanged = false;
    // The card test comes first because the next condition looks into s.card. With PC/SC the
    // recorded card needs no chip of its own, as the real one answers.
    if (!CardInside(s)) {
      r.ret = FillNegative(info.reply, info, kErrNoCard);
    } else if (!s.chipPowered || (!s.card->chip && !UsesPcsc(s))) {
      r.ret = FillNegative(info.reply, info, kErrSequence);
    } else if (UsesPcsc(s)) {
      Bytes atr;
      r.ret = PcscPowerOn(true, info, s, atr, r.note);
      // Set whatever the result, because PcscPowerOn works on the state. After a failure the reply
      // is left as it is, not overwritten with a positive one.
      r.stateChanged = true;
      if (r.ret.dwApiRetValue == 0) FillPositive(info.reply, info, s, atr.data(), std::min(atr.size(), kMaxChipBytes));
    } else {
      // The recorded chip gives the same answer to reset as at activation and stays powered, so
      // there is nothing to write.
      const Bytes& atr = s.card->chip->atr;
      FillPositive(info.reply, info, s, atr.data(), std::min(atr.size(), kMaxChipBytes));
    }
  } else if (name == "UPCAReadLatchMotion") {
    r.stateChanged = false;
    FillPositive(info.reply, info, s, &s.latchMotion, 1);
  } else if (name == "UPCASetLatchMotion") {
    s.latchMotion = data[0];
    r.note = os::FormatA("mode=%c", static_cast<char>(data[0]));
    FillPositive(info.reply, info, s);
  }
  return r;
}

}  // namespace

// The mode goes into the reply and the log but selects nothing: every mode releases the card and
// sets the LED.
AfterCall DoInitialize(const char* function, WORD id, SET_PARAM param, REPLY* reply, RETURN_VALUE& ret) {
  CallInfo info = DeviceCall(function, id, reply, kCmInitialize, param.uiMode,
                             os::FormatA("mode=%c, led=%c/%c", static_cast<char>(param.uiMode),
                                         static_cast<char>(param.dwLEDColor), static_cast<char>(param.dwInterval)));
  return RunCall(
      info,
      [&](ReaderState& s) {
        Initialise(s);
        s.ledColor = param.dwLEDColor;
        s.ledInterval = param.dwInterval;
        // Filled last, because the status code is packed from the state as it stands at this
        // moment.
        FillPositive(reply, info, s);
        return BodyResult{};
      },
      ret);
}

// `pm` picks the command: the hardware reset code is answered as an initialise and may forget
// tracks, any other code is answered as a chip command and only releases the card.
AfterCall DoReleaseCommand(const char* function, DWORD pm, WORD id, REPLY* reply, RETURN_VALUE& ret) {
  const bool hardwareReset = pm == kPmHardwareReset;
  CallInfo info = DeviceCall(function, id, reply, hardwareReset ? kCmInitialize : kCmChip, pm);
  return RunCall(
      info,
      [&](ReaderState& s) {
        if (hardwareReset) {
          Initialise(s);
        } else {
          Release(s);
        }
        FillPositive(reply, info, s);
        return BodyResult{};
      },
      ret);
}

// Succeeds with or without a card. With PC/SC, the next call looks at that reader again and brings
// back a card still lying in it.
AfterCall DoSwallow(WORD id, REPLY* reply, RETURN_VALUE& ret) {
  CallInfo info = DeviceCall("ICCardSwallow", id, reply, kCmChip, kPmSwallow);
  return RunCall(
      info,
      [&](ReaderState& s) {
        Release(s);
        s.card.reset();
        s.cardAtEntrance = false;
        FillPositive(reply, info, s);
        return BodyResult{};
      },
      ret);
}

// Sends one command to the chip. The checks run in a fixed order: arguments, card, power, command
// length. `receive` and `receiveLength` are written only on success.
AfterCall DoTransmit(WORD id, WORD sendLength, const BYTE* send, WORD capacity, WORD* receiveLength,
                     BYTE* receive, REPLY* reply, RETURN_VALUE& ret) {
  // Built before the body checks the length, so the size is limited here as well.
  CallInfo info = DeviceCall("ICCardTransmit", id, reply, kCmChip, kPmTransmit,
                             "apdu=" + ApduForLog(send, std::min<std::size_t>(sendLength, kMaxChipBytes)));
  return RunCall(
      info,
      [&](ReaderState& s) {
        BodyResult r;
        r.stateChanged = false;
        // Null pointers share the result of an oversized command. No negative reply is filled,
        // since the command never reaches the reader.
        if (sendLength > kMaxChipBytes || send == nullptr || receiveLength == nullptr || receive == nullptr) {
          r.ret = {DR300_TOO_BIG_SIZE_DATA_ERROR, 0};
        } else if (!CardInside(s)) {
          r.ret = FillNegative(reply, info, kErrNoCard);
        } else if (!s.chipPowered || (!s.card->chip && !UsesPcsc(s))) {
          r.ret = FillNegative(reply, info, kErrSequence);
        } else if (sendLength < 4) {
          // A chip command has at least the four header bytes CLA, INS, P1 and P2.
          r.ret = FillNegative(reply, info, kErrInvalidChipData);
        } else if (UsesPcsc(s)) {
          Bytes answer;
          r.ret = PcscExchange(info, send, sendLength, answer, r.note);
          // The size is known only after the exchange, so the card has already carried out the
          // command when this fails. An answer of 258 bytes with a capacity of 256 is refused
          // whole, never cut.
          if (r.ret.dwApiRetValue == 0 && answer.size() > capacity) {
            r.ret = {DR300_TOO_BIG_SIZE_DATA_ERROR, 0};
          } else if (r.ret.dwApiRetValue == 0) {
            std::memcpy(receive, answer.data(), answer.size());
            *receiveLength = static_cast<WORD>(answer.size());
            FillPositive(reply, info, s);
          }
        } else {
          const Bytes* response = &ChipAnswer(*s.card->chip, send, sendLength);
          // The cut comes before the capacity test: 1500 recorded bytes become 1024 and fit a
          // capacity of 1024. An empty answer stands for a mute chip.
          const std::size_t size = std::min(response->size(), kMaxChipBytes);
          if (size == 0) {
            r.ret = FillNegative(reply, info, kErrChipMute);
          } else if (size > capacity) {
            r.ret = {DR300_TOO_BIG_SIZE_DATA_ERROR, 0};
          } else {
            std::memcpy(receive, response->data(), size);
            *receiveLength = static_cast<WORD>(size);
            // Only the length is logged, not the answer itself.
            r.note = os::FormatA("received=%u", static_cast<unsigned>(size));
            FillPositive(reply, info, s);
          }
        }
        return r;
      },
      ret);
}

// Powers the chip and hands out its answer to reset. `pm` is only echoed in the reply. No capacity
// is passed in, so the caller's buffer must hold whatever is copied, up to kMaxChipBytes.
AfterCall DoActivate(WORD id, WORD pm, WORD* atrLength, BYTE* atr, REPLY* reply, RETURN_VALUE& ret) {
  CallInfo info = DeviceCall("ICCardActivate", id, reply, kCmChip, pm);
  return RunCall(
      info,
      [&](ReaderState& s) {
        BodyResult r;
        if (!CardInside(s)) {
          r.stateChanged = false;
          r.ret = FillNegative(reply, info, kErrNoCard);
          return r;
        }
        // Stays set when the power on below fails, and is saved with the state; Release opens the
        // latch again.
        s.latched = true;  // the reader latches the card to reach its contacts
        // With a null output pointer the PC/SC card is not touched, and the check below answers as
        // for a mute chip.
        if (UsesPcsc(s) && atrLength != nullptr && atr != nullptr) {
          Bytes answer;
          r.ret = PcscPowerOn(false, info, s, answer, r.note);
          if (r.ret.dwApiRetValue != 0) return r;
          const std::size_t size = std::min(answer.size(), kMaxChipBytes);
          std::memcpy(atr, answer.data(), size);
          *atrLength = static_cast<WORD>(size);
          FillPositive(reply, info, s);
          return r;
        }
        if (!s.card->chip || s.card->chip->atr.empty() || atrLength == nullptr || atr == nullptr) {
          // Clearing the flag makes a following transmit fail with kErrSequence, even if the chip
          // was powered before.
          s.chipPowered = false;
          r.ret = FillNegative(reply, info, kErrChipMute);
          return r;
        }
        s.chipPowered = true;
        const std::size_t size = std::min(s.card->chip->atr.size(), kMaxChipBytes);
        std::memcpy(atr, s.card->chip->atr.data(), size);
        *atrLength = static_cast<WORD>(size);
        r.note = os::FormatA("atr=%u bytes", static_cast<unsigned>(size));
        FillPositive(reply, info, s);
        return r;
      },
      ret);
}

// The colour doubles as the parameter code of the reply. Colour and interval stay in the state
// until the next LED control or initialise.
AfterCall DoLedControl(WORD id, SET_PARAM param, REPLY* reply, RETURN_VALUE& ret) {
  CallInfo info = DeviceCall("CRWLEDControl", id, reply, kCmLed, param.dwLEDColor,
                             os::FormatA("led=%c/%c", static_cast<char>(param.dwLEDColor),
                                         static_cast<char>(param.dwInterval)));
  return RunCall(
      info,
      [&](ReaderState& s) {
        s.ledColor = param.dwLEDColor;
        s.ledInterval = param.dwInterval;
        FillPositive(reply, info, s);
        return BodyResult{};
      },
      ret);
}

// Does nothing beyond the frame's own work, so an unconnected id, an injected fault or a state
// file failure are what can make it fail.
AfterCall DoNoReplyCommand(const char* function, WORD id, RETURN_VALUE& ret) {
  return RunLocal(DeviceCall(function, id, nullptr, 0, 0), [](std::string&) { return RETURN_VALUE{0, 0}; }, ret);
}

// Needs neither a connection nor a reader. The message box flag is only logged; no box is shown.
AfterCall DoDllInformation(BOOL showMessageBox, DLL_INFORMATION* info, RETURN_VALUE& ret) {
  CallInfo call;
  call.function = "GetDllInformation";
  call.args = os::FormatA("fShowMessageBox=%d", showMessageBox);
  call.checkDeviceId = false;
  return RunLocal(
      call,
      [&](std::string&) {
        if (info == nullptr) return RETURN_VALUE{DR300_INTERNAL_ERROR, 0};
        // Zeroing first keeps both strings terminated, because the copies below stop one character
        // short of their fields.
        std::memset(info, 0, sizeof(*info));
        info->dwInfoSize = sizeof(*info);
        std::strncpy(info->szFileName, "DR300_1372.dll", sizeof(info->szFileName) - 1);
        std::wcsncpy(info->szVersion, kLibraryVersion, kDllVersionChars - 1);
        return RETURN_VALUE{0, 0};
      },
      ret);
}

// Opens a connection if the port is listed in the state and the reader answers. `parameter` is
// only logged. Connecting twice to one port gives two ids.
AfterCall DoConnect(const wchar_t* port, LONG* parameter, WORD* id, RETURN_VALUE& ret) {
  std::string portName = port == nullptr ? "" : os::WideToAnsi(port);
  // "COM3:" and "COM3" name the same port; one trailing colon is dropped. A null port becomes an
  // empty name.
  if (!portName.empty() && portName.back() == ':') portName.pop_back();
  CallInfo info;
  info.function = "ConnectDevice";
  info.args = os::FormatA("port=%s, parameter=%d", portName, parameter == nullptr ? 0 : *parameter);
  info.checkDeviceId = false;
  info.needsReader = false;  // an unplugged reader gives a connect failure of its own
  return RunCall(
      info,
      [&](ReaderState& s) {
        BodyResult r;
        // The connection goes into this process's table and not into the reader state, so there is
        // nothing to write.
        r.stateChanged = false;
        const bool known = std::any_of(s.ports.begin(), s.ports.end(), [&](const std::string& p) {
          return os::EqualsNoCase(os::AnsiToWide(p), os::AnsiToWide(portName));
        });
        // The id is taken only after all checks, so a failed connect uses none up and leaves `*id`
        // untouched.
        if (id == nullptr) {
          r.ret = {DR300_INTERNAL_ERROR, 0};
        } else if (!known) {
          r.ret = {kConnectUnknownPort, 0};
        } else if (!ReaderAnswers(s)) {
          r.ret = {kConnectNoAnswer, 0};
        } else {
          *id = AddConnection();
          r.note = os::FormatA("id=%u", *id);
        }
        return r;
      },
      ret);
}

AfterCall DoDisconnect(WORD id, RETURN_VALUE& ret) {
  CallInfo info = DeviceCall("DisconnectDevice", id, nullptr, 0, 0);
  // With the frame's check off, an unknown id reaches RemoveConnection and gets the disconnect
  // error of its own, not the general "not connected" result.
  info.checkDeviceId = false;
  return RunLocal(
      info,
      [&](std::string&) { return RemoveConnection(id) ? RETURN_VALUE{0, 0} : RETURN_VALUE{kDisconnectUnknownId, 0}; },
      ret);
}

AfterCall DoDisconnectAll(RETURN_VALUE& ret) {
  CallInfo info;
  info.function = "DisconnectAllDevices";
  info.checkDeviceId = false;
  return RunLocal(
      info,
      [](std::string&) {
        // Clears the connections of this process only, and succeeds when there are none.
        RemoveAllConnections();
        return RETURN_VALUE{0, 0};
      },
      ret);
}

// Checks a UPCA call against its rule before any state is touched, then lets UpcaBody run it. An
// unknown function name still passes through the frame, with command code 0, and fails in the
// body.
AfterCall DoUpca(const char* function, WORD id, WORD pm, WORD size, const BYTE* data, REPLY* reply,
                 RETURN_VALUE& ret) {
  const UpcaRule* rule = FindUpcaRule(function);
  CallInfo info = DeviceCall(function, id, reply, rule ? rule->cm : 0, pm, os::FormatA("pm=0x%02X, size=%u", pm, size));
  return RunCall(
      info,
      [&](ReaderState& s) {
        BodyResult r;
        r.stateChanged = false;
        // The range tests must precede strchr: it would find 0 as the string's terminator, and it
        // converts to char, so 0x139 would pass as '9'.
        const bool knownPm = rule != nullptr && pm < 0x100 && pm != 0 && std::strchr(rule->parameters, pm) != nullptr;
        if (!knownPm) {
          r.ret = {DR300_UPCA_PARAMETER_ERROR, 0};
        } else if (rule->dataSize == 0 && size != 0) {
          // Unwanted data has an error of its own: UPCAStatus with size 1 ends here, while
          // UPCASetLatchMotion with size 0 gets the parameter error below.
          r.ret = {DR300_UPCA_DATA_EXIST_ERROR, 0};
        } else if (size != rule->dataSize || (size > 0 && data == nullptr)) {
          r.ret = {DR300_UPCA_PARAMETER_ERROR, 0};
        } else {
          // Replaces the whole result, including the cleared change flag, so UpcaBody alone
          // decides whether the state is written.
          r = UpcaBody(*rule, info, pm, data, s);
        }
        return r;
      },
      ret);
}

AfterCall DoInquireCrdParameter(WORD id, CRD_PARAMETER* param, RETURN_VALUE& ret) {
  return RunLocal(
      DeviceCall("InquireCrdParameter", id, nullptr, 0, 0),
      [&](std::string& note) {
        // The frame has already refused an unconnected id, so the lookup fails only if another
        // thread removes the connection in between.
        if (param == nullptr || !GetCrdParameter(id, *param)) return RETURN_VALUE{DR300_INTERNAL_ERROR, 0};
        note = os::FormatA("retry=%u", param->uiMaxCommandRetry);
        return RETURN_VALUE{0, 0};
      },
      ret);
}

// Stores the values unchecked for this connection. They go with it: a new connection starts from
// the defaults again.
AfterCall DoSetCrdParameter(WORD id, CRD_PARAMETER param, RETURN_VALUE& ret) {
  return RunLocal(
      DeviceCall("SetCrdParameter", id, nullptr, 0, 0,
                 os::FormatA("retry=%u, timeout=%u", param.uiMaxCommandRetry, param.uiReplyForCommandExecutionTimeout)),
      [&](std::string&) {
        return SetCrdParameterFor(id, param) ? RETURN_VALUE{0, 0} : RETURN_VALUE{DR300_INTERNAL_ERROR, 0};
      },
      ret);
}

// Simulates a firmware download: the file must exist and not be empty, but its content is not
// read. The version comes from its name and is what UPCARevision reports afterwards.
AfterCall DoDownload(WORD id, const wchar_t* path, REPLY* reply, RETURN_VALUE& ret) {
  const std::wstring machinePath = path == nullptr ? L"" : path;
  CallInfo info = DeviceCall("CRWDownload", id, reply, kCmDownload, kPmDownload,
                             "path=" + os::WideToAnsi(machinePath));
  return RunCall(
      info,
      [&](ReaderState& s) {
        BodyResult r;
        std::filesystem::path file;
        std::error_code ec;
        // `ec` is tested last because file_size reports a failure through it and returns a huge
        // value, not 0.
        if (!os::MapPath(machinePath, file) || !std::filesystem::is_regular_file(file, ec) ||
            std::filesystem::file_size(file, ec) == 0 || ec) {
          r.stateChanged = false;
          r.ret = {DR300_INTERNAL_ERROR, 0};
          r.note = "no firmware file";
          return r;
        }
        // The version is the 8 characters in front of the name's last '.'
        // (the first 8 characters of a name without '.').
        const std::string name = file.filename().string();
        const std::size_t dot = name.rfind('.');
        const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
        // "FW_01234567.bin" has a stem of 11 characters, so the cut starts at 3 and gives
        // "01234567". "V12.bin" gives "V12", and "FIRMWARE01" without a dot gives "FIRMWARE".
        s.firmware = dot == std::string::npos ? stem.substr(0, 8) : stem.substr(stem.size() > 8 ? stem.size() - 8 : 0);
        r.note = "firmware=" + s.firmware;
        FillPositive(reply, info, s);
        return r;
      },
      ret);
}

AfterCall DoMagData(WORD id, MAG_DATA* data, REPLY* reply, RETURN_VALUE& ret) {
  CallInfo info = DeviceCall("GetMagData", id, reply, kCmMagData, kPmMagData);
  return RunCall(
      info,
      [&](ReaderState& s) {
        BodyResult r;
        // Leaves before anything is dropped, so the tracks can still be fetched by a correct call.
        if (data == nullptr) {
          r.stateChanged = false;
          r.ret = {DR300_INTERNAL_ERROR, 0};
          return r;
        }
        std::string lengths;
        for (int i = 0; i < 3; ++i) {
          MAG_TRACK& track = data->track[i];
          const std::string text = s.captured[i].value_or("");
          const std::size_t size = std::min(text.size(), kMagTrackCapacity);
          // Tells a missing track from an empty one: both have length 0, but the missing one has
          // status 1. Bytes of the buffer beyond the length are not cleared.
          track.dwTrackStatus = s.captured[i] ? 0 : 1;
          std::memcpy(track.bTrackData, text.data(), size);
          track.dwTrackLength = static_cast<DWORD>(size);
          // Only the sizes go to the log, for example "79/37/0", never track data.
          lengths += (i ? "/" : "") + std::to_string(size);
        }
        // Fetching hands the captured tracks over: nothing is left to fetch.
        DropCaptured(s);
        r.note = "tracks=" + lengths;
        FillPositive(reply, info, s);
        return r;
      },
      ret);
}

}  // namespace reader_sim
