#!/usr/bin/env python3
"""Which folder may include which, checked over every tracked source file.

Each source file belongs to the deepest folder of the table below that holds it; a quoted include
of a project header names the folder of that header the same way. The include is allowed when the
header's folder is the file's own, or one of the folders the file's folder may use. Three more
rules hold for every file:
  - test support (a `testing/` folder, or a header ending `_test.h`) is included only by tests
    (`*_test.cc`, other test support), development programs (`*_dev_main.cc`, which stand up the
    fakes by hand), benchmarks and fuzz targets, never by a library's code;
  - Windows headers (<windows.h> and the other Win32 and Winsock headers) are included only by the
    Windows side of a facility (`*_win.cc`, `*_win.h`, `*_win_test.cc`) or under a Windows-only
    folder (guardian/windows/, app/platform/windows/);
  - no `#if` on the platform (_WIN32, __linux__, ...) outside the two sides of a facility
    (`*_win.*`, `*_posix.*`) and the Windows-only folders;
  - no <latch>, <barrier> or <semaphore> anywhere: the Windows build's libstdc++ builds them on
    atomic waits that can miss a wake-up there (a thread left waiting for ever); tests start their
    threads together with base/testing/start_line.h, code waits on a base::Mutex guard.

Usage: check_layering.py [ROOT]   (ROOT defaults to this file's repository). Prints one line per
breach, "file:line: ..." and exits 1 when there is any; prints nothing and exits 0 otherwise.
"""

import os
import re
import subprocess
import sys

# The layers, lowest first. A folder may use the folders listed for it and everything they may use.
# Folders that do not exist yet stand here already, so that the rule is known when they arrive.
USES = {
    "base": [],
    "engine": ["base"],
    "inference": ["engine"],
    "inference/calls": ["inference"],
    "domaindb": ["base"],
    "domaindb/tool": ["domaindb", "engine"],
    "sensing-core": ["engine"],
    "vantle/config": ["inference", "domaindb"],
    "vantle/records": ["vantle/config"],
    "vantle/store": ["vantle/records"],
    "vantle/sites": ["vantle/config", "domaindb"],
    "vantle/nuvel": ["vantle/records", "inference/calls", "sensing-core"],
    "vantle/access": ["vantle/store"],
    "vantle/guardian_client": ["vantle/access"],
    # The household link's wire serves the guardian too, so it stays at the settings records.
    "vantle/seat": ["vantle/config"],
    "vantle/judge": ["vantle/store", "vantle/nuvel", "inference/calls"],
    "vantle/runtime": ["vantle/judge", "vantle/seat", "vantle/guardian_client", "vantle/sites", "vantle/store"],
    "app": ["vantle/runtime"],
    "app/platform/windows": ["app"],
    "app/web": ["app"],
    # The guardian links the settings and stored records, the pipe's message records, the household
    # link's wire and the domain-database reader; never the app's runtime, judge or model calls.
    "guardian": ["vantle/records", "vantle/seat", "vantle/guardian_client", "domaindb"],
    "guardian/windows": ["guardian"],
    # Programs around the code may use all of it.
    "bench": ["app/platform/windows", "guardian/windows", "domaindb/tool"],
    "fuzz": ["app/platform/windows", "guardian/windows", "domaindb/tool"],
    "tools": ["app/platform/windows", "guardian/windows", "domaindb/tool"],
}

# What a folder's tests (and test support) and programs (`*_main.cc`) may use besides: the builders
# that make their fixtures, the tool that a program fronts.
TESTS_ALSO_USE = {"domaindb": ["domaindb/tool"], "vantle/sites": ["domaindb/tool"], "vantle/runtime": ["domaindb/tool"]}
PROGRAMS_ALSO_USE = {"domaindb": ["domaindb/tool"]}

