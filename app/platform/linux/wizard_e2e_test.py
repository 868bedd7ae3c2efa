#!/usr/bin/env python3
"""The whole set-up wizard in the real Linux shell under Xvfb: the guardian's development run, then
selk-app-webdriver (driven by WebKitWebDriver) on a fresh app-data folder pointed at the run's
socket, and a decision model of the test's own on 127.0.0.1. A person of their own picks
"Just me · My API key", keeps the suggested guidelines, chooses a password as the way to loosen,
points the decider at the custom host with a key, tests it ("Working. ..."), gives both consents
once the permissions panel is ready and starts Selk. The done card must follow; the stored settings
must say set-up is complete, the guardian must hold the password, and Home must read "Watching"
once the first check has reached the decision model.

Usage: wizard_e2e_test.py --app PATH --guardian PATH [--shots DIR]
"""

import argparse
import http.server
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from driven_app import (Page, app_data_folder, app_env, app_wrapper, check, close_session,  # noqa: E402
                        open_session, read_text, require_tools, run_main, start_driver, start_guardian,
                        start_xvfb, stop_all, stop_guardian, wait_for)

KEY = "fake-decision-key-1"
PASSWORD = "kept by a friend 42"
HARMLESS = {
    "answers": {
        "action": {"choice": "none", "probabilities": {"none": 0.97, "nudge": 0.02, "cover": 0.01}},
        "breach": {"noul": 0.01},
    },
    "model": "fake-decision-1",
    "usage": {"input_tokens": 80, "output_tokens": 3},
}


class DecisionModel(http.server.ThreadingHTTPServer):
    """Answers every decision request as harmless; keeps what each request sent."""

    def __init__(self):
        self.seen = []
        self.lock = threading.Lock()
        super().__init__(("127.0.0.1", 0), _DecisionHandler)

    def requests(self):
        with self.lock:
            return list(self.seen)


class _DecisionHandler(http.server.BaseHTTPRequestHandler):
    def _answer(self, body):
        data = json.dumps(body).encode()
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        self._answer({"data": [{"id": "fake-decision-1"}]})

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length)
        with self.server.lock:
            self.server.seen.append({"path": self.path, "authorization": self.headers.get("Authorization"),
                                     "body": body})
        self._answer(HARMLESS)

    def log_message(self, *args):
        pass


