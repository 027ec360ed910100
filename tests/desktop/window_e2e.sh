#!/usr/bin/env bash
# Runs the built desktop app in a virtual X server (CTest wraps this script
# in xvfb-run and the program runner) with a temporary home, and checks what
# crossed the bridge.
#   window_e2e.sh <case> <fixture app> <app> <artefact folder>
# roundtrip   the fixture page's calls reach native commands and their answers
#             reach the page; its inline script is kept from running by the
#             page's policy; a snapshot of the window is kept
# frontend    the app as built (its embedded front end) starts, shows its page
#             and gets an answer to a bridge call; a snapshot is kept
# no_display  without a display the app ends with status 101
# account     signed in through the sidecar beside the app against the fake
#             service (verification link and code on the sign-in lines), the
#             app shows the account with its balance and picture; snapshot kept
# sign_out    signed in as for account, the user opens the account menu with
#             the mouse and chooses sign-out from the keyboard; the sidecar
#             then reports the user signed out; snapshot kept
# feedback    signed in as for account, the user opens the feedback dialog
#             from the account menu, types a report and sends it; the sidecar
#             delivers it to the fake service and the send is answered;
#             snapshot kept
# launch      signed in as for account, the fixture page picks a project folder
#             twice through the GTK folder chooser (driven with xdotool: the
#             first cancelled, the second a folder inside a git work tree) and
#             opens claude there in a terminal "foot" that records its words;
#             snapshot kept
# overview    signed in as for account: the overview once targets, balance
#             and usage are in (snapshot kept)
# tools       signed in as for account: the tools view from the keyboard,
#             whose refresh button, reached with Tab and pressed, reloads the list
#             of all 31 targets; then the button and a row's star take the
#             pointer at their centre (no scroll bar of the list lies over
#             them), and a click on the button reloads it again
#             (snapshot kept)
# diagnose    signed in as for account, with a claude on PATH that records
#             any start: the user shows the tools view from the rail and
#             clicks Claude Code's diagnose; the sidecar's doctor report comes
#             back and is shown (snapshot kept), and claude was never started;
#             its one warning, the standing sanitizer proxy not running, is
#             not a problem: Activity files the diagnosis as done, and
#             Problems stays empty
# sign_out_profiles
#             signed in as for account with the Codex and Claude profiles and
#             the Continue blocks present, the user signs out from the
#             account menu: the profiles are gone, the user's own lines stay
# benchmark   signed in as for account with two stand-in AI coding tools
#             (claude and codex on PATH: they edit the clone as an agent would
#             and print their own transcript lines) and a stand-in go grader:
#             the user opens the benchmark view, picks the task repository
#             through the folder chooser and a quick prompt, and runs the two
#             default candidates; the real sidecar runs each in its own clone,
#             the window gets their live progress, ranks the results, and
#             uploads them through the sidecar with the signature the fake
#             service checks (picture of the ranked results kept); Activity
#             lists the run's start, its end and the upload
# layout      signed in as for account, at the window's minimum size of 848×560
#             in English and in Russian: no view scrolls sideways or moves the
#             frame (the tools view with a self-check report shown), the
#             header keeps the app's name and its terminal picker opens its
#             list in sight, and the window's colour before the page paints
#             is the page's own (pictures of each view kept)
# benchmark_scroll
#             signed in as for account, at 848×560, with stand-in agents that
#             work for a minute: during the run the wheel over the view, the
#             header and the rail scrolls the view alone, live progress keeps
#             the view where it is, and a second click where Stop was once the
#             stopped run has ended starts nothing (pictures kept)
# update      the app finds 0.29.0 on loopback release hosts (a test CA, a
#             package signed by minisign with a key made for the run), shows
#             the dialog with the notes (snapshot kept), installs the new app
#             and sidecar into a folder of its own when the user chooses
#             install, and relaunches with --updated (recorded by the probe);
#             started with --updated it tells the user (snapshot kept)
# launch_failure
#             signed in, then the service down: Claude Code opened from its
#             detail through the project picker and the folder chooser runs
#             in a real xterm, where the client fails; the terminal stays on
#             its error until Return, and the page says the tool was started
#             in the terminal, not opened (snapshot and the terminal's text kept)
# desktop_client
#             an installed desktop client opened from its detail: its program
#             is started and the URL opener never gets the file; the page says
#             it was started, and a client with no build for this system is
#             not offered (snapshot kept)
# web_agent_quit
#             signed in, a web agent started through the app (its page served
#             by a process it starts in the background); when the app quits no
#             process of the agent's group is left (snapshot kept)
# terminal_runs
#             signed in, the app in Japanese, only a real xterm on its PATH:
#             installing Claude Code from its detail fails in the terminal at
#             once (no installer there); within 5 s of the terminal's last
#             line (which names "tollvane") the page says the installation
#             ended with its status, and Activity lists it under Problems.
#             Then, with a claude installed, opening it in a project starts
#             the client in xterm, which asks its first question in Japanese
#             (pictures and the terminal's text kept)
# service_down
#             signed in, then the service gone: the overview names the host
#             and the cause (the connection refused), with a Retry, and says
#             neither "All clear" nor "Ready"; the service back at the same
#             address, a click on
#             Retry brings the balance back at once, while the app's own polls
#             are held (the page made to say it is hidden, which they skip)
#             (pictures kept)
# web_process signed in, the window's web process killed as a crash would end
#             it: the page comes back by itself with the view it showed,
#             its calls are answered, a click on the rail shows another view,
#             and the status bar says the window was reloaded; killed again
#             soon after, the window shows its plain message in place of the
#             page instead of loading it a third time (pictures kept)
# unreadable_credentials
#             signed in, the service up: the credentials file then replaced by
#             text that is no record, a rescan's balance fails on this
#             computer; the overview says the sign-in file cannot be read, on
#             a card of its own, and nothing says the service is down (the
#             status bar says "Ready") (picture kept)
# work_area   without a window manager, the window asked to fill the whole
#             1400×1000 screen keeps its proportions within the screen
#             (1400×925), not the 1513 px its height would give
# memory      signed in as for account, on a machine without a graphics
#             device: every view shown in a larger window, then the window
#             back at 1120×740; the web process runs no software GL (none of
#             Mesa's rasteriser threads) and its own memory (the private
#             pages WebKit counts against its limit) is under 160 MB
# The app given is a test build with the window probe, except for no_display,
# which runs the shipped app, and launch, which runs the fixture page. The
# layout and benchmark_scroll cases ask the page where things are through
# the probe (window_page.js) and have it take the pictures.
set -uo pipefail
case=$1 fixture=$2 app=$3 artefacts=$4 service=${5:-} update_host=${6:-}
mkdir -p "$artefacts"
# Its runner (program_runner_main) gives it a temporary HOME with the XDG
# folders, and removes it with every process left running.
tmp=$HOME
report=$tmp/report.txt
# The case's time. Its runner ends it after TOLLVANE_RUNNER_DEADLINE seconds.
# The waits below wait for what the window shows for as long as the case has
# time, not for a time of their own: a loaded machine's sanitizer build has
# taken over a minute to show the app's first page. They give up 10 s before
# the runner would, so that a failure still says what it waited for.
case_end=$((SECONDS + ${TOLLVANE_RUNNER_DEADLINE:-110} - 10))
# In the sanitizer build, the GUI libraries' own leaks at exit are not ours.
export LSAN_OPTIONS="suppressions=$(dirname "$0")/lsan-gui.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
# Nor the type check failing on their objects in the standard library code
# they share with the program (see the file).
export UBSAN_OPTIONS="suppressions=$(dirname "$0")/ubsan-gui.supp${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"

# A failure ends the whole case, also from inside `$(...)` or a pipe, where
# `exit` alone would end only that subshell, and its text goes to standard
# error, which neither a capture nor `>/dev/null` takes.
trap 'exit 1' USR1
fail() {
  {
    echo "FAIL: $*"
    echo "--- report"
    cat "$report" 2>/dev/null
    echo "--- stderr"
    cat "$tmp/stderr" 2>/dev/null
  } >&2
  [ "$BASHPID" = "$$" ] || kill -USR1 "$$"
  exit 1
}

# The app's own time limit, after which it ends with status 3: what is left
# of the case's time, unless the case sets app_timeout_ms.
app_time_ms() {
  echo "${app_timeout_ms:-$(((case_end > SECONDS ? case_end - SECONDS : 1) * 1000))}"
}

run_app() {  # <binary> <exit-after keys> <snapshot> [app arguments…]
  TOLLVANE_CONNECT_TEST_REPORT=$report TOLLVANE_CONNECT_TEST_EXIT_AFTER=$2 \
    TOLLVANE_CONNECT_TEST_SNAPSHOT=$3 TOLLVANE_CONNECT_TEST_TIMEOUT_MS=$(app_time_ms) \
    "$1" "${@:4}" 2>"$tmp/stderr"
}

# Whether the app that writes the report has ended: nothing more will come.
app_ended() {
  grep -q ' stopped$' "$report" 2>/dev/null
}

# Waits until the report has a line matching the pattern; fails when the app
# ends without it or the case's time is up.
wait_report() {  # <pattern> <what>
  until grep -q -- "$1" "$report" 2>/dev/null; do
    if app_ended; then
      grep -q -- "$1" "$report" || fail "the app ended before $2"
      break
    fi
    ((SECONDS < case_end)) || fail "timed out waiting for $2"
    sleep 0.1
  done
}

# Waits until the page has run a reply matching the pattern. On a busy
# machine the page can run a reply seconds after the app sent it, and keys or
# clicks sent before then reach the page it showed before.
wait_shown() {  # <reply pattern> <what>
  wait_report "$1" "$2"
  local id
  id=$(grep -- "$1" "$report" | head -n 1 | sed -n 's/.*reply(\([0-9]*\),.*/\1/p')
  wait_report "^[0-9]* evaluated $id\$" "$2 on the page"
}

# Finds the app's window and gives it the keyboard focus (without a window
# manager nobody does). Sets window and its geometry X, Y, WIDTH, HEIGHT.
focus_main_window() {
  window=$(xdotool search --sync --onlyvisible --name '^Tollvane Connect$' | head -n 1)
  [ -n "$window" ] || fail "no window"
  eval "$(xdotool getwindowgeometry --shell "$window")"
  xdotool windowfocus --sync "$window"
}

sign_in_with_sidecar() {  # sets url and sidecar
  coproc SERVICE { "$service" "$tmp/benchmark-uploads"; }
  read -r url <&"${SERVICE[0]}" || fail "the fake service did not start"
  sidecar=$(dirname "$app")/tollvane-sidecar
  [ -x "$sidecar" ] || fail "no sidecar beside the app"
  TOLLVANE_NO_UPDATE_CHECK=1 "$sidecar" auth login --format=json-lines --api-base "$url" >"$tmp/login" 2>"$tmp/stderr" ||
    fail "sign-in through the sidecar failed"
}

