#!/usr/bin/env python3
"""The demo's story under Xvfb, as the README tells it: the guardian's development run, the demo
decider (scripts/demo/decider.py) and selk-app-webdriver on an app-data folder holding the demo's
settings and sensor script, as `make run` lays them out on a first run. The blocked site brings a
cover; "OK, moving on" clears it and the script moves back to the editor; for the next 2 minutes no
cover or lock comes back; Home reads "Watching" and lists the decision; the Record is intact; and,
on this display without a session bus or tray host, the app's standard error holds no library
warnings.

Only the script's timing differs from the demo: the blocked site comes once the page has loaded (a
slow start under load must not miss the verdict's event). The decider listens on a port of its own
choosing, written into the settings' endpoint.

Usage: demo_e2e_test.py --app PATH --guardian PATH --demo DIR [--quiet-seconds N]
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from driven_app import (Page, app_data_folder, app_env, app_wrapper, close_session, open_session,  # noqa: E402
                        read_text, require_tools, run_main, start_driver, start_guardian, start_xvfb, stop_all,
                        stop_guardian, wait_for)
from monitor_e2e_test import cover_windows  # noqa: E402

DEMO_ENDPOINT = "http://127.0.0.1:15354/v1/decide"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--app", required=True)
    ap.add_argument("--guardian", required=True)
    ap.add_argument("--demo", required=True)
    ap.add_argument("--quiet-seconds", type=int, default=120)
    args = ap.parse_args()
    require_tools("demo_e2e_test", ("Xvfb", "WebKitWebDriver", "xdotool", "xprop"))

    root = tempfile.mkdtemp(prefix="selk-demo-")
    procs = []
    guardian = None
    try:
        display = start_xvfb(procs)
        guardian_log = os.path.join(root, "guardian.log")
        guardian, endpoint = start_guardian(args.guardian, root, guardian_log, ["--dns-port", "0"])

        port_file = os.path.join(root, "decider.port")
        procs.append(subprocess.Popen([sys.executable, os.path.join(args.demo, "decider.py"), "--port", "0",
                                       "--port-file", port_file]))
        port = int(wait_for("the demo decider's port", lambda: read_text(port_file), 20))

        app_data, folder = app_data_folder(root)
        with open(os.path.join(args.demo, "vantle.json")) as f:
            settings = f.read()
        if DEMO_ENDPOINT not in settings:
            raise AssertionError(f"the demo's settings do not name the demo decider at {DEMO_ENDPOINT}")
        with open(os.path.join(folder, "vantle.json"), "w") as f:
            f.write(settings.replace(DEMO_ENDPOINT, f"http://127.0.0.1:{port}/v1/decide"))
        with open(os.path.join(args.demo, "dev-sensor.jsonl")) as f:
            steps = [json.loads(line) for line in f if line.strip()]
        steps[1]["after_ms"] = 25000
        with open(os.path.join(folder, "dev-sensor.jsonl"), "w") as f:
            f.write("".join(json.dumps(step) + "\n" for step in steps))

        app_log = os.path.join(root, "app-stderr.log")
        wrapper = app_wrapper(root, args.app, app_log)
        env = app_env(display, app_data, root, endpoint)
        for name in ("DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"):
            env.pop(name, None)
        page = Page(open_session(start_driver(env, procs), wrapper))
        try:
            page.find("//h2[normalize-space(.)='Recent decisions']", 60)
            covers = wait_for("the cover", lambda: cover_windows(display), 90)
            print("ok: the blocked site brought a cover")

            denv = dict(os.environ, DISPLAY=f":{display}")
            subprocess.run(["xdotool", "windowfocus", "--sync", covers[0]], env=denv, check=False)
            subprocess.run(["xdotool", "key", "Return"], env=denv, check=True)
            wait_for("the cover to go", lambda: not cover_windows(display), 15)
            print("ok: \"OK, moving on\" cleared it")

            # Back at the editor: nothing steps in again.
            start = time.time()
            while time.time() < start + args.quiet_seconds:
                if cover_windows(display):
                    decisions = page.script("return document.body.innerText;")
                    raise AssertionError(f"a cover or lock came back {time.time() - start:.0f} s after "
                                         f"\"OK, moving on\"; the page read {decisions!r}")
                time.sleep(1)
            print(f"ok: no cover or lock in the {args.quiet_seconds} s after \"OK, moving on\"")

            status = page.text("//*[@data-testid='status-label']")
            if "Watching" not in status:
                raise AssertionError(f"Home's status reads {status!r}, not Watching")
            card = page.text("//h2[normalize-space(.)='Recent decisions']/ancestor::div[@class='card'][1]")
            if "block list" not in card:
                raise AssertionError(f"Home's Recent decisions reads {card!r}")
            print(f"ok: Home reads {status!r} and lists the decision")

            page.click("//a[normalize-space(.)='See all']")
            page.click("//a[@role='tab' and normalize-space(.)='Record']")
            check = page.text("//*[@data-testid='record-check']", 60)
            if check != "Record intact":
                raise AssertionError(f"the Record reads {check!r}")
            page.find("//*[@data-testid='ledger-rows']")
            print("ok: the Record is intact")

            # A display with no session bus and no tray host, as a bare X server is: the app says so
            # in one line of its own instead of the libraries' warnings.
            warnings = [line for line in (read_text(app_log) or "").splitlines() if "-WARNING **" in line]
            if warnings:
                raise AssertionError(f"the app's standard error holds warnings: {warnings}")
            print("ok: no library warnings without a tray host")
        except AssertionError:
            print(read_text(app_log) or "(the app wrote nothing)", file=sys.stderr)
            try:
                print("the page: " + repr(page.script("return location.href + ' | ' + document.body.innerText;")),
                      file=sys.stderr)
            except (AssertionError, OSError) as e:
                print(f"the page did not answer: {e}", file=sys.stderr)
            raise
        finally:
            close_session(page.s)
    finally:
        stop_guardian(guardian)
        stop_all(procs)
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    run_main(main)