def field(label):
    return f"//label[span[normalize-space(.)='{label}']]//input"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--app", required=True)
    ap.add_argument("--guardian", required=True)
    ap.add_argument("--shots")
    args = ap.parse_args()
    require_tools("wizard_e2e_test", ("Xvfb", "WebKitWebDriver"))

    root = tempfile.mkdtemp(prefix="selk-wizard-")
    procs = []
    guardian = None
    display = None
    model = DecisionModel()
    threading.Thread(target=model.serve_forever, daemon=True).start()
    endpoint_url = f"http://127.0.0.1:{model.server_address[1]}/v1/decide"

    def shot(name):
        if args.shots and display is not None:
            subprocess.run(["import", "-display", f":{display}", "-window", "root", os.path.join(args.shots, name)],
                           check=False)

    try:
        display = start_xvfb(procs)

        guardian_log = os.path.join(root, "guardian.log")
        guardian, endpoint = start_guardian(args.guardian, root, guardian_log, ["--no-dns", "--no-seat"])

        # A fresh folder, but for the development sensor's script: a person at an editor.
        app_data, folder = app_data_folder(root)
        step = {"after_ms": 3000, "app": "Text Editor", "app_id": "org.gnome.TextEditor", "title": "Notes",
                "lines": ["Shopping list", "Bread, milk, apples."], "frame": "#f4f1ea"}
        with open(os.path.join(folder, "dev-sensor.jsonl"), "w") as f:
            f.write(json.dumps(step) + "\n")

        app_log = os.path.join(root, "app-stderr.log")
        wrapper = app_wrapper(root, args.app, app_log)

        env = app_env(display, app_data, root, endpoint)
        base = start_driver(env, procs)
        page = Page(open_session(base, wrapper))
        try:
            page.title("Set up Selk Vantle", 60)
            shot("issue-55-shell-wizard.png")
            page.choice("Just me · My API key")
            page.button("Continue")
            page.title("Choose your guidelines")
            page.button("Continue")
            page.title("How should Selk respond?")
            page.choice("A password someone else keeps")
            page.type(field("Password"), PASSWORD)
            page.button("Continue")
            page.title("Choose a protection level")
            page.button("Continue")
            page.title("Connect your AI provider")
            page.click("//summary[normalize-space(.)='Use a different decision endpoint']")
            page.click("//div[@aria-label='Decision model host']//label[.//strong[normalize-space(.)='Custom']]")
            page.type(field("Address"), endpoint_url)
            page.type(field("Custom key"), KEY)
            page.button("Test")
            result = wait_for("the test's answer",
                              lambda: _starting(page.text("//*[@data-testid='test-result']"), "Working."), 30)
            print(f"ok: the decider's test reads {result!r}")
            page.button("Review setup")
            page.title("Review and start")
            page.choice("I’m an invited US adult")
            page.choice("I consent to ongoing screen capture")
            page.find("//*[@data-testid='permission-panel']")
            page.button("Start Selk")
            page.title("Setup complete", 60)
            shot("issue-55-shell-done.png")

            with open(os.path.join(folder, "vantle.json")) as f:
                stored = json.load(f)
            check("the stored set-up is complete", stored.get("setup_complete"), True)
            decider = stored.get("decider") or {}
            check("the stored decider", (decider.get("provider"), decider.get("endpoint")), ("custom", endpoint_url))
            if KEY in json.dumps(stored):
                raise AssertionError("the decider's key is stored in the clear")
            gate_path = os.path.join(root, "ProgramData", "Selk", "Guardian", "state", "gate.json")
            with open(gate_path) as f:
                gate_text = f.read()
            gate = json.loads(gate_text)
            held = (gate.get("configured"), (gate.get("settings") or {}).get("password_enabled"),
                    gate.get("password") is not None)
            check("the guardian's gate (configured, password on, a password record)", held, (True, True, True))
            if PASSWORD in gate_text or PASSWORD in json.dumps(stored):
                raise AssertionError("the password is stored in the clear")

            page.button("Go to Home")
            # The first check: the monitor's first pass over the editor reaches the decision model.
            keyed = lambda: [r for r in model.requests() if r["authorization"] == f"Bearer {KEY}"]
            wait_for("the first check at the decision model", lambda: len(keyed()) >= 2, 60)
            print(f"ok: the decision model answered the test and {len(keyed()) - 1} check(s), each with the key")
            page.find("//*[@data-testid='status-label'][contains(., 'Watching')]", 60)
            line = wait_for("Home to show the check",
                            lambda: _starting(page.text("//*[@data-testid='doing-line']"), "Last checked"), 60)
            print(f"ok: Home reads 'Watching' and {line!r}")
            shot("issue-55-shell-home.png")
        except AssertionError:
            print(read_text(app_log) or "(the app wrote nothing)", file=sys.stderr)
            try:
                print("the page: " + repr(page.script(
                    "return [document.querySelector('h1') && document.querySelector('h1').textContent, "
                    "Array.from(document.querySelectorAll('[role=alert]')).map(function (e) { return e.textContent; })];")),
                      file=sys.stderr)
            except (AssertionError, OSError):
                pass
            shot("failed.png")
            raise
        finally:
            close_session(page.s)
    finally:
        model.shutdown()
        stop_guardian(guardian)
        stop_all(procs)
        shutil.rmtree(root, ignore_errors=True)


def _starting(text, prefix):
    return text if text and text.startswith(prefix) else None


if __name__ == "__main__":
    run_main(main)