# Starts the app signed in through the sidecar, waits until the account area
# shows the balance and the picture, and opens the account menu with the
# mouse; the opened menu holds the focus on its first item. Sets app_job.
open_account_menu() {  # <exit-after keys> <snapshot>
  sign_in_with_sidecar
  TOLLVANE_NO_UPDATE_CHECK=1 start_app "$1" "$2"
  app_job=$app_pid
  wait_shown 'reply([0-9]*, true, {"balance_usd":12.5})' "the account area"
  wait_shown 'reply([0-9]*, true, {"mime":"image/png"' "the picture"
  focus_main_window
  # The account button, clicked where the page lays it out until its menu
  # is open: a busy machine's page can drop a click while it is settling.
  for _ in $(seq 5); do
    click_on '[data-testid=account-button]'
    sleep 0.5
    [ "$(ask_page "box('[data-testid=account-menu]') !== null")" = true ] && return
  done
  fail "the account menu did not open"
}

# Runs the command (clicks or keys) until the page asks for what the pattern
# matches, looking for it every 0.2 s for 2 s after each try; fails when the
# app has ended or the case's time is up. The command must be harmless when
# it lands before the page is ready.
until_asked() {  # <pattern> <what> <command…>
  local pattern=$1 what=$2 wait
  shift 2
  while ((SECONDS < case_end)) && ! app_ended; do
    "$@"
    for wait in $(seq 10); do
      grep -q -- "$pattern" "$report" && return 0
      sleep 0.2
    done
  done
  grep -q -- "$pattern" "$report" || fail "$what was not asked for"
}

# Waits for the next folder chooser and answers it with the keys; fails
# (keeping a picture named after the case) when it stays open for the rest of
# the case's time. On a busy machine the chooser can lose keys sent before
# it has caught up with the ones before them, so keys it did not act on
# within 8 s are sent again: they must give the same answer when sent twice.
pick_folder() {  # <case> <keys…>
  local name=$1
  shift
  wait_report '"cmd":"pick_project_directory"' "the folder picker call"
  local chooser deadline
  chooser=$(xdotool search --sync --onlyvisible --name '^Choose a project folder$' | head -n 1)
  [ -n "$chooser" ] || fail "no folder chooser"
  while ((SECONDS < case_end)); do
    # Gone while the last try was still being looked at: answered.
    xdotool windowfocus --sync "$chooser" 2>/dev/null || return 0
    sleep 0.3
    "$@"
    # The chooser closes once it has answered.
    deadline=$((SECONDS + 8))
    while xdotool search --onlyvisible --name '^Choose a project folder$' >/dev/null 2>&1; do
      ((SECONDS < deadline)) || continue 2
      sleep 0.1
    done
    return 0
  done
  command -v import >/dev/null && import -window root "$artefacts/window-$name-chooser.png"
  fail "the folder chooser stayed open"
}

# Chooses the folder in the next chooser: typed into the location bar,
# Return goes into it, and Select (the default button) chooses it.
# Ctrl+A makes a second try replace what the first one typed.
choose_folder() {  # <case> <folder>
  pick_folder "$1" sh -c "xdotool key ctrl+l && sleep 0.3 && xdotool key ctrl+a && xdotool type --delay 10 '$2/' && sleep 0.5 && xdotool key Return && sleep 0.7 && xdotool key alt+s"
}

# Starts the app in the background with the probe's page script and taking
# requests (see ask_page and picture). Sets app_pid.
# `app_path`, when set, is the app's PATH.
start_app() {  # <exit-after keys> <snapshot> [app arguments…]
  mkdir -p "$tmp/requests"
  PATH=${app_path:-$PATH} TOLLVANE_CONNECT_TEST_REPORT=$report TOLLVANE_CONNECT_TEST_EXIT_AFTER=$1 \
    TOLLVANE_CONNECT_TEST_SNAPSHOT=$2 TOLLVANE_CONNECT_TEST_TIMEOUT_MS=$(app_time_ms) \
    TOLLVANE_CONNECT_TEST_REQUESTS=$tmp/requests TOLLVANE_CONNECT_TEST_PAGE_SCRIPT=${page_script:-} \
    "$app" "${@:3}" 2>"$tmp/stderr" &
  app_pid=$!
}

# Quits the app start_app started, as its user would, and fails unless it
# ends well: what it stops at quit is stopped, and the sanitizer build's
# checks at exit run.
quit_app() {
  : >"$tmp/requests/quit"
  wait "$app_pid" || fail "app exited with status $?"
}

# Asks the page of the running app for the value of a script expression,
# with the helpers of window_page.js at hand, and prints it as JSON. The app
# takes the question from its requests folder and notes the answer. Prints
# nothing and fails (status 1) when the app ends first; the case fails when
# its time is up.
ask_page() {  # <expression>
  local before
  before=$(grep -c ' inspected ' "$report")
  { cat "$(dirname "$0")/window_page.js" && printf '\n(%s)\n' "$1"; } >"$tmp/question.js"
  mv "$tmp/question.js" "$tmp/requests/question.js"
  until (($(grep -c ' inspected ' "$report") > before)); do
    app_ended && return 1
    ((SECONDS < case_end)) || fail "the page did not answer: $1"
    sleep 0.1
  done
  grep ' inspected ' "$report" | tail -n 1 | cut -d' ' -f3-
}

# Asks until the answer passes the jq filter, or fails when the app has ended
# or the case's time is up; prints it.
await_page() {  # <expression> <jq condition> <what>
  local answer
  for (( ; ; )); do
    answer=$(ask_page "$1") || fail "$3: the app ended"
    jq -e "$2" <<<"$answer" >/dev/null 2>&1 && break
    ((SECONDS < case_end)) || fail "$3: $answer"
    sleep 0.3
  done
  echo "$answer"
}

# Clicks the middle of the element the selector finds first, scrolled into
# sight.
click_on() {  # <selector>
  local b
  b=$(await_page "inSight('$1')" '. != null' "no $1")
  xdotool mousemove --window "$window" "$(jq '.x + (.width / 2 | floor)' <<<"$b")" \
    "$(jq '.y + (.height / 2 | floor)' <<<"$b")" click 1
}

# The ids of the balance requests the page has sent.
balance_calls() {
  grep -o 'received {"id":[0-9]*,"cmd":"account_balance"' "$report" | grep -o '[0-9][0-9]*'
}

# Clicks the element until the page has sent more than <asked> balance
# requests: clicked again while a busy page has not acted on the click.
click_until_balance_asked() {  # <asked> <selector> <what>
  until (($(balance_calls | wc -l) > $1)); do
    ((SECONDS < case_end)) || fail "$3 asked for no balance"
    click_on "$2"
    for _ in $(seq 10); do
      (($(balance_calls | wc -l) > $1)) && break
      sleep 0.2
    done
  done
}

# Shows the view with a click on its name in the rail, clicked again until
# the page shows it (a busy page can drop a click while it is settling).
show_view() {  # <view>
  until [ "$(ask_page "document.querySelector('.view:not([hidden])')?.dataset.testid ?? null")" = "\"view-$1\"" ]; do
    ((SECONDS < case_end)) || fail "the $1 view did not show"
    click_on "[data-testid=nav-$1]"
    sleep 0.3
  done
}

# A picture of the page as the user sees it, taken by the app.
picture() {  # <name>
  local file=$artefacts/window-$1.png
  rm -f "$file"
  echo "$file" >"$tmp/picture"
  mv "$tmp/picture" "$tmp/requests/picture"
  wait_report " picture $file\$" "the picture $1"
}

case $case in
roundtrip)
  snap=$artefacts/window-roundtrip.png
  rm -f "$snap"
  run_app "$fixture" menu_bar_main_window_open "$snap" || fail "app exited with status $?"
  grep -q ' load-finished tollvane://localhost/index.html$' "$report" || fail "the page did not load"
  # Each answer reached the page: the last call carries what the page got.
  grep -q '"cmd":"menu_bar_main_window_open".*"version 0.28.8"' "$report" || fail "no version answer in the page"
  grep -q '"round trip 2024-02-29 1.5"' "$report" || fail "the stored snapshot did not come back"
  grep -q '"refused: Command plugin:shell|open not allowed by ACL"' "$report" || fail "no refusal text"
  grep -q '"inline script blocked"' "$report" || fail "the inline script ran"
  if grep -q 'inline_script_ran' "$report"; then fail "the inline script reached the bridge"; fi
  [ -s "$snap" ] || fail "no snapshot"
  ;;
frontend)
  snap=$artefacts/window-frontend.png
  rm -f "$snap"
  # The fixture page's last call, or the front end's sign-in status read.
  run_app "$app" menu_bar_main_window_open,auth_status "$snap" || fail "app exited with status $?"
  # The front end may have rewritten its address by then (it mirrors its view).
  grep -q ' load-finished tollvane://localhost/' "$report" || fail "the page did not load"
  grep -q ' received ' "$report" || fail "no bridge call from the page"
  grep -q ' evaluate window.__TOLLVANE__.reply(' "$report" || fail "no answer to the page"
  [ -s "$snap" ] || fail "no snapshot"
  ;;
account)
  snap=$artefacts/window-account.png
  rm -f "$snap"
  sign_in_with_sidecar
  grep -q '"type":"verification","verification_uri":"https://[^"]*","user_code":"[^"]*"' "$tmp/login" ||
    fail "no verification line"
  grep -q '"type":"authorized","username":"alice"' "$tmp/login" || fail "no authorized line"
  TOLLVANE_NO_UPDATE_CHECK=1 run_app "$app" 'account_balance+account_avatar' "$snap" || fail "app exited with status $?"
  grep -q 'reply([0-9]*, true, {"signed_in":true,"username":"alice"' "$report" || fail "not signed in"
  grep -q 'reply([0-9]*, true, {"balance_usd":12.5})' "$report" || fail "no balance"
  grep -q 'reply([0-9]*, true, {"mime":"image/png","data":"iVBOR' "$report" || fail "no picture"
  [ -s "$snap" ] || fail "no snapshot"
  exec {SERVICE[1]}>&-
  wait
  ;;
feedback)
  snap=$artefacts/window-feedback-sent.png
  rm -f "$snap"
  open_account_menu send_feedback "$snap"
  # Feedback is the account menu's fourth item; the dialog opens with the
  # focus on its details field.
  xdotool key --delay 50 Tab Tab Tab Return
  await_page "document.activeElement?.dataset.testid ?? null" '. == "feedback-details"' \
    "the feedback dialog's details field did not take the focus" >/dev/null
  xdotool type --delay 20 'The tools list is slow'
  # A busy page takes the typed keys in late: the send button is skipped by
  # Tab while it is disabled, so the keys below must wait for the whole text.
  await_page "typedAndEnabled('[data-testid=feedback-details]', '[data-testid=feedback-send]')" \
    '.text == "The tools list is slow" and .enabled' "the report did not reach the details field" >/dev/null
  # Details, contact, cancel, send.
  xdotool key --delay 50 Tab Tab Tab Return
  wait "$app_job" || fail "app exited with status $?"
  id=$(grep -o '"id":[0-9]*,"cmd":"send_feedback"' "$report" | head -n 1 | grep -o '[0-9][0-9]*')
  [ -n "$id" ] || fail "no feedback call"
  grep -q '"cmd":"send_feedback","args":{"kind":"bug","content":"The tools list is slow"' "$report" ||
    fail "the feedback call does not carry the report"
  grep -q "reply($id, true, null)" "$report" || fail "the feedback was not delivered: $(grep "reply($id," "$report")"
  [ -s "$snap" ] || fail "no snapshot"
  exec {SERVICE[1]}>&-
  wait
  ;;
sign_out)
  snap=$artefacts/window-signed-out.png
  rm -f "$snap"
  open_account_menu auth_logout "$snap"
  # Sign-out is the menu's fifth item.
  xdotool key --delay 50 Tab Tab Tab Tab Return
  wait "$app_job" || fail "app exited with status $?"
  grep -q 'received {"id":[0-9]*,"cmd":"auth_logout"' "$report" || fail "no sign-out call"
  grep -q 'reply([0-9]*, true, {"signed_in":false})' "$report" || fail "the sign-out was not answered"
  TOLLVANE_NO_UPDATE_CHECK=1 "$sidecar" auth status --format=json >"$tmp/status" 2>>"$tmp/stderr"
  grep -q '"signed_in":false' "$tmp/status" || fail "the client is still signed in: $(cat "$tmp/status")"
  [ -s "$snap" ] || fail "no snapshot"
  exec {SERVICE[1]}>&-
  wait
  ;;
