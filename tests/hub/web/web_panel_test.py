#!/usr/bin/env python3
"""The browser panel in a real browser: Chromium, headless, driven through
chromedriver. Starts the simulators, both services and atmhub on a fresh
device root, opens the panel and plays what a person would do:

  write    TextTerminal.Write sent from the console shows on the terminal;
  dip      a ReadRawData sent from the console waits, "Dip" with the
           chip-and-magnetic card completes it, the log shows the tracks;
  password a password read started from the console, digits clicked on the
           keyboard: stars and the cursor on the terminal, stars for the
           digits in the console and the log;
  restart  atmhub restarted under the open page: the page links its services
           again by itself and the console sends to them;
  relink   the text terminal service killed and started again under its
           name (its socket file never goes away): the page links the new
           service by itself and the console sends to it;
  machine  the reader's cable, a fault, a card in the slot, a card file of the
           test's own dropped on the page and read from the console (and files
           that are not cards refused), the function keys, the safe door, a
           whole password reset on the reset utility's screens, keys typed on
           the physical keyboard, the operator switch, a command cancelled
           from the console, the PIN pad window;
  layout   at 1024 and 1920 pixels wide: nothing sideways out of the page,
           the traces wide enough for a whole line, the status poll's lines
           hidden by their switch, the log's times as the traces' times, the
           fault form's lists and its note on faults the service absorbs.

Saves a screenshot of each final state in $ATM_BUILD_DIR/web_panel/.
    web_panel_test.py [SCENARIO...]"""

import base64
import json
import os
import shutil
import signal
import sys
import tempfile
import traceback

from selenium import webdriver
from selenium.common.exceptions import StaleElementReferenceException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import Select

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support", "python"))
import atm_programs as programs  # noqa: E402
from atm_programs import Failure, atmctl, free_port, start, stop_all  # noqa: E402

SHOTS = os.path.join(os.environ["ATM_BUILD_DIR"], "web_panel")
TRACK2 = "4000000000000002=29121010000000000000"
# The track 2 of the card file the test drops: no delivered card has it.
DROPPED_TRACK2 = "6011000990139424=31052010000012345678"
# The board codes of F1 to F8, as the reset utility reads them.
FUNCTION_KEY_CODES = {"F1": 16, "F2": 27, "F3": 17, "F4": 26, "F5": 18, "F6": 25, "F7": 19, "F8": 24}


def wait_until(what, predicate, seconds=20):
    """Waits as atm_programs does, reading the page: an element the page
    replaced while it was read is read again."""
    def settled():
        try:
            return predicate()
        except StaleElementReferenceException:
            return False
    programs.wait_until(what, settled, seconds)


def stop_programs_of_root(root):
    """Stops what the page started in `root` (the reset utility, the PIN pad
    window): atmhub starts them detached, so stop_all does not know them."""
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/environ", "rb") as environ:
                if f"ATM_ROOT={root}".encode() in environ.read().split(b"\0"):
                    os.kill(int(entry), signal.SIGTERM)
        except OSError:
            pass


def start_browser(profile):
    options = webdriver.ChromeOptions()
    options.binary_location = shutil.which("chromium") or "/usr/bin/chromium"
    for argument in ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update", "--disable-sync",
                     f"--user-data-dir={profile}", "--window-size=1280,800"]:
        options.add_argument(argument)
    service = Service(executable_path=shutil.which("chromedriver") or "/usr/bin/chromedriver")
    browser = webdriver.Chrome(service=service, options=options)
    # The page is checked at the size it is made for: 1280x800 of page.
    browser.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                            {"width": 1280, "height": 800, "deviceScaleFactor": 1, "mobile": False})
    return browser


