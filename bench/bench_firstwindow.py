#!/usr/bin/env python3
"""Time of the first web window, from the program's start-up opening to its page
loaded (the page's image fetched), for one or more builds side by side.

    bench/bench_firstwindow.py BUILD_DIR [BASELINE_BUILD_DIR] [--runs N]

Each run copies BUILD_DIR/bench/bench_firstwindow into a fresh folder with a
settings file of one entry marked for start-up, starts it on the display (run
it under Xvfb: bench/run.sh does), reads the clock it prints just before the
main window is made, and waits for the entry's page to fetch its image from
the local server here. A second build folder (for example one of an older
version of the program) is measured in the same runs, interleaved, and the
ratio of the medians printed.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

from benchweb import PNG, QuietHandler, serve, wait_or_kill

PAGE = (b"<!doctype html><html><head><meta charset='utf-8'><title>first</title></head>"
        b"<body style='font:14px sans-serif'><h3>First page</h3>"
        b"<img src='/done.png?%d' width='1' height='1'></body></html>")

loaded = []
loaded_event = threading.Event()


class Handler(QuietHandler):
    def do_GET(self):
        if self.path.startswith("/done.png"):
            loaded.append(time.monotonic_ns())
            loaded_event.set()
            self.reply(PNG, "image/png")
        else:
            self.reply(PAGE % time.monotonic_ns(), "text/html; charset=utf-8")


def run_once(build, port):
    work = tempfile.mkdtemp(prefix="bench-first-")
    try:
        exe = os.path.join(work, "bench_firstwindow")
        shutil.copy2(os.path.join(build, "bench", "bench_firstwindow"), exe)
        with open(os.path.join(work, "GLIMMET.INI"), "w", newline="") as f:
            f.write("[MainWindow]\r\nDELAY=0\r\n[First]\r\nURL=http://127.0.0.1:%d/page\r\n"
                    "WIDTH=300\r\nHEIGHT=200\r\nREFTIME=5\r\nVIEW=1\r\n"
                    "NPL=600\r\nNPT=100\r\nNPR=940\r\nNPB=340\r\nSHOWCMD=1\r\n" % port)
        loaded.clear()
        loaded_event.clear()
        child = subprocess.Popen([exe], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                 stderr=subprocess.DEVNULL)
        line = child.stdout.readline().decode().split()
        start = int(line[1]) if len(line) == 2 and line[0] == "start" else None
        ok = loaded_event.wait(60)
        child.stdin.close()
        wait_or_kill(child)
        if start is None or not ok:
            return None
        return (loaded[0] - start) / 1e6
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("builds", nargs="+")
    parser.add_argument("--runs", type=int, default=11)
    args = parser.parse_args()
    port = serve(Handler).server_address[1]
    times = {b: [] for b in args.builds}
    for b in args.builds:  # warm-up
        run_once(b, port)
    for _ in range(args.runs):
        for b in args.builds:
            t = run_once(b, port)
            if t is not None:
                times[b].append(t)
    print("first web window, start-up opening to page loaded (median of %d runs)" % args.runs)
    medians = []
    for b in args.builds:
        m = statistics.median(times[b]) if times[b] else float("nan")
        medians.append(m)
        low = min(times[b]) if times[b] else float("nan")
        print("  %-40s %8.1f ms (min %.1f)" % (b, m, low))
    if len(medians) == 2 and medians[1] > 0:
        print("  ratio to the second build                %8.2f" % (medians[0] / medians[1]))
    sys.stdout.flush()


if __name__ == "__main__":
    main()
