# Sourced by the scripts that run Windows programs: a Wine prefix inside the build tree, one
# persistent wineserver for the whole run, no crash dialogs. Call wine_stop when done.
: "${SELK_WIN_BUILD:=build/windows}"
export WINEPREFIX="$(cd "$SELK_WIN_BUILD" && pwd)/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY

wine_start() {
  local fresh=0
  [[ -d "$WINEPREFIX" ]] || fresh=1
  wineserver -p
  wine wineboot -i >/dev/null 2>&1 || true
  if [[ $fresh -eq 1 ]]; then
    # Without this a crashing program waits on a debugger dialog instead of exiting.
    wine reg delete 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /f \
      >/dev/null 2>&1 || true
  fi
}

wine_stop() {
  wineserver -k >/dev/null 2>&1 || true
}