class Page:
    def __init__(self, browser):
        self.browser = browser

    def by_id(self, element_id):
        return self.browser.find_element(By.ID, element_id)

    def text(self, element_id):
        return self.by_id(element_id).text

    def send_command(self, service, command, payload):
        """Chooses service and command in the console, puts in the payload and sends it."""
        Select(self.by_id("console-service")).select_by_value(service)
        wait_until(f"{command} offered for {service}", lambda: command in [
            o.get_attribute("value") for o in Select(self.by_id("console-command")).options])
        Select(self.by_id("console-command")).select_by_value(command)
        editor = self.by_id("console-payload")
        editor.clear()
        editor.send_keys(payload)
        self.by_id("console-send").click()
        wait_until(f"the acknowledgement of {command}", lambda: "← acknowledge" in self.text("console-output"))
        if "invalid" in self.text("console-output"):
            raise Failure(f"{command} refused: {self.text('console-output')}")

    def screen_row(self, row):
        return self.text("screen").split("\n")[row].rstrip()

    def drop_files(self, element_id, paths):
        """Drops files on an element as a file manager does: a drop event
        whose DataTransfer holds them."""
        files = {}
        for path in paths:
            with open(path, encoding="utf-8") as file:
                files[os.path.basename(path)] = file.read()
        self.browser.execute_script("""
            const transfer = new DataTransfer();
            for (const [name, text] of Object.entries(arguments[1])) {
              transfer.items.add(new File([text], name, {type: 'application/json'}));
            }
            arguments[0].dispatchEvent(new DragEvent('drop', {dataTransfer: transfer, bubbles: true, cancelable: true}));
        """, self.by_id(element_id), files)

    def click_key(self, label):
        self.browser.find_element(By.CSS_SELECTOR, f'#keypad button[aria-label="{label}"]').click()

    def shot(self, name):
        os.makedirs(SHOTS, exist_ok=True)
        self.browser.save_screenshot(os.path.join(SHOTS, f"{name}.png"))


def scenario_write(page):
    page.send_command("TextTerminal1", "TextTerminal.Write",
                      '{"mode":"absolute","posX":2,"posY":3,"text":"HELLO FROM THE PANEL"}')
    wait_until("the completion", lambda: "completion TextTerminal.Write success" in page.text("console-output"))
    wait_until("the text on the page's terminal", lambda: "HELLO FROM THE PANEL" in page.text("screen"))
    row = page.text("screen").split("\n")[3]
    if not row.startswith("  HELLO FROM THE PANEL"):
        raise Failure(f"the text is not at column 2 of row 3: {row!r}")
    page.shot("write")


def scenario_dip(page):
    page.send_command("CardReader1", "CardReader.ReadRawData", '{"track1":true,"track2":true,"track3":true}')
    wait_until("the reader to wait for a card",
               lambda: "CardReader.InsertCardEvent" in page.text("console-output"))
    if "completion" in page.text("console-output"):
        raise Failure(f"the read completed before the dip: {page.text('console-output')}")
    Select(page.by_id("card-choice")).select_by_value("chip_and_mag")
    page.by_id("card-dip").click()
    encoded = base64.b64encode(TRACK2.encode()).decode()
    wait_until("the completion with the tracks in the log", lambda: any(
        "CardReader.ReadRawData completion success" in item.text and encoded in item.text
        for item in page.browser.find_elements(By.CSS_SELECTOR, "#log li")), seconds=30)
    # Newest first: the completion stands above the events that led to it.
    entries = [item.text for item in page.browser.find_elements(By.CSS_SELECTOR, "#log li")]
    completion = next(i for i, text in enumerate(entries) if "CardReader.ReadRawData completion" in text)
    inserted = next((i for i, text in enumerate(entries) if "CardReader.MediaInsertedEvent" in text), None)
    if inserted is None or inserted < completion:
        raise Failure(f"the log is not newest first: {entries[:6]}")
    page.shot("dip")


def scenario_password(page):
    page.send_command("TextTerminal1", "TextTerminal.Read",
                      '{"numOfChars":4,"mode":"absolute","posX":0,"posY":1,"echoMode":"password","visible":true,'
                      '"activeKeys":["zero","one","two","three","four","five","six","seven","eight","nine"],'
                      '"activeCommandKeys":{"enter":{"terminate":true}}}')
    wait_until("the read to start", lambda: "reading" in page.text("screen-info")
               and "not reading" not in page.text("screen-info"))
    # The service draws the cursor, '_', after the field's last character
    # while the field has room; the page shows it where it was drawn.
    wait_until("the cursor at the field's start", lambda: page.screen_row(1) == "_")
    for count, digit in enumerate("1234", start=1):
        page.click_key(digit)
        # One press at a time, as a person would: the next once the
        # terminal shows this one.
        shown = "*" * count + ("_" if count < 4 else "")
        wait_until(f"{shown} on the terminal", lambda: page.screen_row(1) == shown)
    row = page.text("screen").split("\n")[1]
    if any(d in row for d in "1234"):
        raise Failure(f"the terminal shows digits of the PIN: {row!r}")
    page.click_key("Enter")
    wait_until("the completion with the digits starred",
               lambda: "completion TextTerminal.Read success" in page.text("console-output")
               and '"input":"****"' in page.text("console-output"))
    for shown, where in [(page.text("console-output"), "console"), (page.text("log"), "log")]:
        if '"input":"1234"' in shown or '"key":"one"' in shown:
            raise Failure(f"the {where} shows the PIN: {shown!r}")
    page.shot("password")


