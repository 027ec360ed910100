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
#             whose refresh button, clicked, reloads the list of all 31 targets
#             (snapshot kept)
# diagnose    signed in as for account, with a claude on PATH that records
#             any start: the user shows the tools view from the rail and
#             clicks Claude Code's diagnose; the sidecar's doctor report comes
#             back and is shown (snapshot kept), and claude was never started
# sign_out_profiles
#             signed in as for account with the Codex and Claude profiles and
#             the Continue blocks present, the user signs out from the
#             account menu: the profiles are gone, the user's own lines stay
# update      the app finds 0.29.0 on loopback release hosts (a test CA, a
#             package signed by minisign with a key made for the run), shows
#             the dialog with the notes (snapshot kept), installs the new app
#             and sidecar into a folder of its own when the user chooses
#             install, and relaunches with --updated (recorded by the probe);
#             started with --updated it tells the user (snapshot kept)
# The app given is a test build with the window probe, except for no_display,
# which runs the shipped app, and launch, which runs the fixture page.
set -uo pipefail
case=$1 fixture=$2 app=$3 artefacts=$4 service=${5:-} update_host=${6:-}
mkdir -p "$artefacts"
# Its runner (program_runner_main) gives it a temporary HOME with the XDG
# folders, and removes it with every process left running.
tmp=$HOME
report=$tmp/report.txt
# In the sanitizer build, the GUI libraries' own leaks at exit are not ours.
export LSAN_OPTIONS="suppressions=$(dirname "$0")/lsan-gui.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"

fail() {
  echo "FAIL: $*"
  echo "--- report"
  cat "$report" 2>/dev/null
  echo "--- stderr"
  cat "$tmp/stderr" 2>/dev/null
  exit 1
}

run_app() {  # <binary> <exit-after keys> <snapshot> [app arguments…]
  TOLLVANE_CONNECT_TEST_REPORT=$report TOLLVANE_CONNECT_TEST_EXIT_AFTER=$2 \
    TOLLVANE_CONNECT_TEST_SNAPSHOT=$3 TOLLVANE_CONNECT_TEST_TIMEOUT_MS=60000 \
    "$1" "${@:4}" 2>"$tmp/stderr"
}

