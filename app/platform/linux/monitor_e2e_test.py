#!/usr/bin/env python3
"""Monitoring end to end under Xvfb, with the two programs `make run` starts: the guardian's
development run, then selk-app-webdriver (driven by WebKitWebDriver) on an app-data folder holding
the demo script and settings, pointed at the run's socket. Within the script's first loop a cover
with the verdict's text must appear, Home's "Recent decisions" must show the decision, the cover's
button must clear it, and the tray's quit (the program's test entry, SIGUSR2) must end the app with
exit code 0, the guardian having accepted its planned stop.

Usage: monitor_e2e_test.py --app PATH --guardian PATH --demo DIR [--screenshot FILE] [--home-screenshot FILE]
"""

import argparse
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from driven_app import (app_data_folder, app_env, app_wrapper, check, close_session,  # noqa: E402
                        open_session, read_text, request, require_tools, run_main, start_driver,
                        start_guardian, start_xvfb, stop_all, stop_guardian, wait_for)


def cover_windows(display):
    """The ids of the overlay's cover windows now mapped."""
    env = dict(os.environ, DISPLAY=f":{display}")
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Selk Vantle$"], env=env,
                           capture_output=True, text=True).stdout.split()
    covers = []
    for w in found:
        role = subprocess.run(["xprop", "-id", w, "WM_WINDOW_ROLE"], env=env, capture_output=True, text=True).stdout
        if '"selk-cover"' in role:
            covers.append(w)
    return covers


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--app", required=True)
    ap.add_argument("--guardian", required=True)
    ap.add_argument("--demo", required=True)
    ap.add_argument("--screenshot")
    ap.add_argument("--home-screenshot")
    args = ap.parse_args()
    require_tools("monitor_e2e_test", ("Xvfb", "WebKitWebDriver", "xdotool", "xprop"))

    root = tempfile.mkdtemp(prefix="selk-e2e-")
    procs = []
    guardian = None
    try:
        display = start_xvfb(procs)

        # The guardian's development run, as make run starts it.
        guardian_log = os.path.join(root, "guardian.log")
        guardian, endpoint = start_guardian(args.guardian, root, guardian_log, ["--dns-port", "0"])

        # The app's folder with the demo, as make run lays it out on a first run.
        app_data, folder = app_data_folder(root)
        shutil.copy(os.path.join(args.demo, "vantle.json"), folder)
        # The demo's blocked site comes 6 s in; here it comes once the page has had time to load and
        # listen, so that a slow start under load cannot miss the verdict's event.
        with open(os.path.join(args.demo, "dev-sensor.jsonl")) as f:
            steps = [json.loads(line) for line in f if line.strip()]
        steps[1]["after_ms"] = 25000
        with open(os.path.join(folder, "dev-sensor.jsonl"), "w") as f:
            f.write("".join(json.dumps(step) + "\n" for step in steps))

        # The driver starts the app; a wrapper keeps its exit code.
        code_file = os.path.join(root, "app-exit-code")
        app_log = os.path.join(root, "app-stderr.log")
        wrapper = app_wrapper(root, args.app, app_log, code_file)

        env = app_env(display, app_data, root, endpoint)
        s = open_session(start_driver(env, procs), wrapper)
        try:
            check("title", wait_for("the title", lambda: request("GET", f"{s}/title")), "Selk Vantle")
            home = ("var h = Array.from(document.querySelectorAll('h2'))"
                    ".some(function (e) { return e.textContent === 'Recent decisions'; }); return h;")
            try:
                wait_for("Home", lambda: _page(s, home), 60)
            except AssertionError:
                print("the page shows: " + repr(_page(s, "return location.href + ' | ' + document.body.innerText;")),
                      file=sys.stderr)
                print(f"the last failed page call: {_missed[0]}", file=sys.stderr)
                print(_loop_stack(read_text(os.path.join(folder, "webdriver.pid"))), file=sys.stderr)
                raise
            # The blocked site stays 90 s: the cover must come before it ends.
            covers = wait_for("a cover window", lambda: cover_windows(display), 90)
            print(f"ok: {len(covers)} cover window(s) up")
            if args.screenshot:
                subprocess.run(["import", "-display", f":{display}", "-window", "root", args.screenshot], check=False)

            decisions = ("var h = Array.from(document.querySelectorAll('h2'))"
                         ".find(function (e) { return e.textContent === 'Recent decisions'; });"
                         "return h ? h.closest('.card').innerText : null;")
            seen = {}

            def decision_card():
                seen["card"] = _page(s, decisions)
                return _contains(seen["card"], "block list")

            try:
                # A page under heavy load may miss several of the driver's 10 s script calls.
                card = wait_for("the decision on Home", decision_card, 90)
            except AssertionError:
                print(f"Home's card read {seen.get('card')!r}", file=sys.stderr)
                print(read_text(app_log) or "(the app wrote nothing)", file=sys.stderr)
                raise
            print(f"ok: Home's Recent decisions shows {card!r}")

            # The cover's button (focused on the first cover) clears it.
            denv = dict(os.environ, DISPLAY=f":{display}")
            subprocess.run(["xdotool", "windowfocus", "--sync", covers[0]], env=denv, check=False)
            subprocess.run(["xdotool", "key", "Return"], env=denv, check=True)
            wait_for("the cover to go", lambda: not cover_windows(display), 15)
            print("ok: the cover's button cleared it")
            if args.home_screenshot:
                time.sleep(1)
                subprocess.run(["import", "-display", f":{display}", "-window", "root", args.home_screenshot], check=False)

            # Quit is refused while an intervention shows; the monitor notices the dismissal at its next
            # pass, so the quit is repeated until the app has gone or the guardian has refused the stop.
            pid = int(wait_for("the app's pid file", lambda: read_text(os.path.join(folder, "webdriver.pid"))))
            refused = "selk: the guardian refused the planned stop ("
            for _ in range(40):
                if read_text(code_file) or refused in (read_text(app_log) or ""):
                    break
                try:
                    os.kill(pid, signal.SIGUSR2)
                except ProcessLookupError:
                    break
                time.sleep(0.5)
            if refused in (read_text(app_log) or ""):
                raise AssertionError("the guardian's development run refused the planned stop")
            check("the app's exit code", wait_for("the app's exit", lambda: read_text(code_file), 30), "0")
            # An app that lost its link would also end with 0: the guardian must have taken the stop.
            if "planned stop until " not in (read_text(guardian_log) or ""):
                raise AssertionError("the app ended without the guardian taking its planned stop")
            print("ok: the guardian took the planned stop")
        except AssertionError:
            print(read_text(app_log) or "(the app wrote nothing)", file=sys.stderr)
            raise
        finally:
            close_session(s)
    finally:
        stop_guardian(guardian)
        stop_all(procs)
        shutil.rmtree(root, ignore_errors=True)


_missed = ["(none failed)"]


def _page(session, script):
    """The script's answer, or None when the page did not answer in time (a page still loading) or
    the driver refused the call; why is kept in _missed for the failure's message."""
    try:
        return request("POST", f"{session}/execute/sync", {"script": script, "args": []}, timeout=10)
    except (AssertionError, OSError) as e:
        _missed[0] = f"{type(e).__name__}: {e}"
        return None


def _loop_stack(pid):
    """The stack of the app's event loop thread (by gdb, when installed): a loop stuck in a call
    tells a stall from a page that is only slow."""
    if not pid or shutil.which("gdb") is None:
        return "(no stack of the app's loop: no pid file or no gdb)"
    try:
        out = subprocess.run(["gdb", "-p", pid, "-batch", "-ex", "thread 1", "-ex", "bt 30"],
                             capture_output=True, text=True, timeout=60).stdout
    except subprocess.TimeoutExpired:
        return "(gdb did not answer)"
    # "thread 1" prints the top frame once more before the backtrace.
    frames = dict.fromkeys(line for line in out.splitlines() if line.startswith("#"))
    return "the app's loop thread:\n" + "\n".join(frames)


def _contains(text, part):
    return text if text and part in text else None


if __name__ == "__main__":
    run_main(main)
