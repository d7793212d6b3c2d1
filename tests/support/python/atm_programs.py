"""Running the built programs from a Python test: atmctl, long-running
programs stopped together at the end, waits and a free port. Uses the
programs in $ATM_BUILD_DIR/bin and the device root in $ATM_ROOT."""

import os
import socket
import subprocess
import time

BIN = os.path.join(os.environ["ATM_BUILD_DIR"], "bin")
PROCESSES = []  # (program, Popen) of everything start() started


class Failure(Exception):
    pass


def atmctl(*args, check=True):
    result = subprocess.run([os.path.join(BIN, "atmctl"), *args], capture_output=True, text=True, timeout=60)
    if check and result.returncode != 0:
        raise Failure(f"atmctl {' '.join(args)} failed: {result.stderr.strip()}")
    return result.stdout


def atmctl_succeeds(*args):
    return subprocess.run([os.path.join(BIN, "atmctl"), *args], capture_output=True, timeout=60).returncode == 0


def start(program, *args):
    process = subprocess.Popen([os.path.join(BIN, program), *args], stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    PROCESSES.append((program, process))
    return process


def stop_all():
    """Stops every program in reverse order; the exit codes of those that did not end cleanly."""
    unclean = []
    for program, process in reversed(PROCESSES):
        if process.poll() is None:
            process.terminate()
        try:
            code = process.wait(timeout=15)
        except subprocess.TimeoutExpired:
            process.kill()
            code = process.wait()
        if code != 0:
            unclean.append(f"{program} exited {code}: {process.stderr.read()[-2000:]}")
    PROCESSES.clear()
    return unclean


def wait_until(what, predicate, seconds=20):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if predicate():
            return
        time.sleep(0.1)
    raise Failure(f"timed out waiting for {what}")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]