def scenario_restart(page):
    """atmhub stops and starts again under the open page: the panel link
    comes back, and so do the service links, without a reload."""
    page.hub.terminate()
    page.hub.wait(timeout=15)
    wait_until("the page to see atmhub gone", lambda: page.text("link-state") == "no connection to atmhub")
    page.hub = start("atmhub", "--port", str(page.port))
    wait_until("the panel link back", lambda: page.text("link-state") == "live", 30)
    page.send_command("TextTerminal1", "Common.Status", "")
    wait_until("the console's command answered", lambda: "completion Common.Status success"
               in page.text("console-output"), 30)


def service_cell(page, service, column):
    """A cell of the services table ("" when the service has no row)."""
    rows = page.browser.find_elements(By.CSS_SELECTOR, f'#services tr[data-service="{service}"]')
    return rows[0].find_elements(By.TAG_NAME, "td")[column].text if rows else ""


def scenario_relink(page):
    """The text terminal service dies and starts again under the same name.
    Its socket file stays behind the whole time, so the endpoints the page
    is told of never change: the page learns of the new service from the
    publisher and links it without a reload."""
    programs.PROCESSES.remove(("QL_DOD4OR", page.terminal_service))
    page.terminal_service.kill()
    page.terminal_service.wait(timeout=15)
    wait_until("the page to see the link closed", lambda: service_cell(page, "TextTerminal1", 4) != "connected")
    page.terminal_service = start("QL_DOD4OR", "SERVICE:TextTerminal1")
    wait_until("the new service linked", lambda: service_cell(page, "TextTerminal1", 4) == "connected", 30)
    page.send_command("TextTerminal1", "Common.Status", "")
    wait_until("the console's command answered", lambda: "completion Common.Status success"
               in page.text("console-output"), 30)


