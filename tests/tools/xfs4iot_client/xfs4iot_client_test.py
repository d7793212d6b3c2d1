#!/usr/bin/env python3
"""An XFS4IoT client that knows only the standard, against the card reader
and text terminal services behind atmhub: finds the publisher by probing
ports, lists the services, reads each one's capabilities, runs a card dip,
a chip exchange, a text write, a password read and a cancelled read, and
checks every message it receives against the standard's layout.

    xfs4iot_client_test.py ws|wss

Uses the programs in $ATM_BUILD_DIR/bin and a fresh device root; stops
everything it started."""

import asyncio
import base64
import json
import os
import ssl
import subprocess
import sys
import tempfile
import time
import traceback

import websockets

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support", "python"))
from atm_programs import Failure, atmctl, atmctl_succeeds, free_port, start, stop_all, wait_until  # noqa: E402
from xfs4iot_layout import COMMAND_VERSIONS, check_message  # noqa: E402

MODE = sys.argv[1] if len(sys.argv) > 1 else "ws"
TRACK2 = "4000000000000002=29121010000000000000"
ATR = "3B6800000073C84013009000"
SELECT = bytes.fromhex("00A4040007A0000000031010")
DIGITS = ["zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine"]

RECEIVED = []  # (source, message) of every message received


def expect(condition, what):
    if not condition:
        raise Failure(what)


async def wait_until_async(what, predicate, seconds=20):
    await asyncio.to_thread(wait_until, what, predicate, seconds)


class Connection:
    """One WebSocket to a service (or the publisher), reading in the background."""

    def __init__(self, uri, ssl_context):
        self.uri = uri
        self.ssl_context = ssl_context
        self.next_id = 1
        self.queue = asyncio.Queue()

    async def open(self, timeout=5):
        self.ws = await asyncio.wait_for(
            websockets.connect(self.uri, ssl=self.ssl_context, max_size=16 * 1024 * 1024), timeout)
        self.reader = asyncio.create_task(self._read())
        return self

    async def _read(self):
        try:
            async for text in self.ws:
                message = json.loads(text)
                RECEIVED.append((self.uri, message))
                await self.queue.put(message)
        except websockets.ConnectionClosed:
            pass

    async def send(self, name, payload=None, timeout=None):
        request_id = self.next_id
        self.next_id += 1
        header = {"type": "command", "name": name, "requestId": request_id,
                  "version": COMMAND_VERSIONS.get(name, "2.0")}
        if timeout:
            header["timeout"] = timeout
        message = {"header": header}
        if payload is not None:
            message["payload"] = payload
        await self.ws.send(json.dumps(message))
        return request_id

    async def until_completion(self, request_id, seconds=30):
        """The messages of `request_id`, up to its completion."""
        mine = []
        while True:
            message = await asyncio.wait_for(self.queue.get(), seconds)
            if message["header"].get("requestId") != request_id:
                continue
            mine.append(message)
            if message["header"]["type"] == "completion":
                return mine

    async def command(self, name, payload=None, timeout=None, seconds=30):
        messages = await self.until_completion(await self.send(name, payload, timeout), seconds)
        return messages[-1], messages

    async def close(self):
        await self.ws.close()
        await self.reader


async def probe_publisher(host, port, scheme, ssl_context):
    """The service URIs of the publisher on `port`, or None when none answers there."""
    try:
        publisher = await Connection(f"{scheme}://{host}:{port}/xfs4iot/v1.0/", ssl_context).open(timeout=2)
    except (OSError, asyncio.TimeoutError, websockets.InvalidHandshake):
        return None
    try:
        completion, _ = await publisher.command("ServicePublisher.GetServices", seconds=5)
        expect(completion["header"]["completionCode"] == "success", f"GetServices: {completion}")
        return [service["serviceURI"] for service in completion["payload"]["services"]]
    finally:
        await publisher.close()


async def discover(port, scheme, ssl_context):
    """Probes the ports around the hub's at once, as a standard client probes its range."""
    ports = list(range(port - 2, port + 3))
    found = await asyncio.gather(*(probe_publisher("127.0.0.1", p, scheme, ssl_context) for p in ports))
    answering = {p: uris for p, uris in zip(ports, found) if uris is not None}
    # Another test's hub may answer on a neighbouring port; ours must be among them.
    expect(port in answering, f"publishers found on {sorted(answering)}, none on {port}")
    return answering[port]


