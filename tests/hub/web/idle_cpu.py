#!/usr/bin/env python3
"""What an idle open panel costs: CPU time of the services, the terminal
simulator and atmhub over a stretch of time without a page, then with the
panel open (and idle) in headless Chromium. A measurement, not a test:

    ATM_BUILD_DIR=build/dev tests/hub/web/idle_cpu.py [SECONDS]

Prints the CPU time (user + system, ms) of each process in each stretch."""

import os
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support", "python"))
from atm_programs import atmctl, free_port, start, stop_all, wait_until  # noqa: E402
from web_panel_test import start_browser  # noqa: E402

TICKS = os.sysconf("SC_CLK_TCK")


def cpu_ms(pid):
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) * 1000 // TICKS


def measure(processes, seconds):
    before = {name: cpu_ms(p.pid) for name, p in processes.items()}
    time.sleep(seconds)
    return {name: cpu_ms(p.pid) - before[name] for name, p in processes.items()}


def main():
    seconds = float(sys.argv[1]) if len(sys.argv) > 1 else 30
    root = tempfile.mkdtemp(prefix="atm-idle-")
    profile = tempfile.mkdtemp(prefix="atm-chromium-")
    os.environ["ATM_ROOT"] = root
    browser = None
    try:
        atmctl("root", "init")
        processes = {"vexbox": start("vexbox", "--headless")}
        wait_until("the terminal simulator", lambda: "connection=" in atmctl("terminal", "state", check=False))
        port = free_port()
        processes["atmhub"] = start("atmhub", "--port", str(port))
        processes["VELDRIXCE"] = start("VELDRIXCE", "SERVICE:CardReader1")
        processes["QL_DOD4OR"] = start("QL_DOD4OR", "SERVICE:TextTerminal1")
        wait_until("both services", lambda: atmctl("status").count("running: device online") == 2)
        time.sleep(3)
        without = measure(processes, seconds)
        browser = start_browser(profile)
        browser.get(f"http://127.0.0.1:{port}/")
        wait_until("the panel", lambda: "live" in browser.find_element("id", "link-state").text)
        time.sleep(3)
        opened = measure(processes, seconds)
        print(f"CPU time over {seconds:g} s (ms)   without page   page open")
        for name in processes:
            print(f"  {name:12} {without[name]:14} {opened[name]:11}")
    finally:
        if browser is not None:
            browser.quit()
        stop_all()
        shutil.rmtree(profile, ignore_errors=True)
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