def scenario_machine(page):
    """The rest of the machine from the page: cable, faults, the card in the
    slot, the safe door, a whole password reset and the PIN pad window."""
    page.by_id("reader-plugged").click()
    wait_until("the page to show the reader unplugged", lambda: page.text("slot-text") == "reader unplugged")
    wait_until("the service's status event on the page", lambda: service_cell(page, "CardReader1", 1) != "online", 30)
    page.by_id("reader-plugged").click()
    wait_until("the service online again", lambda: service_cell(page, "CardReader1", 1) == "online", 30)

    page.browser.find_element(By.CSS_SELECTOR, "#fault-box summary").click()
    Select(page.by_id("fault-function")).select_by_value("GetMagData")
    Select(page.by_id("fault-kind")).select_by_value("negative")
    page.by_id("fault-times").clear()
    page.by_id("fault-times").send_keys("2")
    page.by_id("fault-add").click()
    wait_until("the fault listed", lambda: "GetMagData: result 9 reply 2 status 23 ×2" in page.text("fault-list"))
    if "GetMagData" not in atmctl("reader", "status"):
        raise Failure("the fault did not reach the reader")
    page.by_id("fault-clear").click()
    wait_until("no fault listed", lambda: page.text("fault-list") == "no faults pending")

    Select(page.by_id("card-choice")).select_by_value("mag_only")
    page.by_id("card-insert").click()
    wait_until("the card in the slot", lambda: page.by_id("slot-card").is_displayed()
               and page.text("slot-card") == "CARD")
    page.by_id("card-withdraw").click()
    wait_until("the slot empty", lambda: not page.by_id("slot-card").is_displayed())

    # Card files of the test's own: the card is offered once dropped and reads
    # back from the console; what is not a card is refused with its reason,
    # whether dropped or chosen with the drop area's file chooser.
    folder = tempfile.mkdtemp(prefix="cards-", dir=os.environ["ATM_ROOT"])
    files = {"own_card.json": json.dumps({"description": "dropped by the browser test", "track2": DROPPED_TRACK2}),
             "broken.json": '{"track2": "6011',
             "long_track.json": json.dumps({"track2": "6" * 129})}
    for name, text in files.items():
        with open(os.path.join(folder, name), "w", encoding="utf-8") as file:
            file.write(text)
    page.drop_files("card-drop", [os.path.join(folder, name) for name in ["own_card.json", "broken.json"]])
    wait_until("the dropped files checked", lambda: "own_card.json: added" in page.text("card-drop-note")
               and "broken.json: not a card: not JSON: parse error" in page.text("card-drop-note"))
    page.by_id("card-file").send_keys(os.path.join(folder, "long_track.json"))
    wait_until("the chosen file refused", lambda: "long_track.json: not a card: track 2 has more than 128 characters"
               in page.text("card-drop-note"))
    choice = Select(page.by_id("card-choice"))
    offered = [option.get_attribute("value") for option in choice.options]
    if "dropped:own_card.json" not in offered or any("broken" in o or "long_track" in o for o in offered):
        raise Failure(f"the chooser offers {offered}")
    if choice.first_selected_option.get_attribute("value") != "dropped:own_card.json":
        raise Failure("the dropped card is not the one chosen")
    page.by_id("card-insert").click()
    wait_until("the dropped card in the slot", lambda: page.text("slot-card") == "CARD")
    # A dip reader reads the stripe as the card comes out: the read completes
    # once the card is withdrawn.
    page.send_command("CardReader1", "CardReader.ReadRawData", '{"track2":true}')
    wait_until("the read to see the card", lambda: "CardReader.MediaInsertedEvent" in page.text("console-output"))
    page.by_id("card-withdraw").click()
    encoded = base64.b64encode(DROPPED_TRACK2.encode()).decode()
    wait_until("the dropped card's track 2 in the completion", lambda: "completion CardReader.ReadRawData success"
               in page.text("console-output") and encoded in page.text("console-output"), 30)

    # The keys beside the screen queue their board codes, in the order clicked.
    for key in FUNCTION_KEY_CODES:
        page.browser.find_element(By.CSS_SELECTOR, f'.fdk-column button[data-key="{key}"]').click()
    pending = " ".join(str(code) for code in FUNCTION_KEY_CODES.values())
    wait_until("the eight codes pending", lambda: f"pending function keys: {pending}\n" in atmctl("board", "status"))

    atmctl("nvram", "write", "3", "384", "text:ZKZKZK")
    page.by_id("door-open").click()
    wait_until("the door open", lambda: "safe door: open" in atmctl("board", "status"))
    page.by_id("korrin-start").click()
    for answer in ["RESET", "YES"]:
        button = f'#korrin-buttons button[data-input="{answer}"]'
        wait_until(f"the button {answer}", lambda: page.browser.find_elements(By.CSS_SELECTOR, button), 30)
        page.browser.find_element(By.CSS_SELECTOR, button).click()
    wait_until("the reboot request", lambda: "last reboot request" in page.text("korrin-reboot"), 30)
    # The screens are written for 40 columns: the box shows each line whole.
    fit = page.browser.execute_script("""
        const box = document.getElementById('korrin-screen');
        const lines = box.textContent.split('\\n');
        return {longest: Math.max(...lines.map((l) => l.length)), overflow: box.scrollWidth - box.clientWidth};""")
    if fit["longest"] > 40 or fit["overflow"] > 0:
        raise Failure(f"the reset utility's screen does not fit its 40 columns: {fit}")
    if "ZKZKZK" in atmctl("nvram", "read", "3", "384", "10"):
        raise Failure("the reset did not write the master password")

    # The physical keyboard drives the terminal while its screen has the focus.
    page.send_command("TextTerminal1", "TextTerminal.Read",
                      '{"numOfChars":2,"mode":"absolute","posX":0,"posY":5,"echoMode":"text","visible":true,'
                      '"activeKeys":["zero","one","two","three","four","five","six","seven","eight","nine"],'
                      '"activeCommandKeys":{"enter":{"terminate":true}}}')
    wait_until("the text read to start", lambda: "not reading" not in page.text("screen-info"))
    page.by_id("screen").click()
    for key in ["4", "2"]:
        page.by_id("screen").send_keys(key)
        wait_until(f"{key} on the terminal", lambda: key in page.text("screen").split("\n")[5])
    page.by_id("screen").send_keys(Keys.ENTER)
    wait_until("the typed input in the completion", lambda: '"input":"42"' in page.text("console-output"))

    # The operator switch turns the simulator to supervisor mode and back; the
    # service's trace on the page shows it got each turn.
    page.browser.find_element(By.CSS_SELECTOR, '[data-trace="QL_DOD4OR.log"]').click()
    for position, trace in [("supervisor", "Supervisor Mode Key Pressed"), ("inservice", "In Service Mode Key Pressed")]:
        page.by_id("operator-switch").click()
        wait_until(f"the simulator in {position} mode", lambda: f"operator={position}\n" in atmctl("terminal", "state"))
        wait_until(f"the service's trace \"{trace}\" on the page", lambda: trace in page.text("trace-text"), 30)

    # A running command cancelled from the console.
    page.send_command("CardReader1", "CardReader.ReadRawData", '{"track2":true}')
    wait_until("the read to wait", lambda: "CardReader.InsertCardEvent" in page.text("console-output"))
    page.by_id("console-cancel").click()
    wait_until("the read cancelled", lambda: "completion CardReader.ReadRawData canceled" in page.text("console-output"))

    page.by_id("pinpad-start").click()
    wait_until("the PIN pad window present", lambda: page.text("pinpad-state") == "present")
    page.by_id("pinpad-stop").click()
    wait_until("the PIN pad window gone", lambda: page.text("pinpad-state") == "absent")
    page.shot("machine")