async def wait_for_status(connection, what, group, item, value, seconds=20):
    """Asks Common.Status until payload[group][item] is `value`."""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        status, _ = await connection.command("Common.Status")
        if status.get("payload", {}).get(group, {}).get(item) == value:
            return
        await asyncio.sleep(0.1)
    raise Failure(f"timed out waiting for {what}")


def decode(data):
    return base64.b64decode(data)


async def card_session(reader):
    # Dip: the read waits for the card, which goes in and out at once.
    request_id = await reader.send("CardReader.ReadRawData", {"track1": True, "track2": True, "track3": True},
                                   timeout=20000)
    # The service asks for the card before the customer dips it.
    before = []
    while not any(m["header"]["name"] == "CardReader.InsertCardEvent" for m in before):
        message = await asyncio.wait_for(reader.queue.get(), 10)
        if message["header"].get("requestId") == request_id:
            before.append(message)
        expect(message["header"]["type"] != "completion", f"the read ended before the dip: {message}")
    expect(before[0]["header"]["type"] == "acknowledge" and "status" not in before[0]["header"],
           f"read acknowledged: {before[0]}")
    await asyncio.to_thread(atmctl, "reader", "dip", "--card", "chip_and_mag")
    messages = before + await reader.until_completion(request_id)
    completion = messages[-1]
    expect(completion["header"]["completionCode"] == "success", f"dip read: {completion}")
    expect(decode(completion["payload"]["track2"]["data"]).decode() == TRACK2, f"track 2: {completion}")

    # Chip: the card stays in; activate, exchange one command, power off.
    await asyncio.to_thread(atmctl, "reader", "insert", "--card", "chip_and_mag")
    await wait_for_status(reader, "the card inside", "cardReader", "media", "present")
    completion, _ = await reader.command("CardReader.ReadRawData", {"chip": True}, timeout=10000)
    expect(completion["header"]["completionCode"] == "success", f"chip read: {completion}")
    expect(decode(completion["payload"]["chip"][0]["data"]).hex().upper() == ATR, f"ATR: {completion}")
    completion, _ = await reader.command("CardReader.ChipIO", {"chipProtocol": "chipT0",
                                                               "chipData": base64.b64encode(SELECT).decode()})
    expect(completion["header"]["completionCode"] == "success", f"chip exchange: {completion}")
    expect(decode(completion["payload"]["chipData"]).hex().upper().endswith("9000"), f"chip answer: {completion}")
    completion, _ = await reader.command("CardReader.ChipPower", {"chipPower": "off"})
    expect(completion["header"]["completionCode"] == "success", f"chip power off: {completion}")
    await asyncio.to_thread(atmctl, "reader", "withdraw")


def terminal_state(key):
    for line in atmctl("terminal", "state").splitlines():
        if line.startswith(key + "="):
            return line.split("=", 1)[1]
    return None


async def terminal_session(terminal):
    completion, _ = await terminal.command("TextTerminal.ClearScreen")
    expect(completion["header"]["completionCode"] == "success", f"clear: {completion}")
    completion, _ = await terminal.command("TextTerminal.Write", {"mode": "absolute", "posX": 0, "posY": 0,
                                                                   "text": "ENTER PIN"})
    expect(completion["header"]["completionCode"] == "success", f"write: {completion}")
    expect("ENTER PIN" in atmctl("terminal", "screen"), "the simulator shows the text written")

    read = {"numOfChars": 4, "mode": "absolute", "posX": 0, "posY": 1, "echoMode": "password", "visible": True,
            "activeKeys": DIGITS, "activeCommandKeys": {"enter": {"terminate": True}}}
    request_id = await terminal.send("TextTerminal.Read", read, timeout=30000)
    await wait_until_async("the read to start", lambda: terminal_state("reading") == "1")
    await asyncio.to_thread(atmctl, "terminal", "type", "1234")
    await wait_until_async("four stars", lambda: "****" in atmctl("terminal", "screen"))
    await asyncio.to_thread(atmctl, "terminal", "key", "enter")
    messages = await terminal.until_completion(request_id)
    completion = messages[-1]
    expect(completion["header"]["completionCode"] == "success", f"password read: {completion}")
    expect(completion["payload"].get("input") == "1234", f"password read input: {completion}")
    keys = [m["payload"] for m in messages if m["header"]["name"] == "TextTerminal.KeyEvent"]
    expect(len(keys) >= 4, f"key events of the read: {keys}")

    # A read that waits is cancelled by request id.
    request_id = await terminal.send("TextTerminal.Read", dict(read, echoMode="text"), timeout=30000)
    await wait_until_async("the second read to start", lambda: terminal_state("reading") == "1")
    cancel, _ = await terminal.command("Common.Cancel", {"requestIds": [request_id]})
    expect(cancel["header"]["completionCode"] == "success", f"cancel: {cancel}")
    messages = await terminal.until_completion(request_id)
    expect(messages[-1]["header"]["completionCode"] == "canceled", f"cancelled read: {messages[-1]}")