WINDOWS_FOLDERS = ("guardian/windows/", "app/platform/windows/")
WINDOWS_HEADERS = {
    "windows.h", "winsock2.h", "ws2tcpip.h", "winhttp.h", "bcrypt.h", "wincrypt.h", "dpapi.h", "sddl.h",
    "aclapi.h", "accctrl.h", "shlobj.h", "shellapi.h", "winternl.h", "ntstatus.h", "iphlpapi.h", "wtsapi32.h",
    "userenv.h", "tlhelp32.h", "psapi.h", "winsvc.h", "lmcons.h", "objbase.h", "combaseapi.h", "uiautomation.h",
    "wbemidl.h", "netfw.h", "fwpmu.h", "mswsock.h", "winioctl.h", "winuser.h", "winbase.h", "windef.h",
}
ATOMIC_WAIT_HEADERS = {"latch", "barrier", "semaphore"}
PLATFORM_MACROS = re.compile(r"^\s*#\s*(if|ifdef|ifndef|elif)\b.*\b(_WIN32|_WIN64|__linux__|__APPLE__|__unix__|_MSC_VER|__MINGW32__)\b")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
SOURCE = re.compile(r"\.(cc|h)$")


def closure():
    """Each folder with every folder it may use, directly or through another."""
    out = {}

    def reach(folder, seen):
        for used in USES[folder]:
            if used not in seen:
                seen.add(used)
                reach(used, seen)
        return seen

    for folder in USES:
        out[folder] = reach(folder, {folder})
    return out


def folder_of(path):
    best = None
    for folder in USES:
        if path == folder or path.startswith(folder + "/"):
            if best is None or len(folder) > len(best):
                best = folder
    return best


def is_test_support(path):
    return "/testing/" in "/" + path or path.endswith("_test.h")


def may_use_test_support(path):
    name = os.path.basename(path)
    return (name.endswith("_test.cc") or is_test_support(path) or path.startswith(("bench/", "fuzz/"))
            or name.endswith("_test.h") or name.endswith("_dev_main.cc"))


def is_windows_file(path):
    return re.search(r"_win(_test)?\.(cc|h)$", path) is not None or path.startswith(WINDOWS_FOLDERS)


def is_platform_file(path):
    return is_windows_file(path) or re.search(r"_posix(_test)?\.(cc|h)$", path) is not None


def tracked_sources(root):
    try:
        names = subprocess.run(["git", "-C", root, "ls-files", "--cached", "--others", "--exclude-standard"],
                               check=True, capture_output=True, text=True).stdout.split("\n")
    except (OSError, subprocess.CalledProcessError):
        names = []
        for top, dirs, files in os.walk(root):
            dirs[:] = [d for d in dirs if not d.startswith(".") and d != "build"]
            names += [os.path.relpath(os.path.join(top, f), root) for f in files]
    return sorted(n for n in names if SOURCE.search(n) and os.path.isfile(os.path.join(root, n)))


def check(root):
    allowed = closure()
    breaches = []
    for path in tracked_sources(root):
        own = folder_of(path)
        if own is None:
            continue
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            lines = f.read().split("\n")
        for number, line in enumerate(lines, 1):
            where = f"{path}:{number}"
            if PLATFORM_MACROS.match(line) and not is_platform_file(path):
                breaches.append(f"{where}: a platform #if outside a *_win / *_posix file: {line.strip()}")
            m = INCLUDE.match(line)
            if not m:
                continue
            bracket, name = m.groups()
            if bracket == "<":
                if name.lower() in WINDOWS_HEADERS and not is_windows_file(path):
                    breaches.append(f"{where}: <{name}> outside the Windows side of a facility")
                if name in ATOMIC_WAIT_HEADERS:
                    breaches.append(f"{where}: <{name}> waits on atomics that can miss a wake-up on Windows")
                continue
            if not os.path.isfile(os.path.join(root, name)):
                continue  # a generated or third-party header, not one of ours
            if is_test_support(name) and not may_use_test_support(path):
                breaches.append(f"{where}: library code includes the test support \"{name}\"")
            target = folder_of(name)
            if target is None or target in allowed[own]:
                continue
            extra = []
            if may_use_test_support(path):
                extra = TESTS_ALSO_USE.get(own, [])
            elif path.endswith("_main.cc"):
                extra = PROGRAMS_ALSO_USE.get(own, [])
            if any(target in allowed[e] for e in extra):
                continue
            breaches.append(f"{where}: {own}/ may not include \"{name}\" ({target}/ is not below it)")
    return breaches


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    breaches = check(root)
    for b in breaches:
        print(b)
    return 1 if breaches else 0


if __name__ == "__main__":
    sys.exit(main())
