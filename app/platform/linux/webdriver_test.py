#!/usr/bin/env python3
"""selk-app-webdriver under Xvfb, driven by Debian's WebKitWebDriver over the W3C WebDriver protocol:
the window's title, two commands through the page bridge, an event the shell emits reaching the
page, and a navigation to another origin refused. Optionally writes a screenshot of the screen.

Usage: webdriver_test.py --app PATH [--screenshot FILE]
"""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from driven_app import (APP_FOLDER, app_env, check, close_session, open_session, read_text,  # noqa: E402
                        request, require_tools, run_main, start_driver, start_xvfb, stop_all, wait_for)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--app", required=True)
    ap.add_argument("--screenshot")
    args = ap.parse_args()
    require_tools("webdriver_test", ("Xvfb", "WebKitWebDriver"))

    home = tempfile.mkdtemp(prefix="selk-webdriver-")
    procs = []
    try:
        display = start_xvfb(procs)
        env = app_env(display, home, home)
        s = open_session(start_driver(env, procs), args.app)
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
            pid_file = os.path.join(home, APP_FOLDER, "webdriver.pid")
            pid = int(wait_for("the app's pid file", lambda: read_text(pid_file)))
            os.kill(pid, signal.SIGWINCH)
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
            close_session(s)
    finally:
        stop_all(procs)
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    run_main(main)