async def session(port, scheme, ssl_context):
    # The services register with the hub as they come up.
    uris = []
    for _ in range(100):
        uris = await discover(port, scheme, ssl_context)
        if len(uris) == 2:
            break
        await asyncio.sleep(0.2)
    base = f"{scheme}://127.0.0.1:{port}/xfs4iot/v1.0/"
    expect(sorted(uris) == [base + "CardReader1/", base + "TextTerminal1/"], f"service URIs: {uris}")

    connections = {}
    for uri in uris:
        connection = await Connection(uri, ssl_context).open()
        completion, _ = await connection.command("Common.Capabilities")
        expect(completion["header"]["completionCode"] == "success", f"capabilities of {uri}: {completion}")
        interfaces = completion.get("payload", {}).get("interfaces", [])
        names = {interface.get("name") for interface in interfaces if isinstance(interface, dict)}
        expect("Common" in names, f"interfaces of {uri}: {names}")
        connections[uri.rstrip("/").rsplit("/", 1)[1]] = connection
    reader, terminal = connections["CardReader1"], connections["TextTerminal1"]

    for name, connection in connections.items():
        await wait_for_status(connection, f"{name} online", "common", "device", "online")

    await card_session(reader)
    await terminal_session(terminal)
    for connection in connections.values():
        await connection.close()


def make_certificate(folder):
    certificate, key = os.path.join(folder, "hub.pem"), os.path.join(folder, "hub.key")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                    "-keyout", key, "-out", certificate, "-days", "1", "-subj", "/CN=atmhub test",
                    "-addext", "subjectAltName=IP:127.0.0.1"], check=True, capture_output=True)
    return certificate, key


def main():
    root = tempfile.mkdtemp(prefix="atm-xfs4iot-")
    os.environ["ATM_ROOT"] = root
    problems = []
    try:
        atmctl("root", "init")
        ssl_context = None
        scheme = "ws"
        if MODE == "wss":
            certificate, key = make_certificate(root)
            atmctl("reg", "set", "HKLM\\SOFTWARE\\ATM\\XFS4IoT", "TlsCertificate", "string:" + certificate)
            atmctl("reg", "set", "HKLM\\SOFTWARE\\ATM\\XFS4IoT", "TlsPrivateKey", "string:" + key)
            ssl_context = ssl.create_default_context(cafile=certificate)
            scheme = "wss"
        start("vexbox", "--headless")
        wait_until("the terminal simulator", lambda: atmctl_succeeds("terminal", "state"))
        start("mypinpad")
        wait_until("the PIN pad window", lambda: "PIN pad window: running" in atmctl("status"))
        port = free_port()
        hub = start("atmhub", "--port", str(port))
        line = hub.stdout.readline()
        expect(f"{scheme}://127.0.0.1:{port}/xfs4iot/v1.0/" in line, f"atmhub says: {line!r}")
        start("VELDRIXCE", "SERVICE:CardReader1")
        start("QL_DOD4OR", "SERVICE:TextTerminal1")
        asyncio.run(session(port, scheme, ssl_context))
        for source, message in RECEIVED:
            for problem in check_message(message):
                problems.append(f"{problem}\n    in {json.dumps(message)}\n    from {source}")
    except Failure as failure:
        problems.append(f"session failed: {failure}")
    except Exception:  # a message of another shape than expected, a lost connection
        problems.append("session failed:\n" + traceback.format_exc())
    finally:
        problems.extend(stop_all())
        subprocess.run(["rm", "-rf", root])
    print(f"{len(RECEIVED)} messages received over {MODE}://")
    if problems:
        print("\n".join(problems))
        return 1
    print("every message follows the layout")
    return 0


if __name__ == "__main__":
    sys.exit(main())
