"""What the shell's driven tests share: an Xvfb display, Debian's WebKitWebDriver, one W3C WebDriver
session on selk-app-webdriver, and the small waits and checks around them. Imported by the tests
beside it; runs nothing of its own."""

import json
import os
import select
import shutil
import signal
import socket
import subprocess
import sys
import time
import urllib.error
import urllib.request


ELEMENT = "element-6066-11e4-a52e-4f735466cecf"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def request(method, url, body=None, timeout=60):
    """The WebDriver answer's "value"; an HTTP error becomes an AssertionError with its body."""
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


def read_text(path):
    """The file's text stripped, or None when it is missing or empty."""
    try:
        with open(path) as f:
            return f.read().strip() or None
    except OSError:
        return None


def require_tools(test, tools):
    """Stops the test with "{test}: {tool} is missing" for the first of `tools` not on the PATH."""
    for tool in tools:
        if shutil.which(tool) is None:
            sys.exit(f"{test}: {tool} is missing")


def run_main(main):
    """Runs a test's main: a failed check ends the program with "FAILED: {what}" and exit code 1."""
    try:
        main()
    except AssertionError as e:
        print(f"FAILED: {e}", file=sys.stderr)
        sys.exit(1)


def start_xvfb(procs):
    """A fresh Xvfb display (its number), its process added to `procs`."""
    # The server picks a free display number itself and writes it once it is ready: tests started
    # side by side never take the same one, as they could by each looking for a free number first.
    number_read, number_write = os.pipe()
    procs.append(subprocess.Popen(["Xvfb", "-displayfd", str(number_write), "-screen", "0", "1280x800x24",
                                   "-nolisten", "tcp"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                  pass_fds=(number_write,)))
    os.close(number_write)
    with os.fdopen(number_read) as numbers:
        if not select.select([numbers], [], [], 20)[0]:
            sys.exit("driven_app: Xvfb gave no display number within 20 s")
        number = numbers.readline().strip()
    if not number.isdigit():
        sys.exit("driven_app: Xvfb did not start")
    return int(number)


def start_driver(env, procs):
    """WebKitWebDriver on a free port with `env`, added to `procs`; its base URL once it answers."""
    port = free_port()
    procs.append(subprocess.Popen(["WebKitWebDriver", f"--port={port}"], env=env,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
    base = f"http://127.0.0.1:{port}"
    wait_for("the driver", lambda: _answers(base), 20)
    return base


def open_session(base, binary):
    """A session in which the driver starts `binary` in its automation mode; the session's URL."""
    caps = {"capabilities": {"alwaysMatch": {"webkitgtk:browserOptions": {
        "binary": os.path.abspath(binary), "args": ["--automation"]}}}}
    return f"{base}/session/{request('POST', f'{base}/session', caps)['sessionId']}"


def close_session(session):
    try:
        request("DELETE", session, timeout=20)
    except Exception:
        pass


APP_FOLDER = "com.selk.vantle"


def app_data_folder(root):
    """The app's data laid out under `root` as the app looks for it on Linux: `root`/app-data (the
    XDG_DATA_HOME the app is started with) holding the app's own folder, made empty. Both paths."""
    app_data = os.path.join(root, "app-data")
    folder = os.path.join(app_data, APP_FOLDER)
    os.makedirs(folder)
    return app_data, folder


def app_wrapper(root, app, app_log, code_file=None):
    """A script in `root` for the driver to start in place of `app`: the app's standard error is
    appended to `app_log` and, with `code_file`, its exit code is written there. The script's path."""
    program = os.path.abspath(app)
    if code_file is None:
        body = f'exec "{program}" "$@" 2>> "{app_log}"\n'
    else:
        body = f'"{program}" "$@" 2>> "{app_log}"\necho $? > "{code_file}"\n'
    wrapper = os.path.join(root, "selk-app-wrapper")
    with open(wrapper, "w") as f:
        f.write("#!/bin/sh\n" + body)
    os.chmod(wrapper, 0o755)
    return wrapper


def app_env(display, data_home, home, endpoint=None):
    """The environment the driver starts the app in: the X display, `data_home` as XDG_DATA_HOME,
    `home` as HOME, the guardian's endpoint when one is given, and no Wayland display."""
    env = dict(os.environ, DISPLAY=f":{display}", XDG_DATA_HOME=data_home, HOME=home)
    if endpoint is not None:
        env["SELK_GUARDIAN_ENDPOINT"] = endpoint
    env.pop("WAYLAND_DISPLAY", None)
    return env


def start_guardian(program, root, log_path, flags):
    """The guardian's development run under `root`, its output in `log_path`; the process and the
    endpoint it wrote to pipe-name.txt. A run that writes none is stopped before the wait's error."""
    with open(log_path, "w") as log:
        proc = subprocess.Popen([program, "run", "--dev", "--root", root, *flags], stdout=log,
                                stderr=subprocess.STDOUT)
    try:
        endpoint = wait_for("the run's pipe", lambda: read_text(os.path.join(root, "pipe-name.txt")), 30)
    except AssertionError:
        stop_guardian(proc)
        raise
    return proc, endpoint


def stop_guardian(proc):
    """Stops a development run as Ctrl+C would, killing it when it has not ended after 20 s."""
    if proc is None:
        return
    proc.send_signal(signal.SIGINT)
    try:
        proc.wait(timeout=20)
    except subprocess.TimeoutExpired:
        proc.kill()


def stop_all(procs):
    """Ends the processes, the last started first."""
    for p in reversed(procs):
        p.terminate()
        try:
            p.wait(timeout=10)
        except subprocess.TimeoutExpired:
            p.kill()


class Page:
    """The page of one WebDriver session, found and driven the way a person reads it."""

    def __init__(self, session):
        self.s = session

    def find(self, xpath, seconds=30):
        def look():
            try:
                found = request("POST", f"{self.s}/elements", {"using": "xpath", "value": xpath}, timeout=10)
            except (AssertionError, OSError):
                return None
            return found[0][ELEMENT] if found else None
        return wait_for(xpath, look, seconds)

    def click(self, xpath, seconds=30):
        request("POST", f"{self.s}/element/{self.find(xpath, seconds)}/click", {})

    def type(self, xpath, text):
        element = self.find(xpath)
        request("POST", f"{self.s}/element/{element}/clear", {})
        request("POST", f"{self.s}/element/{element}/value", {"text": text})

    def text(self, xpath, seconds=30):
        return request("GET", f"{self.s}/element/{self.find(xpath, seconds)}/text")

    def script(self, body):
        return request("POST", f"{self.s}/execute/sync", {"script": body, "args": []})

    def title(self, text, seconds=30):
        self.find(f"//h1[normalize-space(.)='{text}']", seconds)
        print(f"ok: the step reads {text!r}")

    def button(self, name):
        self.click(f"//button[normalize-space(.)='{name}' and not(@disabled)]")

    def choice(self, text):
        self.click(f"//label[contains(normalize-space(.), '{text}')]")


def _answers(base):
    try:
        request("GET", f"{base}/status", timeout=2)
        return True
    except Exception:
        return False