launch)
  snap=$artefacts/window-launch.png
  rm -f "$snap"
  # The chooser keeps its settings in memory rather than asking for dconf.
  export GSETTINGS_BACKEND=memory
  sign_in_with_sidecar
  # A recording terminal and an installed claude first on PATH.
  mkdir -p "$tmp/bin" "$tmp/work/repo/src/proj"
  printf '#!/bin/sh\npwd > "%s/foot.cwd"\nprintf "%%s\\0" "$@" > "%s/foot.argv"\n' "$tmp" "$tmp" >"$tmp/bin/foot"
  printf '#!/bin/sh\nexit 0\n' >"$tmp/bin/claude"
  chmod +x "$tmp/bin/foot" "$tmp/bin/claude"
  git init -q "$tmp/work/repo" || fail "git init failed"
  export PATH="$tmp/bin:$PATH"
  TOLLVANE_NO_UPDATE_CHECK=1 run_app "$app" active_cli_sessions "$snap" &
  app_job=$!
  pick_folder launch xdotool key Escape
  choose_folder launch "$tmp/work/repo/src/proj"
  wait "$app_job" || fail "app exited with status $?"
  proj=$(cd "$tmp/work/repo/src/proj" && pwd -P)
  picks=$(grep -o '"id":[0-9]*,"cmd":"pick_project_directory"' "$report" | grep -o '[0-9][0-9]*')
  [ "$(echo "$picks" | wc -l)" = 2 ] || fail "not two picks: $picks"
  grep -q "reply($(echo "$picks" | head -n 1), true, null)" "$report" || fail "the cancelled pick did not answer null"
  grep -q "reply($(echo "$picks" | tail -n 1), true, {\"path\":\"$proj\",\"name\":\"proj\",\"is_git\":true})" "$report" ||
    fail "the chosen folder was not described"
  id=$(grep -o '"id":[0-9]*,"cmd":"configure_and_open_cli"' "$report" | head -n 1 | grep -o '[0-9][0-9]*')
  [ -n "$id" ] || fail "no open call"
  grep -q "reply($id, true, null)" "$report" || fail "the open failed: $(grep "reply($id," "$report")"
  deadline=$case_end
  until [ -s "$tmp/foot.argv" ]; do
    ((SECONDS < deadline)) || fail "the terminal was not started"
    sleep 0.1
  done
  side=$(cd "$(dirname "$sidecar")" && pwd -P)/tollvane-sidecar
  # The folder, then the sidecar's words inside the wrapper that keeps a
  # failed command's terminal open, with the name it shows and the folder
  # where it leaves how the run ended.
  mapfile -d '' words <"$tmp/foot.argv"
  [[ ${words[5]} == "${TMPDIR:-/tmp}"/tollvane-connect-run-* ]] || fail "no run folder: ${words[*]@Q}"
  expected=("--working-directory=$proj" /bin/sh -c "${words[3]}" tollvane "${words[5]}" "$side" use claude --group auto)
  [ "${words[*]@Q}" = "${expected[*]@Q}" ] || fail "the terminal got other words: ${words[*]@Q}"
  [ -s "$snap" ] || fail "no snapshot"
  exec {SERVICE[1]}>&-
  wait
  ;;
overview)
  sign_in_with_sidecar
  # The overview is the first view; it has all its figures once these answer.
  snap=$artefacts/window-overview.png
  rm -f "$snap"
  TOLLVANE_NO_UPDATE_CHECK=1 run_app "$app" 'list_targets+account_overview+account_balance' "$snap" ||
    fail "app exited with status $?"
  grep -q 'reply([0-9]*, true, \[{"id":"' "$report" || fail "no target list"
  [ -s "$snap" ] || fail "no overview snapshot"
  exec {SERVICE[1]}>&-
  wait
  ;;
tools)
  sign_in_with_sidecar
  # Ctrl+F shows the tools view; the list's refresh button reloads it, from
  # the keyboard and then with the pointer, and the second reload ends the run.
  snap=$artefacts/window-tools.png
  rm -f "$snap"
  TOLLVANE_NO_UPDATE_CHECK=1 app_timeout_ms=80000 start_app 'list_targets*3' "$snap"
  app_job=$app_pid
  wait_shown 'reply([0-9]*, true, \[{"id":"' "the first target list"
  focus_main_window
  # Ctrl+F after a click on the status bar's left end, which gives the page
  # the keyboard, puts the focus in the tools view's search field; Tab moves
  # it to the refresh button beside it, and Space presses it. A busy
  # machine's page can drop a key sent while it is still settling, and the
  # button is disabled while a load runs, so the round is repeated until the
  # reload is asked for.
  for _ in $(seq 8); do
    xdotool mousemove --window "$window" 20 $((HEIGHT - 10)) click 1
    xdotool key --delay 100 ctrl+f
    sleep 0.5
    if [ "$(ask_page 'document.activeElement ? document.activeElement.id : null')" = '"rail-search"' ]; then
      xdotool key --delay 100 Tab space
      for _ in $(seq 10); do
        (($(grep -c 'received {"id":[0-9]*,"cmd":"list_targets"' "$report") >= 2)) && break 2
        sleep 0.3
      done
    fi
    sleep 1
  done
  (($(grep -c 'received {"id":[0-9]*,"cmd":"list_targets"' "$report") >= 2)) || fail "the list was not reloaded"
  await_page "document.querySelector('[data-testid=targets-refresh]').disabled" '. == false' "the refresh button enabled" \
    >/dev/null
  # The list scrolls, and WebKit's scroll bar lies over the list's right
  # edge, where the refresh button and the stars are: nothing may cover them
  # once the reloaded list is in place. A busy machine can still be drawing
  # it when the reload is asked for, and was once seen with a star covered a
  # moment after the button was enabled again: the page is asked until nothing
  # covers them, which a scroll bar lying over them never passes.
  await_page "coveredAtCentre('targets-refresh', 'favorite-claude_code')" '. == []' \
    "covered at their centre" >/dev/null
  for _ in $(seq 5); do
    click_on '[data-testid=targets-refresh]'
    for _ in $(seq 20); do
      (($(grep -c 'received {"id":[0-9]*,"cmd":"list_targets"' "$report") >= 3)) && break 2
      sleep 0.3
    done
  done
  (($(grep -c 'received {"id":[0-9]*,"cmd":"list_targets"' "$report") >= 3)) || fail "a click did not reload the list"
  wait "$app_job" || fail "app exited with status $?"
  last=$(grep 'reply([0-9]*, true, \[{"id":"' "$report" | tail -n 1)
  [ "$(grep -o '"label_key":' <<<"$last" | wc -l)" = 31 ] || fail "the list does not hold 31 targets"
  [ -s "$snap" ] || fail "no tools snapshot"
  exec {SERVICE[1]}>&-
  wait
  ;;
benchmark)
  snap=$artefacts/window-benchmark.png
  rm -f "$snap"
  export GSETTINGS_BACKEND=memory
  sign_in_with_sidecar
  # The task repository: a Go module whose stand-in grader passes when
  # NOTES.md holds no TODO. The user picks a folder inside it.
  repo=$tmp/work/task
  mkdir -p "$tmp/bin" "$repo/pkg"
  printf 'package pkg\n' >"$repo/pkg/pkg.go"
  printf 'module example.com/task\n\ngo 1.19\n' >"$repo/go.mod"
  seq 1 20 | sed 's/^/line /' >"$repo/lib.txt"
  git -C "$repo" init -q && git -C "$repo" add -A &&
    git -C "$repo" -c user.name=t -c user.email=t@example.com commit -q -m task || fail "no task repository"
  cat >"$tmp/bin/go" <<'GO'
#!/bin/sh
# Stand-in grader: `go test ./...` passes when the notes are done.
[ "$1" = test ] || exit 2
grep -q '^done' NOTES.md && ! grep -q TODO NOTES.md
GO
  # Stand-in agents: they answer the launcher's probes, then, in the
  # clone, add a 10-line NOTES.md and delete 3 lines of lib.txt, printing
  # their tool's transcript lines as they go. Claude's notes pass the grader,
  # Codex's do not.
  cat >"$tmp/bin/claude" <<AGENT
#!/bin/sh
name=\${0##*/}
for a in "\$@"; do
  case \$a in
  --help | -h)
    printf '%s\\n' --bare --no-session-persistence --dangerously-skip-permissions \\
      --dangerously-bypass-approvals-and-sandbox --dangerously-bypass-hook-trust --json --model
    exit 0 ;;
  --version) echo "\$name 9.9.9"; exit 0 ;;
  esac
done
# Codex's own model metadata, which the launcher builds its catalogue on.
if [ "\$1" = debug ]; then
  echo '{"models":[{"slug":"gpt-5.2"}]}'
  exit 0
fi
printf '%s\\n' "\$PWD" "\$@" >"$tmp/\$name.argv"
env >"$tmp/\$name.env"
if [ "\$name" = claude ]; then
  echo '{"type":"assistant","message":{"content":[{"type":"tool_use","id":"t1","name":"Write","input":{"file_path":"NOTES.md"}}]}}'
  sleep 1
  seq 1 10 | sed 's/^/done /' >NOTES.md
  sed -i 1,3d lib.txt
  echo '{"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"t1","is_error":false}]}}'
  sleep 4
  echo '{"type":"result","usage":{"input_tokens":1200,"output_tokens":300},"total_cost_usd":0.012}'
else
  echo '{"type":"item.started","item":{"id":"c1","type":"command_execution","command":"sed -i 1,3d lib.txt"}}'
  sleep 1
  seq 1 10 | sed 's/^/TODO /' >NOTES.md
  sed -i 1,3d lib.txt
  echo '{"type":"item.completed","item":{"id":"c1","type":"command_execution","command":"sed -i 1,3d lib.txt","exit_code":0,"status":"completed"}}'
  echo '{"type":"item.completed","item":{"id":"f1","type":"file_change","changes":[{"path":"NOTES.md","kind":"add"}]}}'
  sleep 4
  echo '{"type":"turn.completed","usage":{"input_tokens":900,"cached_input_tokens":0,"output_tokens":200}}'