# Waits until the report has a line matching the pattern, or fails after 60 s.
wait_report() {  # <pattern> <what>
  local deadline=$((SECONDS + 60))
  until grep -q -- "$1" "$report" 2>/dev/null; do
    ((SECONDS < deadline)) || fail "timed out waiting for $2"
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
  coproc SERVICE { "$service"; }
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
  TOLLVANE_NO_UPDATE_CHECK=1 run_app "$app" "$1" "$2" &
  app_job=$!
  wait_shown 'reply([0-9]*, true, {"balance_usd":12.5})' "the account area"
  wait_shown 'reply([0-9]*, true, {"mime":"image/png"' "the picture"
  focus_main_window
  # The account button is the header's last control, at its right end.
  xdotool mousemove --sync $((X + WIDTH - 30)) $((Y + 24)) click 1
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
  sleep 0.5
  xdotool type --delay 20 'The tools list is slow'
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
  printf '#!/bin/sh\npwd > "%s/foot.cwd"\nprintf "%%s\\n" "$@" > "%s/foot.argv"\n' "$tmp" "$tmp" >"$tmp/bin/foot"
  printf '#!/bin/sh\nexit 0\n' >"$tmp/bin/claude"
  chmod +x "$tmp/bin/foot" "$tmp/bin/claude"
  git init -q "$tmp/work/repo" || fail "git init failed"
  export PATH="$tmp/bin:$PATH"
  TOLLVANE_NO_UPDATE_CHECK=1 run_app "$app" active_cli_sessions "$snap" &
  app_job=$!
  pick_folder() {  # <keys…>: waits for the next chooser, answers it with the keys
    wait_report '"cmd":"pick_project_directory"' "the folder picker call"
    local chooser
    chooser=$(xdotool search --sync --onlyvisible --name '^Choose a project folder$' | head -n 1)
    [ -n "$chooser" ] || fail "no folder chooser"
    xdotool windowfocus --sync "$chooser"
    sleep 0.3
    "$@"
    # The chooser closes once it has answered.
    local deadline=$((SECONDS + 20))
    while xdotool search --onlyvisible --name '^Choose a project folder$' >/dev/null 2>&1; do
      if ((SECONDS >= deadline)); then
        command -v import >/dev/null && import -window root "$artefacts/window-launch-chooser.png"
        fail "the folder chooser stayed open"
      fi
      sleep 0.1
    done
  }
  pick_folder xdotool key Escape
  # The folder typed into the location bar: Return goes into it, and Select
  # (the default button) chooses it.
  pick_folder sh -c "xdotool key ctrl+l && sleep 0.3 && xdotool type --delay 10 '$tmp/work/repo/src/proj/' && sleep 0.5 && xdotool key Return && sleep 0.7 && xdotool key alt+s"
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
  deadline=$((SECONDS + 20))
  until [ -s "$tmp/foot.argv" ]; do
    ((SECONDS < deadline)) || fail "the terminal was not started"
    sleep 0.1
  done
  side=$(cd "$(dirname "$sidecar")" && pwd -P)/tollvane-sidecar
  printf -- '--working-directory=%s\n%s\nuse\nclaude\n--group\nauto\n' "$proj" "$side" >"$tmp/foot.expected"
  diff "$tmp/foot.expected" "$tmp/foot.argv" || fail "the terminal got other words"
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
  # Ctrl+F shows the tools view; the list's refresh button reloads it, and
  # the reload ends the run.
  snap=$artefacts/window-tools.png
  rm -f "$snap"
  TOLLVANE_NO_UPDATE_CHECK=1 run_app "$app" 'list_targets*2' "$snap" &
  app_job=$!
  wait_shown 'reply([0-9]*, true, \[{"id":"' "the first target list"
  focus_main_window
  # A click on the status bar's left end gives the page the keyboard.
  xdotool mousemove --sync $((X + 20)) $((Y + HEIGHT - 10)) click 1
  xdotool key --delay 100 ctrl+f
  # Then a click on the refresh button beside the search field. A busy
  # machine's page can handle input seconds late, and a click that lands
  # before the view has changed falls on the overview's plain text; so it
  # clicks again until the reload is asked for (without --sync, which waits
  # for a move that a pointer already in place never makes).
  for _ in $(seq 10); do
    sleep 2
    (($(grep -c 'received {"id":[0-9]*,"cmd":"list_targets"' "$report") >= 2)) && break
    xdotool mousemove $((X + 484)) $((Y + 163)) click 1
  done
  wait "$app_job" || fail "app exited with status $?"
  (($(grep -c 'received {"id":[0-9]*,"cmd":"list_targets"' "$report") >= 2)) || fail "the list was not reloaded"
  last=$(grep 'reply([0-9]*, true, \[{"id":"' "$report" | tail -n 1)
  [ "$(grep -o '"label_key":' <<<"$last" | wc -l)" = 31 ] || fail "the list does not hold 31 targets"
  [ -s "$snap" ] || fail "no tools snapshot"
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
  TOLLVANE_NO_UPDATE_CHECK=1 run_app "$app" target_diagnostics "$snap" &
  app_job=$!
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
  wait "$app_job" || fail "app exited with status $?"
  id=$(grep -o '"id":[0-9]*,"cmd":"target_diagnostics"' "$report" | head -n 1 | grep -o '[0-9][0-9]*')
  [ -n "$id" ] || fail "the self-check was not asked for"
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
  [ -s "$snap" ] || fail "no snapshot of the report"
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

  # The offer with its notes.
  snap=$artefacts/window-update.png
  rm -f "$snap"
  report=$tmp/report-offer.txt
  run_app "$app" update_release_notes "$snap" || fail "app exited with status $?"
  grep -q 'reply([0-9]*, true, {[^}]*"version":"0.29.0"' "$report" || fail "no offer of 0.29.0"
  grep -q 'reply([0-9]*, true, "Faster start-up.\\nThe tools list' "$report" || fail "no release notes"
  [ -s "$snap" ] || fail "no snapshot of the offer"

  # Install from the keyboard: the dialog opens with the focus on "later",
  # and the next control is "install".
  report=$tmp/report-install.txt
  run_app "$app" "" "" &
  app_job=$!
  wait_shown 'reply([0-9]*, true, "Faster start-up' "the release notes"
  focus_main_window
  sleep 0.5
  xdotool key --delay 100 Tab Return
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
