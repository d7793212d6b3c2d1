"""The XFS4IoT message layout a standard client expects: the envelope, the
message versions, and the enumeration values it decodes. check_message()
returns the problems of one received message."""

import re

TYPES = {"acknowledge", "event", "completion", "unsolicited"}
ACK_STATUS = {"invalidMessage", "invalidRequestID", "tooManyRequests"}
COMPLETION_CODES = {
    "success", "commandErrorCode", "canceled", "deviceNotReady", "hardwareError", "internalError",
    "invalidCommand", "invalidRequestID", "timeOut", "unsupportedCommand", "invalidData", "userError",
    "unsupportedData", "fraudAttempt", "sequenceError", "authorisationRequired", "noCommandNonce",
    "invalidToken", "invalidTokenNonce", "invalidTokenHMAC", "invalidTokenFormat", "invalidTokenKeyNoValue",
    "notEnoughSpace",
}

# Versions of the commands that are not 2.0: a client sends each at its own.
COMMAND_VERSIONS = {"CardReader.ChipIO": "3.0", "Lights.SetLight": "3.0"}

# Versions of the completions and events that are not 2.0.
VERSIONS = {
    ("completion", "Common.Status"): "3.0",
    ("completion", "Common.Capabilities"): "3.0",
    ("unsolicited", "Common.StatusChangedEvent"): "3.0",
    ("event", "Common.StatusChangedEvent"): "3.0",
    ("completion", "CardReader.ReadRawData"): "3.0",
    ("completion", "CardReader.ChipIO"): "3.0",
    ("completion", "CardReader.ChipPower"): "3.0",
    ("completion", "Lights.SetLight"): "2.0",
}

DEVICE = {"online", "offline", "powerOff", "noDevice", "hardwareError", "userError", "deviceBusy",
          "fraudAttempt", "potentialFraud", "starting"}
MEDIA = {"unknown", "present", "notPresent", "jammed", "entering", "latched"}
SECURITY = {"notReady", "open"}
CHIP_POWER = {"unknown", "online", "busy", "poweredOff", "noDevice", "hardwareError", "noCard"}
CHIP_MODULE = {"ok", "inoperable", "unknown"}
ON_OFF = {"on", "off"}
READER_TYPE = {"motor", "swipe", "dip", "latchedDip", "contactless", "intelligentContactless", "permanent"}
TRACK_STATUS = {"dataMissing", "dataInvalid", "dataTooLong", "dataTooShort", "dataSourceNotSupported",
                "dataSourceMissing"}
INTERFACES = {"Common", "CardReader", "TextTerminal", "Lights"}
COMMAND_KEYS = re.compile(r"^(enter|cancel|clear|backspace|help|doubleZero|tripleZero|arrow(Up|Down|Left|Right)"
                          r"|fdk(0[1-9]|[12][0-9]|3[0-2])|oem.*)$")
DIGIT_KEYS = {"zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine"}
ERROR_CODES = {
    "CardReader.ReadRawData": {"mediaJam", "shutterFail", "noMedia", "invalidMedia", "cardTooShort",
                               "cardTooLong", "securityFail", "cardCollision"},
    "CardReader.ChipIO": {"mediaJam", "noMedia", "invalidMedia", "invalidData", "protocolNotSupported",
                          "atrNotObtained", "cardCollision"},
    "CardReader.ChipPower": {"chipPowerNotSupported", "mediaJam", "noMedia", "invalidMedia", "invalidData",
                             "atrNotObtained"},
    "TextTerminal.Read": {"keyInvalid", "keyNotSupported", "noActiveKeys"},
    "TextTerminal.Write": {"characterSetsData"},
    "Common.Cancel": {"noMatchingRequestIDs"},
}
KNOWN_NAMES = {
    "Common.Status", "Common.Capabilities", "Common.Cancel", "Common.StatusChangedEvent",
    "CardReader.ReadRawData", "CardReader.ChipIO", "CardReader.ChipPower", "CardReader.Reset",
    "CardReader.WriteRawData", "CardReader.Move", "CardReader.SetKey", "CardReader.ResetCount",
    "CardReader.InsertCardEvent", "CardReader.MediaInsertedEvent", "CardReader.InvalidMediaEvent",
    "CardReader.TrackDetectedEvent", "CardReader.MediaRemovedEvent", "CardReader.MediaDetectedEvent",
    "CardReader.CardActionEvent",
    "TextTerminal.Write", "TextTerminal.Read", "TextTerminal.KeyEvent", "TextTerminal.ClearScreen",
    "TextTerminal.Beep", "TextTerminal.SetResolution", "TextTerminal.GetKeyDetail", "TextTerminal.Reset",
    "Lights.SetLight",
    "ServicePublisher.GetServices", "ServicePublisher.ServiceDetailEvent",
}


def _nulls_or_empty(value, path, problems):
    if value is None:
        problems.append(f"{path} is null (members with no value are left out)")
    elif isinstance(value, dict):
        for key, item in value.items():
            _nulls_or_empty(item, f"{path}.{key}", problems)
    elif isinstance(value, list):
        for i, item in enumerate(value):
            _nulls_or_empty(item, f"{path}[{i}]", problems)


def _enum(problems, where, value, allowed):
    if value is not None and value not in allowed:
        problems.append(f"{where} has the value {value!r}, not one of the standard's")