fi
AGENT
  cp "$tmp/bin/claude" "$tmp/bin/codex"
  chmod +x "$tmp/bin/go" "$tmp/bin/claude" "$tmp/bin/codex"
  export PATH="$tmp/bin:$PATH"
  TOLLVANE_NO_UPDATE_CHECK=1 start_app "" ""
  wait_shown 'reply([0-9]*, true, \[{"id":"' "the target list"
  focus_main_window
  # Until the benchmark view asks for its catalogue: a click on the status
  # bar gives the page the keyboard, and Ctrl+3 shows the view.
  until_asked 'received {"id":[0-9]*,"cmd":"benchmark_catalog"' "the catalogue" \
    sh -c "xdotool mousemove $((X + 20)) $((Y + HEIGHT - 10)) click 1 && xdotool key ctrl+3"
  wait_shown 'reply([0-9]*, true, {"version":1,"harnesses"' "the model catalogue"
  # The first quick prompt fills the task, and the repository button asks
  # for the folder chooser: each clicked where the page lays it out.
  click_on '[data-testid=bm-preset-bug]'
  click_on '[data-testid=bm-repository]'
  choose_folder benchmark "$repo/pkg"
  wait_shown 'reply([0-9]*, true, {"path":"[^"]*","name":"pkg","is_git":true})' "the chosen repository"
  xdotool windowfocus --sync "$window"
  await_page "document.querySelector('[data-testid=bm-run]').disabled" '. == false' "Run enabled" >/dev/null
  click_on '[data-testid=bm-run]'
  wait_report '"cmd":"benchmark_run"' "the run"
  # The live rows in the window while the agents work, scrolled into view.
  wait_report 'event("benchmark://progress", {[^}]*"phase":"agent","budget_elapsed_ms":[1-9][0-9]*,"changed_files":2,"additions":10,"deletions":3,' \
    "a live progress row with the agent's changes"
  xdotool mousemove $((X + 600)) $((Y + 400)) click --repeat 10 --delay 20 5
  sleep 1
  import -window root "$artefacts/window-benchmark-progress.png"
  wait_shown 'reply([0-9]*, true, {"run_id":"' "the benchmark outcome"
  # Upload, clicked where the page lays it out; once it is answered, a
  # picture of the ranked results.
  click_on '[data-testid=bm-upload]'
  wait_report '"cmd":"benchmark_upload"' "the upload"
  upload=$(grep -o '"id":[0-9]*,"cmd":"benchmark_upload"' "$report" | head -n 1 | grep -o '[0-9][0-9]*')
  wait_shown "reply($upload, " "the upload's answer"
  picture benchmark
  # Activity lists the run, its end and the upload, oldest last.
  show_view activity
  entries=$(await_page "activityEntries()" 'any(.[]; .[1] | startswith("Benchmark results"))' "the upload in Activity")
  [ "$(jq -c '[.[] | select(.[1] | test("^Benchmark"))]' <<<"$entries")" = \
    '[["ok","Benchmark results uploaded."],["ok","Benchmark of 2 combinations finished."],["info","Benchmark of 2 combinations started."]]' ] ||
    fail "Activity lists: $entries"
  picture benchmark-activity
  quit_app
  grep -q '"cmd":"benchmark_run","args":{"request":{"run_id":"run-[^"]*","repository":"'"$repo"'/pkg","task":"Find and fix the bug[^"]*","candidates":\[{"harness":"claude","model":"claude-sonnet-4-5"},{"harness":"codex","model":"gpt-5.2"}\],"timeout_seconds":1800}' \
    "$report" || fail "the run was not asked for with the form's task, repository and candidates"
  outcome=$(grep -o 'reply([0-9]*, true, {"run_id":".*' "$report" | head -n 1)
  run_id=$(sed -n 's/^reply([0-9]*, true, {"run_id":"\([^"]*\)".*/\1/p' <<<"$outcome")
  # Ranked: the candidate whose notes pass the grader first.
  grep -q '"grader":"go test ./...","uploadable":true,"results":\[{"harness":"claude","model":"claude-sonnet-4-5","status":"passed","score":100,[^}]*"changed_files":2,"additions":10,"deletions":3,"diff_truncated":false,"input_tokens":1200,"output_tokens":300,"cost_usd":0.012,[^}]*},{"harness":"codex","model":"gpt-5.2","status":"tests_failed","score":0,[^}]*"input_tokens":900,"output_tokens":200,' \
    <<<"$outcome" || fail "not the ranked outcome: $outcome"
  # Both transcripts reached the live rows.
  for h in claude codex; do
    grep -q 'event("benchmark://progress", {[^}]*"harness":"'$h'",[^}]*"phase":"agent",[^}]*"activity":{"supported":true,"last_kind":"[a-z]' \
      "$report" || fail "no live activity of $h"
  done
  grep -q "reply([0-9]*, true, {\"run_id\":\"$run_id\",\"imported_results\":2})" "$report" ||
    fail "the upload was not answered: $(grep -o 'reply([0-9]*, [a-z]*, [^)]*benchmark_upload[^)]*)' "$report")"
  # The fake service checked the signature, and got the ranked results.
  [ "$(wc -l <"$tmp/benchmark-uploads")" = 1 ] || fail "not one signed upload"
  grep -q '^{"version":1,"run_id":"'"$run_id"'","repository_digest":"[0-9a-f]*","task_digest":"[0-9a-f]*","grader":"go test ./...","results":\[{"harness":"claude","model":"claude-sonnet-4-5","score":100,"cost_usd":0.012,"duration_ms":[0-9]*},{"harness":"codex","model":"gpt-5.2","score":0,"duration_ms":[0-9]*}\],"signature":"[0-9a-f]\{64\}"}$' \
    "$tmp/benchmark-uploads" || fail "the upload: $(cat "$tmp/benchmark-uploads")"
  # Each agent worked in a clone of its own, now gone, with pushes blocked;
  # the user's repository is as it was.
  for h in claude codex; do
    clone=$(head -n 1 "$tmp/$h.argv")
    case $clone in */tollvane-benchmark-*/candidate-[01]) ;; *) fail "$h ran in $clone" ;; esac
    [ ! -e "$clone" ] || fail "the clone $clone is still there"
    n=$(sed -n 's/^GIT_CONFIG_KEY_\([0-9]*\)=protocol\.file\.allow$/\1/p' "$tmp/$h.env")
    [ -n "$n" ] && grep -qx "GIT_CONFIG_VALUE_$n=never" "$tmp/$h.env" || fail "$h could push to a local path"
  done
  [ -z "$(git -C "$repo" status --porcelain)" ] || fail "the user's repository changed"
  [ -s "$snap" ] || fail "no snapshot"
  exec {SERVICE[1]}>&-
  wait
  ;;
diagnose)
  # Signed in as for account, with claude installed: a recording claude first
  # on PATH, which the self-check only looks for and must never start.
  snap=$artefacts/window-diagnose.png
  rm -f "$snap"
  sign_in_with_sidecar
  mkdir -p "$tmp/bin"
  printf '#!/bin/sh\nprintf "%%s\\n" "$@" >> "%s/claude.argv"\n' "$tmp" >"$tmp/bin/claude"
  chmod +x "$tmp/bin/claude"
  export PATH="$tmp/bin:$PATH"
  TOLLVANE_NO_UPDATE_CHECK=1 start_app "" ""
  wait_shown 'reply([0-9]*, true, \[{"id":"' "the target list"
  focus_main_window
  # "Tools" in the rail shows the tools view with Claude Code, the first
  # target, selected; its action row's diagnose button runs the self-check.
  # A busy page can handle input seconds late: both clicks are repeated until
  # the self-check is asked for. A diagnose click that lands on the overview
  # falls between its figures and its usage heading.
  for _ in $(seq 12); do
    grep -q 'received {"id":[0-9]*,"cmd":"target_diagnostics"' "$report" && break
    xdotool mousemove $((X + 89)) $((Y + 117)) click 1
    sleep 1.5
    grep -q 'received {"id":[0-9]*,"cmd":"target_diagnostics"' "$report" && break
    xdotool mousemove $((X + 632)) $((Y + 286)) click 1
    sleep 2
  done
  id=$(grep -o '"id":[0-9]*,"cmd":"target_diagnostics"' "$report" | head -n 1 | grep -o '[0-9][0-9]*')
  [ -n "$id" ] || fail "the self-check was not asked for"
  wait_shown "reply($id, " "the report"
  grep -q "\"id\":$id,\"cmd\":\"target_diagnostics\",\"args\":{\"targetId\":\"claude_code\",\"language\":\"en\"}" "$report" ||
    fail "the self-check was asked for another target or language"
  answer=$(grep "reply($id, " "$report" | head -n 1)
  [[ $answer == *"reply($id, true, {\"version\":1,\"status\":"* ]] || fail "no report: $answer"
  # The real sidecar's doctor against the fake service: the account and
  # gateway checks, and the tool found where the recording claude is.
  for check in '"section":"Account","name":"session authenticated","status":"ok","detail":"logged in as alice' \
    '"section":"Gateway","name":"backend reachable","status":"ok"' \
    "\"name\":\"claude\",\"status\":\"ok\",\"detail\":\"$tmp/bin/claude\",\"hint\":\"\"}]}"; do
    [[ $answer == *"$check"* ]] || fail "the report lacks $check: $answer"
  done
  [ ! -e "$tmp/claude.argv" ] || fail "claude was started: $(cat "$tmp/claude.argv")"
  await_page "box('[data-testid=diagnostics]')" '. != null' "the report on the page" >/dev/null
  picture diagnose
  [ -s "$snap" ] || fail "no picture of the report"
  # Its one warning is the command line's standing sanitizer proxy, which
  # is not running and which the app never uses.
  found=${answer#*"reply($id, true, "}
  warned=$(jq -c '[.status, [.checks[] | select(.status != "ok") | [.name, .status]]]' <<<"${found%)}")
  [ "$warned" = '["warn",[["sanitizer proxy","warn"]]]' ] ||
    fail "not a report whose one warning is the sanitizer proxy (is something on 127.0.0.1:8888?): $warned"
  # Activity files the diagnosis as done, not as a problem: the user's
  # request ran, and what it found is in its report.
  show_view activity
  entries=$(await_page "activityEntries()" 'any(.[]; .[1] | startswith("Diagnosis"))' "the diagnosis in Activity")
  [ "$(jq -c '[.[] | select((.[1] | startswith("Diagnosis")) or .[0] == "bad")]' <<<"$entries")" = \
    '[["info","Diagnosis of Claude Code: Warnings."]]' ] || fail "Activity lists: $entries"
  click_on '[data-testid=filter-bad]'
  await_page "document.querySelector('[data-testid=filter-bad]').getAttribute('aria-pressed')" '. == "true"' "the Problems filter" >/dev/null
  problems=$(ask_page "[activityEntries(), box('[data-testid=activity-empty]') !== null]")
  [ "$(jq -c . <<<"$problems")" = '[[],true]' ] || fail "Problems list: $problems"
  picture diagnose-problems
  quit_app
  exec {SERVICE[1]}>&-
  wait
  ;;
sign_out_profiles)
  snap=$artefacts/window-signed-out-profiles.png
  rm -f "$snap"
  config=${XDG_CONFIG_HOME:-$HOME/.config}
  mkdir -p "$config/Tollvane Connect/Codex" "$config/Claude-Tollvane" "$HOME/.continue"
  printf 'model_provider = "tollvane"\n' >"$config/Tollvane Connect/Codex/config.toml"
  printf '{}' >"$config/Claude-Tollvane/claude_desktop_config.json"
  printf 'name: mine\n# >>> tollvane connect >>>\nmodels:\n  - name: Tollvane\n# <<< tollvane connect <<<\n' \
    >"$HOME/.continue/config.yaml"
  printf 'MINE=1\n# >>> tollvane connect >>>\nTOLLVANE_KEY=k\n# <<< tollvane connect <<<\n' >"$HOME/.continue/.env"
  open_account_menu auth_logout "$snap"
  xdotool key --delay 50 Tab Tab Tab Tab Return
  wait "$app_job" || fail "app exited with status $?"
  grep -q 'reply([0-9]*, true, {"signed_in":false})' "$report" || fail "the sign-out was not answered"
  [ ! -e "$config/Tollvane Connect/Codex" ] || fail "the Codex profile is still there"
  [ ! -e "$config/Claude-Tollvane" ] || fail "the Claude profile is still there"
  [ "$(cat "$HOME/.continue/config.yaml")" = "name: mine" ] ||
    fail "config.yaml: $(cat "$HOME/.continue/config.yaml")"
  [ "$(cat "$HOME/.continue/.env")" = "MINE=1" ] || fail ".env: $(cat "$HOME/.continue/.env")"
  exec {SERVICE[1]}>&-
  wait
  ;;
