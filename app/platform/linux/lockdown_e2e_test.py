#!/usr/bin/env python3
"""Lockdown from the app's Settings in the real Linux shell under Xvfb: the guardian's development
run with a lockdown-facts.json in its root (someone signed in, an administrator), then
selk-app-webdriver (driven by WebKitWebDriver) on an app-data folder with a finished set-up, pointed
at the run's socket. The person picks the Lockdown level, confirms the warning, and turns Lockdown
on from its panel. The panel must say Lockdown is on with no error, and the run's log must hold the
plan's "dry-run: " lines with placeholders only, never a secret.

Usage: lockdown_e2e_test.py --app PATH --guardian PATH --demo DIR [--screenshot FILE]
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from driven_app import (Page, app_data_folder, app_env, app_wrapper, check, close_session,  # noqa: E402
                        open_session, read_text, request, require_tools, run_main, start_driver,
                        start_guardian, start_xvfb, stop_all, stop_guardian, wait_for)

FACTS = ('{"human": "alice", "human_sid": "S-1-5-21-1004336348-1177238915-682003330-1001", '
         '"human_admin": true}\n')
PANEL = "//div[@data-testid='lockdown-panel']"
TURNED_ON = "Lockdown is on. Sign out and back in for your account’s new role to take effect everywhere."


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--app", required=True)
    ap.add_argument("--guardian", required=True)
    ap.add_argument("--demo", required=True)
    ap.add_argument("--screenshot")
    args = ap.parse_args()
    require_tools("lockdown_e2e_test", ("Xvfb", "WebKitWebDriver"))

    root = tempfile.mkdtemp(prefix="selk-lockdown-e2e-")
    procs = []
    guardian = None
    guardian_log = os.path.join(root, "guardian.log")
    app_log = os.path.join(root, "app-stderr.log")
    try:
        display = start_xvfb(procs)

        with open(os.path.join(root, "lockdown-facts.json"), "w") as f:
            f.write(FACTS)
        guardian, endpoint = start_guardian(args.guardian, root, guardian_log, ["--dns-port", "0"])

        # A finished set-up: the demo's settings, nothing scripted for the sensor.
        app_data, folder = app_data_folder(root)
        shutil.copy(os.path.join(args.demo, "vantle.json"), folder)

        wrapper = app_wrapper(root, args.app, app_log)
        env = app_env(display, app_data, root, endpoint)
        s = open_session(start_driver(env, procs), wrapper)
        page = Page(s)
        try:
            check("title", wait_for("the title", lambda: request("GET", f"{s}/title")), "Selk Vantle")
            page.click("//nav//a[normalize-space(.)='Settings']", 60)
            page.find("//h2[normalize-space(.)='Protection']")
            page.click("//div[@aria-label='Protection level']//label[.//strong[normalize-space(.)='Lockdown']]")
            page.find("//div[@role='dialog' and @aria-label='Lockdown is one-way from this device']")
            page.click("//label[contains(normalize-space(.), 'I understand I won')]//input")
            page.button("Use Lockdown")
            print("ok: the Lockdown level is chosen")

            # The panel reads the guardian's status: the facts make it ready.
            page.find(f"{PANEL}//h3[normalize-space(.)='Finish turning on Lockdown']")
            page.click(f"{PANEL}//button[normalize-space(.)='Turn on Lockdown…' and not(@disabled)]", 60)
            page.find("//div[@role='dialog' and @aria-label='Turn on Lockdown?']")
            page.click("//div[@role='dialog']//button[normalize-space(.)='Turn on Lockdown' and not(@disabled)]")
            outcome = page.text(f"{PANEL}//p[@role='status']", 120)
            if args.screenshot:
                subprocess.run(["import", "-display", f":{display}", "-window", "root", args.screenshot], check=False)
            check("the panel's outcome", outcome, TURNED_ON)
            alerts = request("POST", f"{s}/elements", {"using": "xpath", "value": f"{PANEL}//*[@role='alert']"})
            check("the panel's errors", alerts, [])
        except AssertionError:
            print("the page shows: " + repr(_body(page)), file=sys.stderr)
            print(read_text(app_log) or "(the app wrote nothing)", file=sys.stderr)
            raise
        finally:
            close_session(s)
    finally:
        stop_guardian(guardian)
        stop_all(procs)
        log = read_text(guardian_log) or ""
        shutil.rmtree(root, ignore_errors=True)

    problems = []
    if "dry-run: (write <vantle-password> to " not in log:
        problems.append("no dry-run line of key.write")
    if not re.search(r"dry-run: powershell\.exe .*<<< stdin: <vantle-password>", log):
        problems.append("no placeholder on standard input")
    if "lockdown: done: key.write" not in log:
        problems.append("no outcome line")
    # 48 hexadecimal digits in a row would be a vantle password.
    if re.search(r"[0-9a-f]{48}", log):
        problems.append("a vantle password reached the log")
    if problems:
        print(log, file=sys.stderr)
        raise AssertionError("the guardian's log: " + "; ".join(problems))
    print(f"ok: the guardian's log holds {log.count('dry-run: ')} dry-run lines, placeholders only")


def _body(page):
    try:
        return page.script("return location.href + ' | ' + document.body.innerText;")
    except (AssertionError, OSError):
        return None


if __name__ == "__main__":
    run_main(main)