def _check_status(payload, problems):
    common = payload.get("common", {})
    _enum(problems, "common.device", common.get("device"), DEVICE)
    reader = payload.get("cardReader", {})
    _enum(problems, "cardReader.media", reader.get("media"), MEDIA)
    _enum(problems, "cardReader.security", reader.get("security"), SECURITY)
    _enum(problems, "cardReader.chipPower", reader.get("chipPower"), CHIP_POWER)
    _enum(problems, "cardReader.chipModule", reader.get("chipModule"), CHIP_MODULE)
    terminal = payload.get("textTerminal", {})
    _enum(problems, "textTerminal.keyboard", terminal.get("keyboard"), ON_OFF)
    _enum(problems, "textTerminal.keyLock", terminal.get("keyLock"), ON_OFF)


def _check_capabilities(payload, problems):
    interfaces = payload.get("interfaces")
    if not isinstance(interfaces, list) or not interfaces:
        problems.append("Common.Capabilities has no interfaces list")
        return
    for interface in interfaces:
        _enum(problems, "interfaces[].name", interface.get("name"), INTERFACES)
        for kind in ("commands", "events"):
            for name, detail in interface.get(kind, {}).items():
                if name not in KNOWN_NAMES:
                    problems.append(f"interfaces[].{kind} names the unknown message {name}")
                versions = detail.get("versions") if isinstance(detail, dict) else None
                if not versions or not all(re.fullmatch(r"\d+\.\d+", v) for v in versions):
                    problems.append(f"interfaces[].{kind}.{name} has no list of versions")
    _enum(problems, "cardReader.type", payload.get("cardReader", {}).get("type"), READER_TYPE)


def _check_payload(kind, name, payload, problems):
    if kind == "completion" and name == "Common.Status" or name == "Common.StatusChangedEvent":
        _check_status(payload, problems)
    if kind == "completion" and name == "Common.Capabilities":
        _check_capabilities(payload, problems)
    if kind == "completion" and name == "CardReader.ReadRawData":
        for track, value in payload.items():
            if track == "chip":
                for atr in value:
                    _enum(problems, "chip[].status", atr.get("status"), TRACK_STATUS)
            elif isinstance(value, dict):
                _enum(problems, f"{track}.status", value.get("status"), TRACK_STATUS)
    if name == "TextTerminal.KeyEvent":
        key, command_key = payload.get("key"), payload.get("commandKey")
        if (key is None) == (command_key is None):
            problems.append("TextTerminal.KeyEvent carries neither or both of key and commandKey")
        if key is not None and key not in DIGIT_KEYS and len(key) != 1:
            problems.append(f"TextTerminal.KeyEvent key {key!r} is not a standard key")
        if command_key is not None and not COMMAND_KEYS.match(command_key):
            problems.append(f"TextTerminal.KeyEvent commandKey {command_key!r} is not a standard key")
    if kind == "completion" and name == "TextTerminal.GetKeyDetail":
        if not isinstance(payload.get("commandKeys", {}), dict):
            problems.append("TextTerminal.GetKeyDetail commandKeys is not an object")


def check_message(message):
    """The problems of one message the client received (empty: follows the layout)."""
    problems = []
    if not isinstance(message, dict) or set(message) - {"header", "payload"} or "header" not in message:
        return [f"not an object of header and payload: {message!r}"]
    header = message["header"]
    kind, name = header.get("type"), header.get("name")
    if kind not in TYPES:
        problems.append(f"header.type {kind!r}")
    if not isinstance(name, str) or name not in KNOWN_NAMES:
        problems.append(f"header.name {name!r} is not a message the client knows")
    version = header.get("version")
    if not isinstance(version, str) or not re.fullmatch(r"\d+\.\d+", version):
        problems.append(f"header.version {version!r}")
    elif kind in ("completion", "event", "unsolicited") and not str(name).startswith("ServicePublisher."):
        expected = VERSIONS.get((kind, name), "2.0")
        if version != expected:
            problems.append(f"{name} {kind} has version {version}, the current one is {expected}")
    request_id = header.get("requestId")
    if kind == "unsolicited":
        if "requestId" in header:
            problems.append("an unsolicited event carries a requestId")
    elif not isinstance(request_id, int) or isinstance(request_id, bool) or not 1 <= request_id <= 2**31 - 1:
        problems.append(f"header.requestId {request_id!r}")
    if "status" in header and (kind != "acknowledge" or header["status"] not in ACK_STATUS):
        problems.append(f"header.status {header['status']!r} on a {kind}")
    if kind == "completion":
        if header.get("completionCode") not in COMPLETION_CODES:
            problems.append(f"completionCode {header.get('completionCode')!r}")
        if "errorDescription" in header and not isinstance(header["errorDescription"], str):
            problems.append("errorDescription is not a text")
    elif "completionCode" in header or "errorDescription" in header:
        problems.append(f"a {kind} carries a completion code")
    _nulls_or_empty(header, "header", problems)

    if "payload" in message:
        payload = message["payload"]
        if kind == "acknowledge":
            problems.append("an acknowledge carries a payload member")
        if not isinstance(payload, dict) or not payload:
            problems.append(f"payload {payload!r} (a message with nothing to carry has no payload member)")
            return problems
        _nulls_or_empty(payload, "payload", problems)
        if kind == "completion" and header.get("completionCode") != "success":
            if header.get("completionCode") != "commandErrorCode" or set(payload) != {"errorCode"}:
                problems.append(f"the error completion carries {sorted(payload)}, only errorCode with commandErrorCode")
            else:
                _enum(problems, f"{name} errorCode", payload["errorCode"], ERROR_CODES.get(name, set()))
        else:
            _check_payload(kind, name, payload, problems)
    return problems