layout)
  # At the window's minimum size, in English and in Russian: no view scrolls
  # sideways (the tools view with a diagnosis shown included), the header
  # keeps the app's name and its terminal picker opens its list, and the
  # window's colour before the page paints is the page's own.
  export GSETTINGS_BACKEND=memory
  sign_in_with_sidecar
  mkdir -p "$tmp/bin"
  # Two terminals at least, so the header offers a choice, and an installed
  # claude for the self-check (never started by it).
  for t in foot kitty claude; do printf '#!/bin/sh\nexit 0\n' >"$tmp/bin/$t" && chmod +x "$tmp/bin/$t"; done
  export PATH="$tmp/bin:$PATH"
  for lang in en ru; do
    report=$tmp/report-layout-$lang.txt
    page_script=$tmp/page-$lang.js
    printf "localStorage.setItem('tollvane.connect.language', '%s');\n" "$lang" >"$page_script"
    TOLLVANE_NO_UPDATE_CHECK=1 app_timeout_ms=100000 start_app "" ""
    wait_shown 'reply([0-9]*, true, \[{"id":"' "the target list"
    focus_main_window
    xdotool windowsize --sync "$window" 848 560
    await_page '[window.innerWidth, window.innerHeight, document.documentElement.lang]' \
      ". == [848, 560, \"$lang\"]" "the window at 848×560 in $lang" >/dev/null
    # A click on the status bar gives the page the keyboard.
    xdotool mousemove --window "$window" 20 550 click 1
    # The tools view: Claude Code's self-check, then each view in turn.
    xdotool key ctrl+2
    await_page "box('[data-testid=action-diagnose]')" '. != null' "the tools view in $lang" >/dev/null
    click_on '[data-testid=action-diagnose]'
    wait_report 'reply([0-9]*, true, {"version":1,"status":' "the self-check in $lang"
    await_page "box('[data-testid=diagnostics]')" '. != null' "the report in $lang" >/dev/null
    for n in 2 1 3 4 5; do
      xdotool key "ctrl+$n"
      answer=$(await_page "({ view: document.querySelector('.view:not([hidden])').dataset.testid, faults: sidewaysFaults(), frame: frame() })" \
        ".view == (\"view-\" + ([\"overview\", \"tools\", \"benchmark\", \"activity\", \"settings\"][$n - 1]))" "view $n in $lang")
      view=$(jq -r '.view' <<<"$answer")
      [ "$(jq -c '.faults' <<<"$answer")" = '[]' ] || fail "$view in $lang spills over: $(jq -c '.faults' <<<"$answer")"
      [ "$(jq -c '.frame | [.page, .header, .status]' <<<"$answer")" = '[0,0,560]' ] ||
        fail "$view in $lang moves the frame: $(jq -c '.frame' <<<"$answer")"
      picture "layout-$lang-$view"
    done
    # The header at the minimum size: the name in sight, and the terminal
    # picker's list opened below it.
    xdotool key ctrl+2
    await_page "hiddenParts('.header .wordmark')" '. == []' "the app's name in $lang" >/dev/null
    click_on '[data-testid=header-terminal] > button'
    answer=$(await_page "hiddenParts('[data-testid=header-terminal] [role=listbox] > li')" '. == []' \
      "the header's terminal list in $lang")
    id=$(grep -o '"id":[0-9]*,"cmd":"list_terminals"' "$report" | head -n 1 | grep -o '[0-9][0-9]*')
    installed=$(grep "reply($id, true, " "$report" | head -n 1 | sed 's/.*reply([0-9]*, true, \(.*\))$/\1/' |
      jq '[.[] | select(.installed)] | length')
    ((installed > 1)) || fail "fewer than two terminals installed: $installed"
    [ "$(ask_page "document.querySelectorAll('[data-testid=header-terminal] [role=option]').length")" = "$installed" ] ||
      fail "the list does not hold the $installed installed terminals in $lang"
    picture "layout-$lang-terminal-picker"
    # Before the page painted and since, the window showed the page's colour.
    colours=$(grep -o ' background #[0-9a-f]*$' "$report" | sort -u | cut -d' ' -f3)
    page_colour=$(ask_page "document.querySelector('meta[name=theme-color]').content")
    [ "$colours" = "$(jq -r . <<<"$page_colour")" ] ||
      fail "the window's colours in $lang were '$colours', the page's is $page_colour"
    quit_app
  done
  exec {SERVICE[1]}>&-
  wait
  ;;
benchmark_scroll)
  # A benchmark run at the minimum window size: the wheel during the run
  # moves the view alone (header, rail and status bar stay), the live
  # updates keep the view where the user put it, and Stop, clicked again
  # where it was once the run has ended, starts nothing.
  export GSETTINGS_BACKEND=memory
  sign_in_with_sidecar
  # The task repository, and stand-in agents that work for a minute,
  # writing a transcript line and a file every half second, so the window
  # gets progress all along.
  repo=$tmp/work/task
  "$(dirname "$0")/tools/benchmark_task.sh" "$repo" "$tmp/bin" 120 || fail "no task repository"
  export PATH="$tmp/bin:$PATH"
  app_timeout_ms=150000 TOLLVANE_NO_UPDATE_CHECK=1 start_app "" ""
  wait_shown 'reply([0-9]*, true, \[{"id":"' "the target list"
  focus_main_window
  xdotool windowsize --sync "$window" 848 560
  await_page '[window.innerWidth, window.innerHeight]' '. == [848, 560]' "the window at 848×560" >/dev/null
  until_asked 'received {"id":[0-9]*,"cmd":"benchmark_catalog"' "the catalogue" \
    sh -c "xdotool mousemove --window $window 20 550 click 1 && xdotool key ctrl+3"
  wait_shown 'reply([0-9]*, true, {"version":1,"harnesses"' "the model catalogue"
  click_on '[data-testid=bm-preset-bug]'
  click_on '[data-testid=bm-repository]'
  choose_folder benchmark_scroll "$repo/pkg"
  wait_shown 'reply([0-9]*, true, {"path":"[^"]*","name":"pkg","is_git":true})' "the chosen repository"
  xdotool windowfocus --sync "$window"
  await_page "document.querySelector('[data-testid=bm-run]').disabled" '. == false' "Run enabled" >/dev/null
  click_on '[data-testid=bm-run]'
  wait_report '"cmd":"benchmark_run"' "the run"
  wait_report 'event("benchmark://progress", {[^}]*"phase":"agent","budget_elapsed_ms":[1-9]' "the agents at work"
  before=$(await_page 'frame()' '.header == 0' "the frame")
  # The wheel over the view, over the header and over the rail.
  for spot in "500 350" "400 20" "90 300"; do
    read -r x y <<<"$spot"
    xdotool mousemove --window "$window" "$x" "$y" click --repeat 12 --delay 30 5
    sleep 0.5
    now=$(ask_page 'frame()')
    [ "$(jq -c '[.page, .header, .rail, .status]' <<<"$now")" = "$(jq -c '[.page, .header, .rail, .status]' <<<"$before")" ] ||
      fail "the wheel at $spot moved the frame: $before to $now"
    [ "$(jq -c '[.page, .header, .status]' <<<"$now")" = '[0,0,560]' ] || fail "the frame is not in place: $now"
  done
  held=$(jq '.view' <<<"$now")
  ((held > 0)) || fail "the wheel did not scroll the view: $now"
  picture benchmark-scroll-wheel
  # The live rows go on; the view stays where it is.
  events=$(grep -c 'event("benchmark://progress"' "$report")
  deadline=$case_end
  until (($(grep -c 'event("benchmark://progress"' "$report") >= events + 6)); do
    ((SECONDS < deadline)) || fail "no further progress"
    sleep 0.2
  done
  now=$(ask_page 'frame()')
  [ "$(jq '.view' <<<"$now")" = "$held" ] || fail "the updates moved the view: $held to $now"
  picture benchmark-scroll-updates
  # Stop, then a second click where Stop was once the run has ended.
  stop=$(ask_page "inSight('[data-testid=bm-stop]')")
  sx=$(jq '.x + (.width / 2 | floor)' <<<"$stop") sy=$(jq '.y + (.height / 2 | floor)' <<<"$stop")
  xdotool mousemove --window "$window" "$sx" "$sy" click 1
  wait_report '"cmd":"benchmark_cancel"' "the cancel"
  wait_report 'reply([0-9]*, false, {"code":"cancelled"})\|reply([0-9]*, true, {"run_id":' "the end of the run"
  await_page "box('[data-testid=bm-stop]')" '. == null' "Stop gone" >/dev/null
  xdotool mousemove --window "$window" "$sx" "$sy" click 1
  sleep 1.5
  [ "$(grep -c '"cmd":"benchmark_run"' "$report")" = 1 ] || fail "the late click on Stop started another run"
  picture benchmark-scroll-ended
  quit_app
  exec {SERVICE[1]}>&-
  wait
  ;;
