#!/usr/bin/env python3
"""selk-app-webdriver under Xvfb, driven by Debian's WebKitWebDriver over the W3C WebDriver protocol:
the window's title, two commands through the page bridge, an event the shell emits reaching the
page, and a navigation to another origin refused. Optionally writes a screenshot of the screen.

Usage: webdriver_test.py --app PATH [--screenshot FILE]
"""

import argparse
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def free_display():
    for n in range(90, 200):
        if not os.path.exists(f"/tmp/.X11-unix/X{n}") and not os.path.exists(f"/tmp/.X{n}-lock"):
            return n
    sys.exit("webdriver_test: no free X display")


def request(method, url, body=None, timeout=60):
    data = None if body is None else json.dumps(body).encode()
    req = urllib.request.Request(url, data=data, method=method, headers={"Content-Type": "application/json"})
    try:
        with urllib.request.urlopen(req, timeout=timeout) as r:
            return json.loads(r.read() or b"{}").get("value")
    except urllib.error.HTTPError as e:
        raise AssertionError(f"{method} {url}: {e.code} {e.read().decode(errors='replace')}")


def wait_for(what, fn, seconds=30):
    end = time.time() + seconds
    while time.time() < end:
        value = fn()
        if value:
            return value
        time.sleep(0.2)
    raise AssertionError(f"timed out waiting for {what}")


def check(label, got, expected):
    if got != expected:
        raise AssertionError(f"{label}: expected {expected!r}, got {got!r}")
    print(f"ok: {label} = {got!r}")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--app", required=True)
    ap.add_argument("--screenshot")
    args = ap.parse_args()
    for tool in ("Xvfb", "WebKitWebDriver"):
        if shutil.which(tool) is None:
            sys.exit(f"webdriver_test: {tool} is missing")

    home = tempfile.mkdtemp(prefix="selk-webdriver-")
    display = free_display()
    procs = []
    try:
        xvfb = subprocess.Popen(["Xvfb", f":{display}", "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        procs.append(xvfb)
        wait_for("the X server", lambda: os.path.exists(f"/tmp/.X11-unix/X{display}"), 20)
        env = dict(os.environ, DISPLAY=f":{display}", XDG_DATA_HOME=home, HOME=home)
        env.pop("WAYLAND_DISPLAY", None)
        port = free_port()
        driver = subprocess.Popen(["WebKitWebDriver", f"--port={port}"], env=env,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        procs.append(driver)
        base = f"http://127.0.0.1:{port}"
        wait_for("the driver", lambda: _up(base), 20)

        caps = {"capabilities": {"alwaysMatch": {"webkitgtk:browserOptions": {
            "binary": os.path.abspath(args.app), "args": ["--automation"]}}}}
        session = request("POST", f"{base}/session", caps)["sessionId"]
        s = f"{base}/session/{session}"
        try:
            check("title", wait_for("the title", lambda: request("GET", f"{s}/title")), "Selk Vantle")
            invoke = ("var done = arguments[arguments.length - 1];"
                      "window.selkBridge.invoke(arguments[0], {}).then("
                      "function (v) { done({ok: v}); }, function (e) { done({error: String(e)}); });")
            check("nuvel_available", request("POST", f"{s}/execute/async",
                                             {"script": invoke, "args": ["nuvel_available"]}), {"ok": True})
            check("app_platform", request("POST", f"{s}/execute/async",
                                          {"script": invoke, "args": ["app_platform"]}), {"ok": "windows"})
            check("unknown command", request("POST", f"{s}/execute/async",
                                             {"script": invoke, "args": ["Nuvel_available"]}),
                  {"error": "Command Nuvel_available not found"})

            # An event the shell emits reaches the page's listener.
            request("POST", f"{s}/execute/sync", {"script": (
                "window.__seen = [];"
                "window.selkBridge.listen('vantle://navigate', function (p) { window.__seen.push(p); });"), "args": []})
            pid_file = os.path.join(home, "com.selk.vantle", "webdriver.pid")
            pid = int(wait_for("the app's pid file", lambda: _read(pid_file)))
            os.kill(pid, signal.SIGUSR1)
            seen = wait_for("the event", lambda: request("POST", f"{s}/execute/sync",
                                                          {"script": "return window.__seen;", "args": []}))
            check("event payload", seen, ["/settings"])

            if args.screenshot:
                subprocess.run(["import", "-display", f":{display}", "-window", "root", args.screenshot], check=False)

            # Another origin is refused: the page stays on the app's scheme.
            before = request("GET", f"{s}/url")
            try:
                request("POST", f"{s}/url", {"url": "https://example.org/"}, timeout=20)
            except (AssertionError, OSError):
                pass  # the driver may report the refused load
            request("POST", f"{s}/execute/sync", {"script": "location.href = 'https://example.org/';", "args": []})
            time.sleep(1)
            after = request("GET", f"{s}/url")
            if not after.startswith("selk://app/"):
                raise AssertionError(f"the page left the app: {before!r} -> {after!r}")
            print(f"ok: navigation to another origin refused (still {after!r})")
        finally:
            try:
                request("DELETE", s, timeout=20)
            except Exception:
                pass
    finally:
        for p in reversed(procs):
            p.terminate()
            try:
                p.wait(timeout=10)
            except subprocess.TimeoutExpired:
                p.kill()
        shutil.rmtree(home, ignore_errors=True)


def _up(base):
    try:
        request("GET", f"{base}/status", timeout=2)
        return True
    except Exception:
        return False


def _read(path):
    try:
        with open(path) as f:
            return f.read().strip() or None
    except OSError:
        return None


if __name__ == "__main__":
    try:
        main()
    except AssertionError as e:
        print(f"FAILED: {e}", file=sys.stderr)
        sys.exit(1)