def set_width(page, width, height=800):
    page.browser.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                                 {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": False})


def scenario_layout(page):
    """The page at the narrowest and the widest screen it is made for."""
    # What must be reachable: a control or a box that sticks out at the right
    # is cut off, and a page wider than the window scrolls sideways.
    overflow_check = """
        const width = document.documentElement.clientWidth;
        const out = [];
        for (const element of document.querySelectorAll('fieldset, button, select, input, textarea, table, pre')) {
          const box = element.getBoundingClientRect();
          if (box.width > 0 && box.right > width + 0.5) out.push(`${element.id || element.tagName} ends at ${box.right}`);
        }
        return {scrollWidth: document.documentElement.scrollWidth, width, out};"""
    if not page.by_id("fault-box").get_attribute("open"):
        page.browser.find_element(By.CSS_SELECTOR, "#fault-box summary").click()
    # The widest form: the whole reply, its lists and their words.
    Select(page.by_id("fault-kind")).select_by_value("reply")
    for width in [1024, 1920]:
        set_width(page, width)
        wait_until(f"the page at {width} pixels", lambda: page.browser.execute_script(
            "return window.innerWidth") == width)
        seen = page.browser.execute_script(overflow_check)
        if seen["scrollWidth"] > seen["width"] or seen["out"]:
            raise Failure(f"at {width} pixels wide the page does not fit: {seen}")
        # A trace line of 130 characters fits the trace pane on one line.
        room = page.browser.execute_script("""
            const pane = document.getElementById('trace-text');
            const probe = document.createElement('span');
            probe.textContent = 'x'.repeat(130);
            pane.append(probe);
            const needed = probe.getBoundingClientRect().width;
            probe.remove();
            return pane.clientWidth - needed;""")
        if room < 0:
            raise Failure(f"at {width} pixels wide a trace line of 130 characters does not fit: {room}")
        # The whole page in one picture, for a person to look at.
        height = page.browser.execute_script("window.scrollTo(0, 0); return document.documentElement.scrollHeight")
        set_width(page, width, height)
        page.shot(f"layout-{width}")
    set_width(page, 1280)

    # The status poll's lines are hidden by their switch, shown without it.
    page.browser.find_element(By.CSS_SELECTOR, '[data-trace="VELDRIXCE.log"]').click()
    if not page.by_id("trace-hide-poll").is_selected():
        raise Failure("the status poll's lines are shown at first")
    # (Its errors stay in sight: an unplugged reader's retries, for one.)
    def poll_lines():
        return [line for line in page.text("trace-text").split("\n")
                if "CSorvekDrv::StatusRequest()" in line and " Normal " in line]
    if poll_lines():
        raise Failure(f"the status poll's lines show with the switch on: {poll_lines()[:3]}")
    page.by_id("trace-hide-poll").click()
    wait_until("the status poll's lines", poll_lines, 30)
    page.by_id("trace-hide-poll").click()

    # The log's times are written as the traces write theirs.
    times = [item.text.split(" ")[0] for item in page.browser.find_elements(By.CSS_SELECTOR, "#log li")]
    if not times or any(len(t) != 12 or t[2] != ":" or t[5] != ":" or t[8] != "." for t in times):
        raise Failure(f"the log's times are not HH:MM:SS.mmm: {times[:5]}")

    # The fault form: lists with words, and a note on faults the service's
    # retry absorbs.
    Select(page.by_id("fault-function")).select_by_value("GetMagData")
    Select(page.by_id("fault-kind")).select_by_value("reply")
    reply_types = [o.text for o in Select(
        page.browser.find_element(By.CSS_SELECTOR, '#fault-fields select[data-option="--reply"]')).options]
    if not any(text.startswith("IncorrectBCC: ") for text in reply_types):
        raise Failure(f"the reply types are not a list that says what each is: {reply_types}")
    if "command code" not in page.text("fault-fields") or "parameter code" not in page.text("fault-fields"):
        raise Failure(f"cm and pm are not explained: {page.text('fault-fields')}")
    Select(page.by_id("fault-kind")).select_by_value("result")
    Select(page.browser.find_element(By.CSS_SELECTOR, '#fault-fields select[data-option="--result"]')) \
        .select_by_value("8")
    page.by_id("fault-times").clear()
    page.by_id("fault-times").send_keys("2")
    wait_until("the note on an absorbed fault", lambda: page.by_id("fault-absorbed").is_displayed()
               and "absorbed" in page.text("fault-absorbed"))
    page.by_id("fault-times").clear()
    page.by_id("fault-times").send_keys("3")
    wait_until("no note on a fault that gets through", lambda: not page.by_id("fault-absorbed").is_displayed())


SCENARIOS = {"write": scenario_write, "dip": scenario_dip, "password": scenario_password,
             "machine": scenario_machine, "layout": scenario_layout, "restart": scenario_restart,
             "relink": scenario_relink}


def main():
    chosen = sys.argv[1:] or list(SCENARIOS)
    root = tempfile.mkdtemp(prefix="atm-web-")
    profile = tempfile.mkdtemp(prefix="atm-chromium-")
    os.environ["ATM_ROOT"] = root
    problems = []
    browser = None
    try:
        atmctl("root", "init")
        start("vexbox", "--headless")
        wait_until("the terminal simulator", lambda: "connection=" in atmctl("terminal", "state", check=False))
        port = free_port()
        hub = start("atmhub", "--port", str(port))
        hub.stdout.readline()
        panel = hub.stdout.readline()
        if f"panel at http://127.0.0.1:{port}/" not in panel:
            raise Failure(f"atmhub does not name its panel: {panel!r}")
        start("VELDRIXCE", "SERVICE:CardReader1")
        terminal_service = start("QL_DOD4OR", "SERVICE:TextTerminal1")
        wait_until("both services", lambda: atmctl("status").count("running: device online") == 2)
        browser = start_browser(profile)
        browser.get(f"http://127.0.0.1:{port}/")
        page = Page(browser)
        page.hub = hub
        page.port = port
        page.terminal_service = terminal_service
        wait_until("the panel link", lambda: page.text("link-state") == "live")
        wait_until("both services on the page", lambda: all(
            name in page.text("services") for name in ["CardReader1", "TextTerminal1"]))
        wait_until("the terminal on the page", lambda: "service connected" in page.text("screen-info"))
        for name in chosen:
            try:
                SCENARIOS[name](page)
                print(f"{name}: passed")
            except Exception:
                page.shot(f"{name}-failed")
                problems.append(f"{name} failed:\n{traceback.format_exc()}")
                problems.append(f"console:\n{page.text('console-output')}\nscreen:\n{page.text('screen')}")
    except Exception:
        problems.append("setup failed:\n" + traceback.format_exc())
    finally:
        if browser is not None:
            for entry in browser.get_log("browser"):
                if entry.get("level") == "SEVERE":
                    problems.append(f"browser console: {entry.get('message')}")
            browser.quit()
        problems.extend(stop_all())
        stop_programs_of_root(root)
        shutil.rmtree(profile, ignore_errors=True)
        shutil.rmtree(root, ignore_errors=True)
    if problems:
        print("\n".join(problems))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