update)
  [ -x "$update_host" ] || fail "no update host"
  coproc HOST { "$update_host" "$tmp/update-host"; }
  read -r manifest notes ca pubkey <&"${HOST[0]}" || fail "the update host did not start"
  install=$tmp/install
  mkdir -p "$install"
  printf 'app 0.28.8\n' >"$install/tollvane_connect"
  printf 'sidecar 0.28.8\n' >"$install/tollvane-sidecar"
  chmod 755 "$install/tollvane_connect" "$install/tollvane-sidecar"
  export TOLLVANE_CONNECT_TEST_UPDATE_MANIFEST=$manifest TOLLVANE_CONNECT_TEST_UPDATE_NOTES=$notes
  export TOLLVANE_CONNECT_TEST_UPDATE_CA=$ca TOLLVANE_CONNECT_TEST_UPDATE_PUBKEY=$pubkey
  export TOLLVANE_CONNECT_TEST_UPDATE_DIR=$install

  # The offer with its notes (picture kept), then the install from the
  # keyboard, in one start of the app: on a loaded machine each start of the
  # sanitizer build takes most of a minute. The dialog opens with the focus
  # on "later", and the next control is "install". Each key is sent when the
  # control it is meant for has the focus, and again if a busy page dropped
  # it, so that a lost Tab cannot send Return to "later" nor a lost Return
  # leave the app waiting for its time limit.
  report=$tmp/report-install.txt
  start_app "" ""
  app_job=$app_pid
  wait_shown 'reply([0-9]*, true, "Faster start-up' "the release notes"
  grep -q 'reply([0-9]*, true, {[^}]*"version":"0.29.0"' "$report" || fail "no offer of 0.29.0"
  grep -q 'reply([0-9]*, true, "Faster start-up.\\nThe tools list' "$report" || fail "no release notes"
  await_page "box('[data-testid=update-notes]') !== null" '. == true' "the dialog with the notes" >/dev/null
  picture update
  focus_main_window
  installing='received {"id":[0-9]*,"cmd":"plugin:updater|download_and_install"'
  until grep -q -- "$installing" "$report"; do
    # The app leaves once it has installed and relaunched, after which the
    # page cannot be asked again: the question then gets no answer.
    case $(ask_page 'document.activeElement?.dataset.testid ?? null') in
    '"update-later"') xdotool key Tab ;;
    '"update-install"')
      xdotool key Return
      # Time for the call to arrive before the focus is asked again.
      for _ in $(seq 50); do
        grep -q -- "$installing" "$report" && break 2
        sleep 0.2
      done
      ;;
    esac
    if ! grep -q -- "$installing" "$report"; then
      app_ended && fail "the app ended without asking for the install"
      ((SECONDS < case_end)) || fail "the install was not asked for"
    fi
    sleep 0.5
  done
  wait "$app_job" || fail "app exited with status $?"
  grep -q 'received {"id":[0-9]*,"cmd":"plugin:updater|download_and_install","args":{"rid":1,' "$report" ||
    fail "no install call"
  grep -q 'channel([0-9]*, 0, {"event":"Started","data":{"contentLength":[1-9][0-9]*}})' "$report" ||
    fail "no start of the download"
  [ "$(grep -c '"event":"Progress"' "$report")" -gt 1 ] || fail "the download reported no progress"
  grep -q '{"event":"Finished"}' "$report" || fail "the download did not finish"
  grep -q ' restart --updated$' "$report" || fail "no relaunch with --updated"
  [ "$(cat "$install/tollvane-sidecar")" = 'sidecar 0.29.0' ] || fail "the sidecar was not replaced"
  [ "$(head -n 1 "$install/tollvane_connect")" = 'app 0.29.0' ] || fail "the app was not replaced"

  # Started again as the relaunch starts it: the notice is told once, and the
  # page says the update is done. Its own check finds nothing to offer.
  snap=$artefacts/window-updated.png
  rm -f "$snap"
  report=$tmp/report-updated.txt
  TOLLVANE_CONNECT_TEST_UPDATE_MANIFEST=${manifest%/latest.json}/none.json \
    run_app "$app" update_relaunch_notice "$snap" --updated || fail "app exited with status $?"
  grep -q 'reply([0-9]*, true, true)' "$report" || fail "no relaunch notice"
  [ -s "$snap" ] || fail "no snapshot after the relaunch"
  exec {HOST[1]}>&-
  wait
  ;;
