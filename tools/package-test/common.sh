# Shared by the checks that tools/test-package.sh runs on fresh Debian 12 machines.
# They run as root from the carrier clone, which holds the package, the folder's archive and the
# input files (see tools/test-package.sh).

step() { printf '\n== %s\n' "$*"; }
fail() { printf 'FAILED: %s\n' "$*"; exit 1; }

# expect_in TEXT WORD...: every WORD occurs in TEXT
expect_in() {
  local text=$1 word; shift
  for word in "$@"; do
    grep -qF -- "$word" <<<"$text" || fail "'$word' not in the output"
  done
}

apt_install() {
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "$@" >/tmp/apt.log 2>&1 ||
    { tail -n 30 /tmp/apt.log; fail "apt-get install $*"; }
}

# show_window PROGRAM...: starts PROGRAM on a virtual X display and waits (at most 30 s) until a
# window of class "quillmere" is mapped; prints the window's line, then ends the program.
show_window() {
  Xvfb :77 -screen 0 1280x900x24 -nolisten tcp >/tmp/xvfb.log 2>&1 &
  local xvfb=$! i id found=""
  export DISPLAY=:77
  for i in $(seq 1 50); do xwininfo -root >/dev/null 2>&1 && break; sleep 0.1; done
  "$@" >/tmp/gui.out 2>/tmp/gui.err &
  local gui=$!
  for i in $(seq 1 60); do
    for id in $(xwininfo -root -tree 2>/dev/null | awk '/\("quillmere"/ {print $1}'); do
      if xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable'; then
        found=$(xwininfo -root -tree | grep -F "$id ")
        break 2
      fi
    done
    kill -0 "$gui" 2>/dev/null || break
    sleep 0.5
  done
  if [ -n "$found" ]; then
    echo "window after $((i / 2)) s:$found"
    sleep 2
    kill -0 "$gui" 2>/dev/null || fail "the program ended after showing its window"
    # EXPECT_LOADED: a library the running program must have loaded (its path, as mapped)
    if [ -n "${EXPECT_LOADED:-}" ]; then
      grep -qF "$EXPECT_LOADED" "/proc/$gui/maps" || {
        kill "$gui" 2>/dev/null; kill "$xvfb" 2>/dev/null
        fail "$EXPECT_LOADED is not loaded"
      }
      echo "loaded: $EXPECT_LOADED"
    fi
  fi
  kill "$gui" 2>/dev/null; wait "$gui" 2>/dev/null
  kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null
  unset DISPLAY
  echo "-- standard output (first lines):"; head -n 15 /tmp/gui.out
  echo "-- standard error (first lines):"; head -n 15 /tmp/gui.err
  [ -n "$found" ] || fail "no window of $1 appeared"
}
