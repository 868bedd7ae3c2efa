# Sourced by the Windows-build tests that need a screen: a private Xvfb display and a Wine prefix
# apart from the other tests' with its own wineserver, so that a test neither sees nor disturbs the
# windows of another test running at the same time (tests sharing one such prefix must take turns:
# ctest's RESOURCE_LOCK). Usage:
#   source xvfb_wine.sh; xvfb_wine_start <prefix folder> [WIDTHxHEIGHT]; ...; (stopped on exit)
# Sets DISPLAY, WINEPREFIX, XVFB_SIZE.

xvfb_wine_stop() {
  if [[ -n "${WINEPREFIX:-}" ]]; then wineserver -k >/dev/null 2>&1 || true; fi
  if [[ -n "${XVFB_PID:-}" ]]; then
    kill "$XVFB_PID" 2>/dev/null || true
    wait "$XVFB_PID" 2>/dev/null || true
    XVFB_PID=
  fi
  [[ -n "${XVFB_DISPLAY_FILE:-}" ]] && rm -f "$XVFB_DISPLAY_FILE"
}

xvfb_wine_start() {
  local prefix=$1
  XVFB_SIZE=${2:-1280x800}
  XVFB_DISPLAY_FILE=$(mktemp)
  trap xvfb_wine_stop EXIT
  # -displayfd lets the server pick a free display number itself, so parallel tests never race
  # for one.
  # -br: a black root, so that what is not a window has one known colour.
  Xvfb -displayfd 3 -screen 0 "${XVFB_SIZE}x24" -br -nolisten tcp 3>"$XVFB_DISPLAY_FILE" >/dev/null 2>&1 &
  XVFB_PID=$!
  local i
  for i in $(seq 100); do
    [[ -s "$XVFB_DISPLAY_FILE" ]] && break
    kill -0 "$XVFB_PID" 2>/dev/null || { echo "xvfb_wine: Xvfb did not start" >&2; return 1; }
    sleep 0.1
  done
  [[ -s "$XVFB_DISPLAY_FILE" ]] || { echo "xvfb_wine: Xvfb gave no display number" >&2; return 1; }
  export DISPLAY=":$(tr -d '[:space:]' <"$XVFB_DISPLAY_FILE")"
  export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  mkdir -p "$WINEPREFIX"
  wineserver -p
  wine wineboot -i >/dev/null 2>&1 || true
  # A crash must end the program with its code instead of waiting on a dialog on this display.
  wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /t REG_SZ \
    /d selk-no-debugger /f >/dev/null 2>&1 || true
}