launch_failure)
  # Signed in, then the service goes down. "Open" on Claude Code (through the
  # project picker and the folder chooser) starts it in a real xterm, where
  # the client cannot reach the service and ends with its error: the
  # terminal stays open on that error until Return, and the page says the
  # tool was started in the terminal, not that it opened.
  snap=$artefacts/window-launch-failure.png
  rm -f "$snap"
  export GSETTINGS_BACKEND=memory
  sign_in_with_sidecar
  exec {SERVICE[1]}>&-
  wait "$SERVICE_PID"
  # The only terminal on the app's PATH is Debian's xterm, which writes what
  # it shows to a file; an installed claude beside it. The project is a
  # repository whose only folder is its .git: typing its path with its slash
  # in the chooser must not complete into .git/.
  mkdir -p "$tmp/term" "$tmp/work/proj/.git"
  ln -s "$(command -v xterm)" "$tmp/term/xterm"
  printf '#!/bin/sh\nexit 0\n' >"$tmp/term/claude"
  chmod +x "$tmp/term/claude"
  screen=$tmp/terminal.log
  printf 'XTerm*logging: true\nXTerm*logFile: %s\n' "$screen" >"$tmp/xterm.resources"
  XENVIRONMENT=$tmp/xterm.resources PATH=$tmp/term TOLLVANE_CONNECT_TEST_START_QUERY='?view=tools&target=claude_code' \
    TOLLVANE_NO_UPDATE_CHECK=1 run_app "$app" configure_and_open_cli "$snap" &
  app_job=$!
  wait_shown 'reply([0-9]*, true, \[{"id":"' "the target list"
  focus_main_window
  # Open on the detail shows the project picker, whose "Add project" asks
  # for the folder chooser.
  until_asked '"cmd":"pick_project_directory"' "the folder chooser" sh -c "xdotool mousemove $((X + 549)) $((Y + 286)) \
    click 1 && sleep 1 && xdotool mousemove $((X + 650)) $((Y + 427)) click 1"
  choose_folder launch_failure "$tmp/work/proj"
  wait_shown 'reply([0-9]*, true, {"path":"[^"]*","name":"proj","is_git":true})' "the chosen folder"
  # The picker now lists the folder; choosing it starts the tool there.
  until_asked '"cmd":"configure_and_open_cli"' "the launch" xdotool mousemove $((X + 560)) $((Y + 384)) click 1
  wait "$app_job" || fail "app exited with status $?"
  id=$(grep -o '"id":[0-9]*,"cmd":"configure_and_open_cli"' "$report" | head -n 1 | grep -o '[0-9][0-9]*')
  grep -q "\"id\":$id,\"cmd\":\"configure_and_open_cli\",\"args\":{\"tool\":\"claude\",[^}]*\"terminalId\":\"xterm\",\"language\":\"en\"}" \
    "$report" || fail "not claude in xterm: $(grep "\"id\":$id," "$report")"
  grep -q "reply($id, true, null)" "$report" || fail "the launch failed: $(grep "reply($id," "$report")"
  text=$(grep ' page-text ' "$report" | tail -n 1)
  [[ $text == *"Started Claude Code in the terminal."* ]] || fail "the page does not say the tool was started: $text"
  [[ $text != *"Opened Claude Code"* ]] || fail "the page says the tool opened: $text"
  # The client asks its first-run question, which a new user answers with
  # Return, then ends with its error; the terminal stays on it, waiting.
  shown() { sed 's/\x1b\[[0-9;?]*[A-Za-z]//g; s/\r//g' "$screen" 2>/dev/null; }
  deadline=$case_end
  answered=0
  until shown | grep -q 'Press Enter to close this window'; do
    ((SECONDS < deadline)) || fail "the terminal did not hold the failure; it showed: $(shown)"
    if ((answered == 0)) && shown | grep -q 'How should Tollvane launch coding tools?'; then
      term=$(xdotool search --onlyvisible --class xterm | head -n 1)
      [ -n "$term" ] && xdotool windowfocus --sync "$term" key Return && answered=1
    fi
    if ((answered)) && ! xdotool search --onlyvisible --class xterm >/dev/null 2>&1; then
      sleep 1
      shown | grep -q 'Press Enter to close this window' ||
        fail "the terminal closed with the failed command; it showed: $(shown)"
    fi
    sleep 0.2
  done
  shown | grep -q 'Error: .*127\.0\.0\.1' || fail "the terminal does not show the client's error: $(shown)"
  shown | grep -q '\[tollvane ended with status 1\.' || fail "no exit status shown: $(shown)"
  sleep 2
  term=$(xdotool search --onlyvisible --class xterm | head -n 1)
  [ -n "$term" ] || fail "the terminal closed with the failed command"
  # What the terminal shows, kept: its text, and a picture where ImageMagick is installed.
  shown >"$artefacts/window-launch-failure-terminal.txt"
  command -v import >/dev/null && import -window "$term" "$artefacts/window-launch-failure-terminal.png"
  # Return closes it.
  xdotool windowfocus --sync "$term" key Return
  deadline=$case_end
  while xdotool search --onlyvisible --class xterm >/dev/null 2>&1; do
    ((SECONDS < deadline)) || fail "the terminal stayed after Return"
    sleep 0.2
  done
  [ -s "$snap" ] || fail "no snapshot"
  ;;
service_down)
  # Signed in, then the service taken away: the overview says in words which
  # service does not answer, and not that all is clear. Brought back at the
  # same address, a click on Retry brings the balance back at once. The page
  # is first made to say it is hidden, which the app's own polls skip and a
  # Retry does not: the balance can then come back through the click alone.
  sign_in_with_sidecar
  port=${url##*:}
  exec {SERVICE[1]}>&-
  wait "$SERVICE_PID"
  TOLLVANE_NO_UPDATE_CHECK=1 start_app "" ""
  wait_shown 'reply([0-9]*, true, \[{"id":"' "the target list"
  focus_main_window
  # The card in words: the host that does not answer, what the app does
  # meanwhile, and Retry.
  card_text=$(jq -nc --arg host "127.0.0.1:$port" '[
    "Could not connect to the Tollvane service at \($host): connection refused",
    "The balance and usage could not be refreshed. Check your connection; the app asks again every 10 seconds.",
    "Retry"]')
  await_page "[...document.querySelectorAll('[data-testid=card-service] > *')].map((e) => e.textContent.trim())" \
    ". == $card_text" "the service card" >/dev/null
  await_page "[box('[data-testid=all-clear]'), document.querySelector('[data-testid=scan-state]')?.textContent, document.querySelector('[data-testid=figure-balance]')?.textContent]" \
    '. == [null, "Service unreachable", "Balance unavailable"]' "the overview while the service is down" >/dev/null
  picture service-down
  [ "$(ask_page "Object.defineProperty(document, 'hidden', { configurable: true, get: () => true }) && document.hidden")" = true ] ||
    fail "the page could not be made hidden"
  # A poll sent before that, still waiting for its answer, must not be the
  # one that finds the service back.
  for id in $(balance_calls); do wait_report "reply($id, " "the answer to balance request $id"; done
  asked=$(balance_calls | wc -l)
  coproc SERVICE { "$service" "$tmp/benchmark-uploads" "$port"; }
  read -r again <&"${SERVICE[0]}" || fail "the fake service did not start again"
  [ "$again" = "$url" ] || fail "the service came back at $again, not $url"
  clicked=$(date +%s%3N)
  # A click while the Retry runs does nothing, and once it has asked the card
  # stays until the answer is in.
  click_until_balance_asked "$asked" '[data-testid=service-retry]' "Retry"
  await_page "[document.querySelector('[data-testid=figure-balance]')?.textContent, box('[data-testid=card-service]'), document.querySelector('[data-testid=scan-state]')?.textContent]" \
    '. == ["$12.50", null, "Ready"]' "the balance after Retry" >/dev/null
  back=$(grep -m 1 ' evaluate .*reply([0-9]*, true, {"balance_usd":12.5})' "$report" | cut -d' ' -f1)
  echo "the balance was back $((back - clicked)) ms after the click on Retry"
  (($(balance_calls | wc -l) == asked + 1)) || fail "not one balance request after Retry: $(balance_calls | wc -l) after $asked"
  picture service-back
  quit_app
  exec {SERVICE[1]}>&-
  wait
  ;;
web_process)
  sign_in_with_sidecar
  TOLLVANE_NO_UPDATE_CHECK=1 start_app "" ""
  wait_shown 'reply([0-9]*, true, \[{"id":"' "the target list"
  focus_main_window
  show_view activity
  # Ends the app's web processes (WebKit may keep a spare one beside the
  # page's) as a crash would; prints how many.
  kill_web_processes() {
    local p n=0
    for p in $(cat /proc/"$app_pid"/task/*/children 2>/dev/null); do
      [ "$(cat "/proc/$p/comm" 2>/dev/null)" = WebKitWebProces ] || continue
      [ "$(cut -d' ' -f3 "/proc/$p/stat" 2>/dev/null)" = Z ] && continue
      kill -KILL "$p" && n=$((n + 1))
    done
    echo "$n"
  }
  (($(kill_web_processes) > 0)) || fail "no web process"
  # Back at the view it showed, marked as reloaded; the new page's first
  # calls are answered (the notice waits for the sign-in status).
  wait_report ' load-finished tollvane://localhost/index.html?view=activity&reloaded=1$' "the page loaded again"
  await_page "document.querySelector('[data-testid=live-message]')?.textContent" \
    '. == "The window stopped working and was reloaded."' "the status bar after the reload" >/dev/null
  picture web-process-reloaded
  await_page "document.querySelector('[data-testid=activity-message]')?.textContent" \
    '. == "The window stopped working and was reloaded."' "the reload in the activity log" >/dev/null
  [ "$(ask_page 'window.location.search')" = '"?view=activity"' ] || fail "the reload mark stayed in the address"
  # It takes clicks: the rail shows the tools view with its list.
  show_view tools
  await_page "document.querySelectorAll('[data-testid=view-tools] .target-row').length" '. > 0' \
    "the tools list after the reload" >/dev/null
  # Ended again soon after it came back: the plain message, no other load.
  # A minute after it came back an end is met with a reload again; on a
  # machine slow enough to take that long over the checks above, the page is
  # ended once more as soon as it is back.
  ends=1
  for (( ; ; )); do
    (($(kill_web_processes) > 0)) || fail "no web process after the reload"
    ends=$((ends + 1))
    until grep -q ' plain-message ' "$report" || (($(grep -c ' reload ' "$report") == ends)); do
      app_ended && fail "the app ended after the web process"
      ((SECONDS < case_end)) || fail "timed out waiting for the plain message"
      sleep 0.1
    done
    grep -q ' plain-message ' "$report" && break
    back=$(grep ' load-finished ' "$report" | sed -n "${ends}p" | cut -d' ' -f1)
    ended=$(grep ' web-process-ended ' "$report" | sed -n "${ends}p" | cut -d' ' -f1)
    ((ended - back >= 60000)) || fail "loaded again after an end $((ended - back)) ms after it came back"
    echo "the page ended $((ended - back)) ms after it came back and was loaded again"
    until (($(grep -c ' load-finished ' "$report") > ends)); do
      app_ended && fail "the app ended before the page was back"
      ((SECONDS < case_end)) || fail "timed out waiting for the page to be back"
      sleep 0.1
    done
  done
  grep -q ' plain-message This window stopped working again soon after it was reloaded, so it was not reloaded a second time. Close it and start Tollvane Connect again.$' "$report" ||
    fail "another message: $(grep ' plain-message ' "$report")"
  picture web-process-message
  quit_app
  (($(grep -c ' web-process-ended crashed$' "$report") == ends)) || fail "not $ends ends of the web process"
  (($(grep -c ' reload ' "$report") == ends - 1)) || fail "the page was loaded again after its last end"
  (($(grep -c ' load-finished ' "$report") == ends)) || fail "not $ends loads of the page"
  ;;
unreadable_credentials)
  # Signed in with the service up; once the balance is in, the credentials
  # file holds text that is no record, and a rescan asks for the balance
  # again. It fails on this computer, not at the service: the card says what
  # failed, and nothing says the service is down.
  sign_in_with_sidecar
  TOLLVANE_NO_UPDATE_CHECK=1 start_app "" ""
  wait_shown 'reply([0-9]*, true, {"balance_usd":12.5})' "the balance"
  focus_main_window
  # The runner's folders: the home and the XDG folders beside it.
  creds=$(find "$(dirname "$tmp")" -name credentials.json -path '*tollvane*' | head -n 1)
  [ -n "$creds" ] || fail "no credentials file beside $tmp"
  printf 'not a record\n' >"$creds"
  # A rescan while one runs asks nothing more.
  click_until_balance_asked "$(balance_calls | wc -l)" '[data-testid=rescan]' "the rescan"
  wait_report 'reply([0-9]*, false, {"code":"unavailable","cause":"credentials_unreadable"})' \
    "the balance's failure with its cause"
  card_text=$(jq -nc '[
    "The app cannot read your sign-in file (credentials.json): sign in again to replace it",
    "The balance and usage could not be read. The app asks again in a minute.",
    "Retry"]')
  await_page "[...document.querySelectorAll('[data-testid=card-local] > *')].map((e) => e.textContent.trim())" \
    ". == $card_text" "the card of what failed on this computer" >/dev/null
  await_page "[box('[data-testid=card-service]'), document.querySelector('[data-testid=scan-state]')?.textContent, document.querySelector('[data-testid=figure-balance]')?.textContent]" \
    '. == [null, "Ready", "Balance unavailable"]' "the overview with the credentials unreadable" >/dev/null
  if grep -q 'does not answer\|Service unreachable' <<<"$(ask_page 'document.body.innerText')"; then
    fail "the page tells the service as down: $(ask_page 'document.body.innerText')"
  fi
  picture unreadable-credentials
  quit_app
  exec {SERVICE[1]}>&-
  wait
  ;;
work_area)
  # Nothing but the app's own rule keeps the window on the screen here.
  TOLLVANE_NO_UPDATE_CHECK=1 start_app "" ""
  wait_report ' load-finished ' "the page"
  focus_main_window
  xdotool windowsize --sync "$window" 1400 1000
  deadline=$case_end
  for (( ; ; )); do
    eval "$(xdotool getwindowgeometry --shell "$window")"
    [ "$WIDTH" = 1400 ] && [ "$HEIGHT" = 925 ] && break
    ((SECONDS < deadline)) || fail "the window is ${WIDTH}×${HEIGHT} on the 1400×1000 screen"
    sleep 0.2
  done
  picture work-area
  quit_app
  [ -s "$artefacts/window-work-area.png" ] || fail "no picture"
  ;;
terminal_runs)
  # The app in Japanese, with a project, and a real xterm alone on its PATH
  # (its screen written to a file): Claude Code's installation fails in the
  # terminal at once, for its installer is not there either.
  export GSETTINGS_BACKEND=memory
  sign_in_with_sidecar
  mkdir -p "$tmp/term" "$tmp/work/proj"
  ln -s "$(command -v xterm)" "$tmp/term/xterm"
  screen=$tmp/terminal.log
  printf 'XTerm*logging: true\nXTerm*logFile: %s\n' "$screen" >"$tmp/xterm.resources"
  export XENVIRONMENT=$tmp/xterm.resources
  page_script=$tmp/page.js
  printf "localStorage.setItem('tollvane.connect.language', 'ja');\nlocalStorage.setItem('tollvane.connect.projects.v1', '%s');\n" \
    "[{\"path\":\"$tmp/work/proj\",\"name\":\"proj\",\"isGit\":false}]" >"$page_script"
  shown() { sed 's/\x1b\[[0-9;?]*[A-Za-z]//g; s/\r//g' "$screen" 2>/dev/null; }
  now_ms() { date +%s%3N; }
  # Waits until the terminal shows the text, or fails with what it showed.
  await_terminal() {  # <pattern> <what>
    local deadline=$case_end text
    # The text is taken whole first: grep -q leaving a pipe early would fail
    # the pipe.
    until text=$(shown) && grep -q -- "$1" <<<"$text"; do
      ((SECONDS < deadline)) || fail "the terminal did not show $2; it showed: $text"
      sleep 0.1
    done
  }
  close_terminal() {  # presses the keys in the xterm until it is gone
    local term deadline=$case_end
    while term=$(xdotool search --onlyvisible --class xterm | head -n 1) && [ -n "$term" ]; do
      ((SECONDS < deadline)) || fail "the terminal stayed open; it showed: $(shown)"
      xdotool windowfocus --sync "$term" key "$@" 2>/dev/null
      sleep 0.5
    done
  }
  TOLLVANE_CONNECT_TEST_START_QUERY='?view=tools&target=claude_code' TOLLVANE_NO_UPDATE_CHECK=1 \
    app_path=$tmp/term start_app "" ""
  wait_shown 'reply([0-9]*, true, \[{"id":"' "the target list"
  focus_main_window
  await_page "document.documentElement.lang" '. == "ja"' "the page in Japanese" >/dev/null
  until_asked '"cmd":"install_cli_tool"' "the installation" click_on '[data-testid=action-primary]'
  grep -q '"cmd":"install_cli_tool","args":{"tool":"claude","terminalId":"xterm","language":"ja"}' "$report" ||
    fail "not installed in xterm in Japanese: $(grep '"cmd":"install_cli_tool"' "$report")"
  await_terminal 'Press Enter to close this window' "the installer's end"
  ended=$(now_ms)
  shown | grep -q '\[tollvane ended with status 1\. Press Enter' || fail "the last line does not name tollvane: $(shown)"
  if shown | grep -q 'tollvane-sidecar'; then fail "the terminal names the internal program: $(shown)"; fi
  failure=$(await_page "document.querySelector('[data-testid=action-failure]')?.textContent ?? null" '. != null' \
    "the failed installation on the page")
  # When the app handed the end to the page, from its report's own clock: the
  # case's asking of the page is slow on a loaded machine, the app need not be.
  told=$(grep -m 1 ' evaluate .*launch://terminal-run-ended' "$report" | cut -d' ' -f1)
  [ -n "$told" ] || fail "the end did not reach the page"
  ((told - ended <= 5000)) || fail "the failure was told $((told - ended)) ms after the installer ended"
  echo "the failure was told $((told - ended)) ms after the installer ended"
  [ "$(jq -r . <<<"$failure")" = "インストールは終了コード 1 で終了しました。" ] || fail "the page said: $failure"
  grep -q ' evaluate .*launch://terminal-run-ended.*"target_id":"claude_code","kind":"install","status":1' "$report" ||
    fail "the end did not reach the page"
  picture terminal-runs-install-failed
  shown >"$artefacts/window-terminal-runs-install.txt"
  close_terminal Return
  # Activity: under Problems, with its status.
  xdotool key ctrl+4
  click_on '[data-testid=filter-bad]'
  problems=$(await_page "[...document.querySelectorAll('[data-testid=activity-entry][data-tone=bad] [data-testid=activity-message]')].map((e) => e.textContent)" \
    'length > 0' "the problems")
  jq -e 'any(.[]; contains("終了コード 1"))' <<<"$problems" >/dev/null || fail "Problems do not list the installation: $problems"
  picture terminal-runs-problems
  quit_app

  # With claude installed, opening it in the project: the client asks its
  # first question in Japanese.
  printf '#!/bin/sh\nexit 0\n' >"$tmp/term/claude"
  chmod +x "$tmp/term/claude"
  rm -f "$screen"
  report=$tmp/report-open.txt
  TOLLVANE_CONNECT_TEST_START_QUERY='?view=tools&target=claude_code' TOLLVANE_NO_UPDATE_CHECK=1 \
    app_path=$tmp/term start_app "" ""
  wait_shown 'reply([0-9]*, true, \[{"id":"' "the target list"
  focus_main_window
  # Open shows the project picker; the project starts the tool there.
  open_in_project() {
    click_on '[data-testid=action-primary]'
    click_on '[data-testid=picker-project]'
  }
  until_asked '"cmd":"configure_and_open_cli"' "the launch" open_in_project
  grep -q '"cmd":"configure_and_open_cli","args":{"tool":"claude","workingDirectory":"[^"]*/work/proj","terminalId":"xterm","language":"ja"}' \
    "$report" || fail "not opened in xterm in Japanese: $(grep '"cmd":"configure_and_open_cli"' "$report")"
  await_terminal 'Tollvane はコーディングツールをどのように起動しますか' "the first question in Japanese"
  shown >"$artefacts/window-terminal-runs-open.txt"
  command -v import >/dev/null &&
    import -window "$(xdotool search --onlyvisible --class xterm | head -n 1)" "$artefacts/window-terminal-runs-question.png"
  # The user takes each default with Return; the stand-in claude then ends
  # at once, and the terminal with it.
  close_terminal Return
  quit_app
  exec {SERVICE[1]}>&-
  wait
  ;;
web_agent_quit)
  # Signed in, with a stand-in DeepSeek Harness on PATH (its page served by a
  # server it starts in the background, its process group noted): "Open"
  # starts the agent through the sidecar and opens its page; then the app
  # quits, and no process of the agent's group is left, nor its port taken.
  snap=$artefacts/window-web-agent-quit.png
  rm -f "$snap"
  # The agents' ports are fixed: one user at a time (the unit tests hold
  # the same lock).
  coproc PORTS { python3 -c 'import fcntl, sys
f = open(sys.argv[1], "a")
fcntl.lockf(f, fcntl.LOCK_EX)
print("locked", flush=True)
sys.stdin.read()' "${TMPDIR:-/tmp}/tollvane-web-agent-ports.lock"; }
  read -r _ <&"${PORTS[0]}" || fail "the agents' port lock was not taken"
  (exec 3<>/dev/tcp/127.0.0.1/3080) 2>/dev/null && fail "port 3080 is in use by another program"
  sign_in_with_sidecar
  mkdir -p "$tmp/bin" "$tmp/dsh-page"
  printf '<html><title>DeepSeek Harness</title></html>' >"$tmp/dsh-page/index.html"
  cat >"$tmp/bin/dsh" <<DSH
#!/bin/sh
ps -o pgid= -p \$\$ | tr -d ' ' >"$tmp/dsh.pgid"
python3 -m http.server 3080 --bind 127.0.0.1 --directory "$tmp/dsh-page" >/dev/null 2>&1 &
wait
DSH
  printf '#!/bin/sh\nprintf "%%s\\n" "$@" >> "%s/opener.argv"\n' "$tmp" >"$tmp/bin/xdg-open"
  chmod +x "$tmp/bin/dsh" "$tmp/bin/xdg-open"
  export PATH="$tmp/bin:$PATH"
  # Whatever happens, the agent does not outlive the test.
  trap '[ -s "$tmp/dsh.pgid" ] && kill -TERM -- "-$(cat "$tmp/dsh.pgid")" 2>/dev/null' EXIT
  TOLLVANE_CONNECT_TEST_START_QUERY='?view=tools&target=deepseek_harness' TOLLVANE_NO_UPDATE_CHECK=1 \
    run_app "$app" web_agent_open "$snap" &
  app_job=$!
  wait_shown 'reply([0-9]*, true, \[{"id":"' "the target list"
  focus_main_window
  until_asked '"cmd":"web_agent_open"' "the agent" xdotool mousemove $((X + 549)) $((Y + 286)) click 1
  wait "$app_job" || fail "app exited with status $?"
  id=$(grep -o '"id":[0-9]*,"cmd":"web_agent_open"' "$report" | head -n 1 | grep -o '[0-9][0-9]*')
  grep -q "reply($id, true, null)" "$report" || fail "the agent did not start: $(grep "reply($id," "$report")"
  grep -qx 'http://127.0.0.1:3080' "$tmp/opener.argv" || fail "the agent's page was not opened"
  grep -q ' stopped$' "$report" || fail "the app did not stop what it started"
  pgid=$(cat "$tmp/dsh.pgid")
  [ -n "$pgid" ] || fail "the agent noted no process group"
  # The app has ended; what it stopped is given the rest of the case's time
  # to go (a loaded machine can be slow to end it).
  while pgrep -g "$pgid" >/dev/null; do
    ((SECONDS < case_end)) || fail "the agent's group outlived the app: $(pgrep -a -g "$pgid")"
    sleep 0.2
  done
  (exec 3<>/dev/tcp/127.0.0.1/3080) 2>/dev/null && fail "port 3080 is still taken after the app quit"
  [ -s "$snap" ] || fail "no snapshot"
  exec {SERVICE[1]}>&- {PORTS[1]}>&-
  wait
  ;;
desktop_client)
  # An installed desktop client (a stand-in chatbox on PATH that notes its
  # start) is opened from its detail: its program is started, and the URL
  # opener (a recording xdg-open first on PATH) is never handed the file.
  snap=$artefacts/window-desktop-client.png
  rm -f "$snap"
  sign_in_with_sidecar
  mkdir -p "$tmp/bin"
  printf '#!/bin/sh\nprintf "%%s\\n" "$0" "$@" > "%s/chatbox.started"\n' "$tmp" >"$tmp/bin/chatbox"
  printf '#!/bin/sh\nprintf "%%s\\n" "$@" >> "%s/opener.argv"\n' "$tmp" >"$tmp/bin/xdg-open"
  chmod +x "$tmp/bin/chatbox" "$tmp/bin/xdg-open"
  export PATH="$tmp/bin:$PATH"
  # The page starts on the tools view with Chatbox shown; its detail's first
  # button opens it.
  TOLLVANE_CONNECT_TEST_START_QUERY='?view=tools&target=chatbox' TOLLVANE_NO_UPDATE_CHECK=1 \
    run_app "$app" open_installed_target "$snap" &
  app_job=$!
  wait_shown 'reply([0-9]*, true, \[{"id":"' "the target list"
  focus_main_window
  until_asked 'received {"id":[0-9]*,"cmd":"open_installed_target"' "the open" \
    xdotool mousemove $((X + 549)) $((Y + 286)) click 1
  wait "$app_job" || fail "app exited with status $?"
  id=$(grep -o '"id":[0-9]*,"cmd":"open_installed_target"' "$report" | head -n 1 | grep -o '[0-9][0-9]*')
  grep -q "\"id\":$id,\"cmd\":\"open_installed_target\",\"args\":{\"targetId\":\"chatbox\"}" "$report" ||
    fail "another target was opened"
  grep -q "reply($id, true, null)" "$report" || fail "the open failed: $(grep "reply($id," "$report")"
  [ -s "$tmp/chatbox.started" ] || fail "the client's program was not started"
  [ "$(head -n 1 "$tmp/chatbox.started")" = "$(cd "$tmp/bin" && pwd -P)/chatbox" ] ||
    fail "another program was started: $(cat "$tmp/chatbox.started")"
  [ ! -e "$tmp/opener.argv" ] || fail "the opener was handed: $(cat "$tmp/opener.argv")"
  text=$(grep ' page-text ' "$report" | tail -n 1)
  [[ $text == *"Started Chatbox."* ]] || fail "the page does not say the client was started: $text"
  [[ $text != *"Opened Chatbox"* ]] || fail "the page says the client was opened: $text"
  # A client with no build for this system is offered no install.
  grep -q 'reply([0-9]*, true, \[.*{"id":"claude_desktop",[^}]*"support_state":"unsupported",[^}]*"action":{"kind":"unsupported","reason":"other_platform"}' "$report" ||
    fail "Claude Desktop is not shown as not available here"
  [ -s "$snap" ] || fail "no snapshot"
  exec {SERVICE[1]}>&-
  wait
  ;;
memory)
  for device in /dev/dri/card[0-9]* /dev/dri/renderD[0-9]* /dev/nvidia[0-9]*; do
    if [ -r "$device" ] && [ -w "$device" ]; then
      echo "skipped: the web view composes on this machine's graphics device"
      exit 77
    fi
  done
  sign_in_with_sidecar
  TOLLVANE_NO_UPDATE_CHECK=1 start_app "" ""
  wait_shown 'reply([0-9]*, true, \[{"id":"' "the target list"
  focus_main_window
  xdotool windowsize --sync "$window" 1380 912
  await_page '[window.innerWidth, window.innerHeight]' '.[0] >= 1300' "the larger window" >/dev/null
  # A click on the status bar gives the page the keyboard; then each view.
  xdotool mousemove --window "$window" 20 900 click 1
  for n in 2 3 4 5 1; do
    xdotool key "ctrl+$n"
    await_page "document.querySelector('.view:not([hidden])').dataset.testid" \
      ". == (\"view-\" + ([\"overview\", \"tools\", \"benchmark\", \"activity\", \"settings\"][$n - 1]))" "view $n" >/dev/null
  done
  xdotool windowsize --sync "$window" 1120 740
  await_page '[window.innerWidth, window.innerHeight]' '. == [1120, 740]' "the window at 1120×740" >/dev/null
  picture memory
  web=
  for p in $(cat /proc/"$app_pid"/task/*/children); do
    [ "$(cat "/proc/$p/comm")" = WebKitWebProces ] && web=$p
  done
  [ -n "$web" ] || fail "no web process"
  rasterisers=$(cat /proc/"$web"/task/*/comm | grep -c '^llvmpipe' || true)
  [ "$rasterisers" = 0 ] || fail "the web process runs $rasterisers software GL threads"
  kb=$(awk '/^[0-9a-f]+-[0-9a-f]+ / {anon = $6 == "" || $6 == "[heap]" || $6 ~ /^\[stack/}
            /^Private_Dirty:/ && anon {kb += $2} END {print kb + 0}' "/proc/$web/smaps")
  ((kb < 160 * 1024)) || fail "the web process holds $((kb / 1024)) MB of its own"
  quit_app
  exec {SERVICE[1]}>&-
  wait
  ;;
no_display)
  env -u DISPLAY -u WAYLAND_DISPLAY "$app" 2>"$tmp/stderr"
  status=$?
  [ "$status" = 101 ] || fail "exit status $status, expected 101"
  grep -q '^error while running application: ' "$tmp/stderr" || fail "no start-up failure line"
  ;;
*)
  echo "unknown case $case"
  exit 2
  ;;
esac
