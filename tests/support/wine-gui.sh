# Shared by the tests that run our Windows window programs under Wine on a
# virtual display and look at the screen. Source it, then call
#   wine_gui_init "$0" "$@"      (arguments: WINE_RUN BIN_DIR TESTS_DIR)
# which restarts the test inside xvfb-run once and sets wine_run, bin, tests
# and work (a scratch folder removed at the end, with every program started).

wine_gui_init() {
  local script="$1"
  shift
  if [ -z "${REVU_WINE_GUI_DISPLAY:-}" ]; then
    REVU_WINE_GUI_DISPLAY=1 exec xvfb-run -a -s "-screen 0 ${REVU_SCREEN:-1280x1024}x24" "$script" "$@"
  fi
  wine_run="$(readlink -f "$1")"
  bin="$(readlink -f "$2")"
  tests="$(readlink -f "$3")"
  work="$(mktemp -d)"
  started=()
  # A Wine server from another display would put our windows there: each
  # test has one of its own, ended with it.
  end_all_programs
  trap wine_gui_cleanup EXIT
}

# Ends every Windows program of the test (a killed wine-run leaves its
# program running) and the Wine server with them.
end_all_programs() { "$wine_run" --end-all; }

wine_gui_cleanup() {
  local pid
  for pid in "${started[@]}"; do kill "$pid" 2>/dev/null || true; done
  # REVU_KEEP_SHOTS=FOLDER keeps the screenshots for a person to look at.
  if [ -n "${REVU_KEEP_SHOTS:-}" ]; then
    mkdir -p "$REVU_KEEP_SHOTS" && cp "$work"/*.png "$REVU_KEEP_SHOTS"/ 2>/dev/null || true
  fi
  end_all_programs
  rm -rf "$work"
}

fail() {
  echo "$(basename "$0"): $*" >&2
  local pid
  for pid in "${started[@]}"; do
    [ -f "$work/stderr.$pid" ] && { echo "--- what it printed:" >&2; cat "$work/stderr.$pid" >&2; }
  done
  [ -f "$work/fail.png" ] || shot "$work/fail.png" 2>/dev/null || true
  exit 1
}

# The build machine's files as Windows sees them.
win() { printf 'Z:%s' "$1"; }

# start PROGRAM.exe ARGS...: in the background; its id in $last_started.
start() {
  # The files are named by the background process itself ($BASHPID is $!
  # there), so nothing here races it to files it has yet to open.
  (exec "$wine_run" "$@" >"$work/stdout.$BASHPID" 2>"$work/stderr.$BASHPID") &
  last_started=$!
  started+=("$last_started")
}

shot() { import -window root "$1" 2>/dev/null; }

# pixel FILE X Y: "R,G,B" in 0..255.
pixel() {
  /usr/bin/convert "$1" -format "%[fx:int(255*p{$2,$3}.r)],%[fx:int(255*p{$2,$3}.g)],%[fx:int(255*p{$2,$3}.b)]" info:
}

# near "R,G,B" "R,G,B" [TOLERANCE]: every channel within the tolerance.
near() {
  local IFS=,
  local -a a=($1) b=($2)
  local t="${3:-24}" i d
  for i in 0 1 2; do
    d=$((a[i] - b[i]))
    ((d < 0)) && d=$((-d))
    ((d <= t)) || return 1
  done
}

# The X window Wine made for a program's visible top-level window whose
# title contains TEXT (waits up to 30 s); its id in $found_window.
wait_window() {
  local text="$1" id
  for _ in $(seq 150); do
    for id in $(xdotool search --onlyvisible --name "$text" 2>/dev/null); do
      found_window="$id"
      return 0
    done
    sleep 0.2
  done
  return 1
}

# geometry WINDOW: sets wx, wy, ww, wh (position on the screen and size).
geometry() {
  local key value
  while IFS='=' read -r key value; do
    case "$key" in X) wx=$value ;; Y) wy=$value ;; WIDTH) ww=$value ;; HEIGHT) wh=$value ;; esac
  done < <(xdotool getwindowgeometry --shell "$1")
}

# count_colour FILE X Y W H COLOUR: how many pixels of that part of the
# screenshot are within 12 % of the colour.
count_colour() {
  /usr/bin/convert "$1" -crop "$4x$5+$2+$3" +repage -fuzz 12% -fill black +opaque "$6" -fill white -opaque "$6" \
    -format "%[fx:int(mean*w*h+0.5)]" info:
}
