# Sourced by the scripts that run Windows programs: a Wine prefix inside the build tree, one
# persistent wineserver for the whole run, no crash dialogs and no debugger. Call wine_stop when done.
: "${SELK_WIN_BUILD:=build/windows}"
export WINEPREFIX="$(cd "$SELK_WIN_BUILD" && pwd)/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY

wine_start() {
  # wineserver -p needs the prefix folder; wineboot fills it on the first run.
  mkdir -p "$WINEPREFIX"
  wineserver -p
  wine wineboot -i >/dev/null 2>&1 || true
  # A crashing program must end at once with its exception code (an access violation gives exit
  # code 5). Deleting the AeDebug Debugger value is not enough: Wine then falls back to
  # `winedbg --auto`, which under a display waits on a crash dialog, and without one ends the
  # program with exit code 0 about one time in four, so that ctest counts a crash as a pass.
  # A debugger that cannot be started makes Wine take the default action. Set on every start, so
  # that a prefix made or updated by another run gets it too.
  wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /t REG_SZ \
    /d selk-no-debugger /f >/dev/null 2>&1 || true
}

wine_stop() {
  wineserver -k >/dev/null 2>&1 || true
}
