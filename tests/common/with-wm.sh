#!/bin/bash
# Runs the given command on a private X server with the openbox window manager,
# or with --no-wm on a private X server alone.
#
#   with-wm.sh [--no-wm] COMMAND [ARGS...]
#
# Starts Xvfb on a free display (it reports the number it picked; its screen
# is 1280x1024x24, or GLIMMET_TEST_SCREEN when that is set), starts
# openbox on it and waits until the manager has announced itself on the root
# window, then runs the command with DISPLAY (and, with the manager,
# GLIMMET_TEST_WM=1) exported. The servers are stopped on exit; the exit code
# is the command's. A display of its own keeps a test's windows, focus and
# window searches apart from every other test running at the same time.

with_wm=1
if [ "${1:-}" = "--no-wm" ]; then
    with_wm=
    shift
fi
if [ $# -eq 0 ]; then
    echo "usage: $0 [--no-wm] COMMAND [ARGS...]" >&2
    exit 2
fi

workdir=$(mktemp -d "${TMPDIR:-/tmp}/with-wm.XXXXXX") || exit 1
xvfb_pid=
wm_pid=

cleanup() {
    if [ -n "$wm_pid" ]; then
        kill "$wm_pid" 2>/dev/null
        wait "$wm_pid" 2>/dev/null
    fi
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null
        wait "$xvfb_pid" 2>/dev/null
    fi
    rm -rf "$workdir"
}
cmd_pid=
# A signal to this script (a test driver's time-out) goes on to the command,
# then the servers are stopped on the way out.
stop() {
    if [ -n "$cmd_pid" ]; then
        kill "-$1" "$cmd_pid" 2>/dev/null
        wait "$cmd_pid" 2>/dev/null
    fi
    exit "$2"
}
trap cleanup EXIT
trap 'stop INT 130' INT
trap 'stop TERM 143' TERM

# Xvfb writes the display number it chose, followed by a newline, to the fd.
# -noreset keeps the server alive between the test's clients.
Xvfb -displayfd 3 -screen 0 "${GLIMMET_TEST_SCREEN:-1280x1024x24}" -nolisten tcp -noreset \
    3>"$workdir/display" 2>"$workdir/xvfb.log" &
xvfb_pid=$!

display=
for _ in $(seq 100); do
    if grep -q . "$workdir/display" 2>/dev/null && [ "$(tail -c 1 "$workdir/display" | od -An -c | tr -d ' ')" = '\n' ]; then
        display=$(head -n 1 "$workdir/display")
        break
    fi
    if ! kill -0 "$xvfb_pid" 2>/dev/null; then
        break
    fi
    sleep 0.1
done
if [ -z "$display" ]; then
    echo "with-wm.sh: Xvfb did not start" >&2
    cat "$workdir/xvfb.log" >&2
    exit 1
fi
export DISPLAY=":$display"

if [ -z "$with_wm" ]; then
    unset GLIMMET_TEST_WM
    "$@" &
    cmd_pid=$!
    wait "$cmd_pid"
    exit $?
fi

# The system-wide configuration keeps a personal ~/.config/openbox out of the run.
config=/etc/xdg/openbox/rc.xml
if [ -r "$config" ]; then
    openbox --sm-disable --config-file "$config" >"$workdir/openbox.log" 2>&1 &
else
    openbox --sm-disable >"$workdir/openbox.log" 2>&1 &
fi
wm_pid=$!

ready=
for _ in $(seq 100); do
    if xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then
        ready=1
        break
    fi
    if ! kill -0 "$wm_pid" 2>/dev/null; then
        break
    fi
    sleep 0.1
done
if [ -z "$ready" ]; then
    echo "with-wm.sh: openbox did not start on $DISPLAY" >&2
    cat "$workdir/openbox.log" >&2
    exit 1
fi

export GLIMMET_TEST_WM=1
# Run in the background so that a signal is handled at once, not after the command.
"$@" &
cmd_pid=$!
wait "$cmd_pid"
exit $?
