#!/usr/bin/env python3
"""What users wait for, measured from outside the real program: from the exec
of build/glimmet (a copy beside its own GLIMMET.INI) to the first frame of its
main window that reaches the X server, to a page's load event, and from the
request to exit until the last of its processes has gone. Run on a display
(bench/run.sh uses Xvfb); every server is on 127.0.0.1.

    bench/bench_user.py BUILD [--old OLD_BUILD] [--runs N] [--only PART...]

PARTS
  ini        the settings engine (build/bench/bench_ini): IniGet against its
             floor, the least work a read must do (the change check, the
             fold, the lookup and the returned text), in UTF-8 and CP932.
  listload   the main window's list load (build/bench/bench_listload): frmMain's
             Form_Load, parse included, on 1,000 / 10,000 / 100,000 entries.
  startup    exec to the main window's first frame, AUTOOFF, 100, 10,000 and
             100,000 entries, against a bare Qt window showing one Japanese
             label in the program's font; the memory of the process tree then.
  firstview  one entry, View typed once the program is idle: from the key to
             the page's load event; started plainly and with AUTOOFF.
  windows    10 and 50 windows of one site opened at start-up, against
             Debian's chromium with as many --app windows (and the --old
             build, run the same way, where given): exec to every page's
             load event, the memory once loaded, and the exit until every
             process has gone (with the placements saved).

The pages are about 200 KB each: HTML, a style sheet, a script that builds part
of the page, and three images, from a local server that keeps no log. With
--old, the build of another version runs in the same rounds, interleaved, so
that a change in the machine's load touches both alike; figures are medians.

PSS splits every shared page among the processes that map it: it is only
comparable while no other web engine or chromium process runs on the machine,
and the output says how many did. Anonymous memory (the processes' own) is
given beside it and does not depend on that.
"""

import argparse
import os
import random
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib

import benchx
from benchweb import QuietHandler, serve, wait_or_kill

TITLE = b"Glimmet Ver 0.28"

# ---------------------------------------------------------------------------
# The pages


def png(seed, size=48):
    """An image of noise that does not compress: about 7 KB per 48 x 48."""
    rnd = random.Random(seed)
    raw = b"".join(b"\0" + bytes(rnd.getrandbits(8) for _ in range(size * 3)) for _ in range(size))

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


IMAGES = [png(i, 56) for i in range(3)]
CSS = "".join(".c%d { color: #%06x; margin: %dpx; padding: 1px %dpx; border-left: 1px solid #%06x; }\n"
              % (i, (i * 7919) & 0xffffff, i % 7, i % 5, (i * 104729) & 0xffffff)
              for i in range(900)).encode()
SCRIPT = ("var data = [" + ",".join('"項目%d-%s"' % (i, "x" * (i % 23)) for i in range(2500)) + "];\n"
          "function build() {\n"
          "  var list = document.getElementById('list');\n"
          "  for (var i = 0; i < 300; ++i) {\n"
          "    var li = document.createElement('li'); li.className = 'c' + (i % 900);\n"
          "    li.textContent = data[(i * 37) % data.length]; list.appendChild(li);\n"
          "  }\n"
          "}\n"
          "document.addEventListener('DOMContentLoaded', build);\n").encode("utf-8")
BODY = "".join("<p class='c%d'>ニュース %d: 今日の天気は晴れ、ところにより曇り。気温は%d度、湿度は%d%%です。</p>\n"
               % (i % 900, i, 10 + i % 20, 30 + i % 60) for i in range(500))
PAGE = ("<!doctype html><html><head><meta charset='utf-8'><title>p%d</title>"
        "<link rel='stylesheet' href='/style.css'><script src='/script.js'></script></head>"
        "<body onload=\"new Image().src='/loaded?id=%d'\"><h3>ページ %d</h3>"
        "<img src='/i0.png'><img src='/i1.png'><img src='/i2.png'><ul id='list'></ul>" + BODY.replace("%", "%%") +
        "</body></html>")
PAGE_BYTES = len(PAGE.encode()) + len(CSS) + len(SCRIPT) + sum(len(i) for i in IMAGES)

loaded = {}
loaded_lock = threading.Lock()
loaded_event = threading.Event()


class Handler(QuietHandler):
    def static(self, body, ctype):
        self.send_response(200)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "max-age=600")
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        path, _, query = self.path.partition("?")
        if path == "/loaded":
            with loaded_lock:
                loaded.setdefault(query, time.monotonic())
            loaded_event.set()
            self.reply(b"", "image/gif", 204)
        elif path.startswith("/page"):
            n = int(path[5:] or 0)
            self.reply((PAGE % (n, n, n)).encode(), "text/html; charset=utf-8")
        elif path == "/style.css":
            self.static(CSS, "text/css")
        elif path == "/script.js":
            self.static(SCRIPT, "application/javascript")
        elif path.startswith("/i") and path.endswith(".png"):
            self.static(IMAGES[int(path[2]) % 3], "image/png")
        else:
            self.reply(b"not found", "text/plain", 404)


def reset_loaded():
    with loaded_lock:
        loaded.clear()
    loaded_event.clear()


def wait_loaded(count, timeout=120):
    """The time of the count-th load event, or None."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        with loaded_lock:
            if len(loaded) >= count:
                return max(loaded.values())
        loaded_event.wait(0.05)
        loaded_event.clear()
    return None


# ---------------------------------------------------------------------------
# Running the program


def ini_text(port, count, marked, entries=None):
    lines = ["[MainWindow]\r\nSPLIT=!\r\nDELAY=0\r\n"]
    for i in range(entries or count):
        lines.append("[Page %d]\r\nURL=http://127.0.0.1:%d/page%d\r\nWIDTH=200\r\nHEIGHT=150\r\n"
                     "REFTIME=5\r\nVIEW=%d\r\n" % (i, port, i, 1 if marked and i < count else 0))
    return "".join(lines)


class Program:
    """A copy of a build's glimmet in a folder of its own, with its settings."""

    def __init__(self, build, ini):
        self.work = tempfile.mkdtemp(prefix="bench-user-")
        self.exe = os.path.join(self.work, "glimmet")
        shutil.copy2(os.path.join(build, "glimmet"), self.exe)
        self.ini = os.path.join(self.work, "GLIMMET.INI")
        with open(self.ini, "w", newline="") as f:
            f.write(ini)
        self.proc = None

    def start(self, *words):
        self.proc = subprocess.Popen([self.exe] + list(words), stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        return time.monotonic()

    def pids(self):
        return benchx.tree([self.proc.pid])

    def exit(self):
        """SIGTERM, which closes the program as its Exit button does; the time
        until every process of it has gone."""
        pids = self.pids()
        start = time.monotonic()
        self.proc.send_signal(signal.SIGTERM)
        gone = benchx.wait_all_gone(pids)
        wait_or_kill(self.proc)
        for p in pids:
            if benchx.alive(p):
                os.kill(p, signal.SIGKILL)
        return None if gone is None else time.monotonic() - start

    def placements_saved(self):
        """How many entries have a placement stored."""
        with open(self.ini, "rb") as f:
            sections = f.read().split(b"\r\n[")
        return sum(1 for s in sections if s.startswith(b"Page ") and b"\r\nNPL=" in s)

    def remove(self):
        shutil.rmtree(self.work, ignore_errors=True)


def median(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else None


def fmt(value, unit="", digits=1):
    return "-" if value is None else ("%.*f%s" % (digits, value, unit))


def settle_memory(pids_of, seconds):
    time.sleep(seconds)
    return benchx.memory_mib(pids_of())


# ---------------------------------------------------------------------------
# ini


def part_ini(args, screen, port):
    out = subprocess.run([os.path.join(args.build, "bench", "bench_ini")], capture_output=True, text=True,
                         timeout=300).stdout
    print(out, end="")
    page = None
    for line in out.splitlines():
        words = line.split()
        if line.startswith("code page"):
            page = words[2]
        elif page and len(words) >= 5 and words[0].isdigit():
            figures["IniGet x floor, %s, %s entries" % (page, words[0])] = (float(words[4]), "<= 1.3", None)
    sys.stdout.flush()


# ---------------------------------------------------------------------------
# listload


def part_listload(args, screen, port):
    out = subprocess.run([os.path.join(args.build, "bench", "bench_listload")], capture_output=True, text=True,
                         timeout=600).stdout
    print(out, end="")
    for line in out.splitlines():
        words = line.split()
        if len(words) >= 3 and words[0].isdigit():
            figures["list load per entry (us), %s" % words[0]] = (float(words[2]), "<= 10", None)
    sys.stdout.flush()


# ---------------------------------------------------------------------------
# startup


def part_startup(args, screen, port):
    bare = os.path.join(args.build, "bench", "bare_label")
    series = [("bare window, one Japanese label", None, None),
              ("Glimmet, 100 entries, AUTOOFF", args.build, 100),
              ("Glimmet, 10,000 entries, AUTOOFF", args.build, 10000),
              ("Glimmet, 100,000 entries, AUTOOFF", args.build, 100000)]
    if args.old:
        series.insert(2, ("%s, 100 entries, AUTOOFF" % OLD["name"], args.old, 100))
        series.append(("%s, 100,000 entries, AUTOOFF" % OLD["name"], args.old, 100000))
    results = {s[0]: {"ms": [], "pss": [], "anon": []} for s in series}
    for run in range(args.runs + 1):  # the first round warms the caches and is not counted
        for label, build, entries in series:
            screen.drain()
            if build is None:
                start = time.monotonic()
                proc = subprocess.Popen([bare], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                _, drawn, _ = screen.first_frame(b"bare")
                pss, anon = settle_memory(lambda: benchx.tree([proc.pid]), 0.5)
                proc.terminate()
                wait_or_kill(proc)
            else:
                prog = Program(build, ini_text(port, 0, False, entries))
                start = prog.start("AUTOOFF")
                _, drawn, _ = screen.first_frame(TITLE)
                pss, anon = settle_memory(prog.pids, 0.5)
                prog.exit()
                prog.remove()
            if run:
                r = results[label]
                r["ms"].append(None if drawn is None else (drawn - start) * 1000)
                r["pss"].append(pss)
                r["anon"].append(anon)
    print("start-up: exec to the main window's first frame at the X server (median of %d runs)" % args.runs)
    print("  %-36s %9s %8s %9s %9s" % ("", "ms", "x bare", "PSS MiB", "anon MiB"))
    bare_ms = median(results[series[0][0]]["ms"])
    for label, _, _ in series:
        r = results[label]
        ms = median(r["ms"])
        print("  %-36s %9s %8s %9s %9s" % (label, fmt(ms), fmt(ms / bare_ms if ms and bare_ms else None, "", 2),
                                           fmt(median(r["pss"])), fmt(median(r["anon"]))))
    def ms_of(label):
        return median(results[label]["ms"]) if label in results else None

    def per_entry(small, large, entries):
        return (large - small) * 1000 / entries if small and large else None

    small = ms_of("Glimmet, 100 entries, AUTOOFF")
    large = ms_of("Glimmet, 10,000 entries, AUTOOFF")
    huge = ms_of("Glimmet, 100,000 entries, AUTOOFF")
    old_small = ms_of("%s, 100 entries, AUTOOFF" % OLD["name"])
    old_huge = ms_of("%s, 100,000 entries, AUTOOFF" % OLD["name"])
    figures["start-up per entry (us)"] = (per_entry(small, large, 9900), "<= 10", None)
    figures["start-up per entry to 100,000 (us)"] = (per_entry(small, huge, 99900), "<= 10",
                                                     per_entry(old_small, old_huge, 99900))
    figures["start-up, 100 entries (ms)"] = (small, "-", old_small)
    figures["start-up, 100,000 entries (ms)"] = (huge, "<= 1000", old_huge)
    print("  each entry more: %s us from 100 to 10,000 entries, %s us from 100 to 100,000"
          % (fmt(per_entry(small, large, 9900)), fmt(per_entry(small, huge, 99900))))
    sys.stdout.flush()


# ---------------------------------------------------------------------------
# firstview


def first_view_once(screen, build, port, words, idle):
    """From the key that clicks View to the page's load event, and the memory
    of the idle program before it: (ms, PSS, anon)."""
    prog = Program(build, ini_text(port, 1, False))
    reset_loaded()
    prog.start(*words)
    _, drawn, window = screen.first_frame(TITLE)
    pss, anon = settle_memory(prog.pids, idle)
    ms = None
    if drawn is not None:
        # The focus starts on View, and the list's first row is selected.
        key = screen.type_key(window, benchx.XK_SPACE)
        done = wait_loaded(1, 60)
        ms = None if done is None else (done - key) * 1000
    prog.exit()
    prog.remove()
    return ms, pss, anon


def part_firstview(args, screen, port):
    series = [("Glimmet", args.build, []), ("Glimmet, AUTOOFF", args.build, ["AUTOOFF"])]
    if args.old:
        series += [(OLD["name"], args.old, []), (OLD["name"] + ", AUTOOFF", args.old, ["AUTOOFF"])]
    results = {s[0]: ([], [], []) for s in series}
    for run in range(args.runs + 1):
        for label, build, words in series:
            screen.drain()
            r = first_view_once(screen, build, port, words, args.idle)
            if run:
                for values, value in zip(results[label], r):
                    values.append(value)
    print("first View: the key on View to the page's load event, %d KB page, %.1f s after the window "
          "was drawn (median of %d runs)" % (PAGE_BYTES // 1024, args.idle, args.runs))
    print("  %-24s %9s %10s %18s %18s" % ("", "ms", "x " + OLD["name"], "PSS MiB before", "anon MiB before"))
    for label, _, words in series:
        ms = median(results[label][0])
        old = median(results[OLD["name"] + (", AUTOOFF" if words else "")][0]) if args.old else None
        ratio = ms / old if ms and old and not label.startswith(OLD["name"]) else None
        print("  %-24s %9s %10s %18s %18s" % (label, fmt(ms), fmt(ratio, "", 2), fmt(median(results[label][1])),
                                              fmt(median(results[label][2]))))
    old = median(results[OLD["name"]][0]) if args.old else None
    figures["first View (ms)"] = (median(results["Glimmet"][0]), "<= 0.8 x " + OLD["name"], old)
    old = median(results[OLD["name"] + ", AUTOOFF"][0]) if args.old else None
    figures["first View, AUTOOFF (ms)"] = (median(results["Glimmet, AUTOOFF"][0]), "-", old)
    sys.stdout.flush()


# ---------------------------------------------------------------------------
# windows


def chromium_run(port, count, settle):
    work = tempfile.mkdtemp(prefix="bench-chromium-")
    base = ["chromium", "--user-data-dir=" + work, "--no-first-run", "--no-default-browser-check",
            "--disable-gpu", "--password-store=basic", "--disable-features=Translate",
            "--window-size=230,210"]
    if os.geteuid() == 0:
        base.append("--no-sandbox")
    urls = ["http://127.0.0.1:%d/page%d" % (port, i) for i in range(count)]
    reset_loaded()
    start = time.monotonic()
    procs = [subprocess.Popen(base + ["--app=" + urls[0]], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)]
    wait_loaded(1, 60)
    for url in urls[1:]:
        # A later start hands its window to the running browser and ends.
        procs.append(subprocess.Popen(base + ["--app=" + url], stdout=subprocess.DEVNULL,
                                      stderr=subprocess.DEVNULL))
    done = wait_loaded(count)
    pids = lambda: benchx.tree([p.pid for p in procs if p.poll() is None])
    pss, anon = settle_memory(pids, settle)
    all_pids = pids()
    exit_start = time.monotonic()
    procs[0].send_signal(signal.SIGTERM)
    gone = benchx.wait_all_gone(all_pids)
    exit_s = None if gone is None else time.monotonic() - exit_start
    for p in procs:
        if p.poll() is None:
            p.kill()
        p.wait()
    for p in all_pids:
        if benchx.alive(p):
            os.kill(p, signal.SIGKILL)
    shutil.rmtree(work, ignore_errors=True)
    return (None if done is None else done - start), pss, anon, exit_s, None


def glimmet_run(build, port, count, settle, entries=None):
    prog = Program(build, ini_text(port, count, True, entries))
    reset_loaded()
    start = prog.start()
    done = wait_loaded(count)
    pss, anon = settle_memory(prog.pids, settle)
    exit_s = prog.exit()
    saved = prog.placements_saved()
    prog.remove()
    return (None if done is None else done - start), pss, anon, exit_s, saved


def part_windows(args, screen, port):
    have_chromium = shutil.which("chromium") is not None
    others = benchx.other_web_engines(set())
    for count in args.windows:
        results = {"Glimmet": [], "chromium": []}
        if args.old:
            results[OLD["name"]] = []
        for run in range(args.window_runs):
            results["Glimmet"].append(glimmet_run(args.build, port, count, args.settle))
            if args.old:
                results[OLD["name"]].append(glimmet_run(args.old, port, count, args.settle))
            if have_chromium:
                results["chromium"].append(chromium_run(port, count, args.settle))
        print("%d windows of one site: exec to every load event, memory once loaded, exit until every process"
              " has gone (median of %d runs)" % (count, args.window_runs))
        print("  %-10s %8s %9s %9s %8s %10s" % ("", "load s", "PSS MiB", "anon MiB", "exit s", "placements"))
        med = {}
        for label, rows in results.items():
            if not rows:
                print("  %-10s (not run)" % label)
                continue
            cols = list(zip(*rows))
            med[label] = [median(list(c)) for c in cols[:4]]
            saved = "%d/%d" % (min(s for s in cols[4]), count) if label != "chromium" else ""
            print("  %-10s %8s %9s %9s %8s %10s" % (label, fmt(med[label][0], "", 2), fmt(med[label][1]),
                                                    fmt(med[label][2]), fmt(med[label][3], "", 2), saved))
        if "chromium" in med and med["chromium"][0]:
            g, c = med["Glimmet"], med["chromium"]
            print("  Glimmet / chromium: load %.2f, PSS %.2f, anon %.2f, exit %.2f" % (
                g[0] / c[0], g[1] / c[1], g[2] / c[2], (g[3] or 0) / (c[3] or 1)))
            o = med.get(OLD["name"])
            figures["%d windows: load x chromium" % count] = (g[0] / c[0], "<= 0.8" if count == 50 else "-",
                                                                o[0] / c[0] if o and o[0] else None)
            figures["%d windows: PSS x chromium" % count] = (g[1] / c[1], "<= 0.7" if count == 50 else "-",
                                                               o[1] / c[1] if o and o[1] else None)
            figures["%d windows: anon x chromium" % count] = (g[2] / c[2], "-",
                                                                o[2] / c[2] if o and o[2] else None)
            # The exit is the windows' and the web engine's ordinary teardown:
            # no longer than chromium takes to end the same windows.
            if g[3] and c[3]:
                figures["%d windows: exit x chromium" % count] = (g[3] / c[3], "<= 1.0" if count == 50 else "-",
                                                                    o[3] / c[3] if o and o[3] else None)
        if "Glimmet" in med:
            figures["%d windows: exit (s)" % count] = (med["Glimmet"][3], "-",
                                                       med[OLD["name"]][3] if OLD["name"] in med else None)
        sys.stdout.flush()
    # The same windows in a long list: each window saves its placement into the
    # file that holds every entry.
    count, entries = max(args.windows), 10000
    rows = {"Glimmet": [glimmet_run(args.build, port, count, args.settle, entries)
                        for _ in range(args.window_runs)]}
    if args.old:
        rows[OLD["name"]] = [glimmet_run(args.old, port, count, args.settle, entries)
                             for _ in range(args.window_runs)]
    print("%d windows among %d entries: exit until every process has gone (median of %d runs)"
          % (count, entries, args.window_runs))
    for label, runs in rows.items():
        print("  %-10s %8s s %10s" % (label, fmt(median([r[3] for r in runs]), "", 2),
                                      "%d/%d" % (min(r[4] for r in runs), count)))
    figures["%d windows among %d entries: exit (s)" % (count, entries)] = (
        median([r[3] for r in rows["Glimmet"]]), "-",
        median([r[3] for r in rows[OLD["name"]]]) if OLD["name"] in rows else None)
    now = benchx.other_web_engines(set())
    print("  (other web engine or chromium processes on the machine: %d before, %d after; PSS is only"
          " comparable when there are none)" % (others, now))


# ---------------------------------------------------------------------------

figures = {}
OLD = {"name": "older"}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--old", help="the build folder of an older version (b3745ea, say)")
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--window-runs", type=int, default=3)
    parser.add_argument("--windows", type=int, nargs="+", default=[10, 50])
    parser.add_argument("--idle", type=float, default=3.0, help="seconds between the first frame and View")
    parser.add_argument("--settle", type=float, default=3.0)
    parser.add_argument("--only", nargs="+", default=["ini", "listload", "startup", "firstview", "windows"])
    args = parser.parse_args()
    if args.old:
        # Named by its commit where its sources are a git checkout.
        commit = subprocess.run(["git", "-C", os.path.join(args.old, ".."), "rev-parse", "--short=7", "HEAD"],
                                capture_output=True, text=True)
        OLD["name"] = commit.stdout.strip() or "older"
    port = serve(Handler).server_address[1]
    screen = benchx.Screen()
    print("machine load average before: %s" % open("/proc/loadavg").read().split()[:3])
    for part in args.only:
        {"ini": part_ini, "listload": part_listload, "startup": part_startup, "firstview": part_firstview,
         "windows": part_windows}[part](args, screen, port)
    print("machine load average after: %s" % open("/proc/loadavg").read().split()[:3])
    print("PSS is only comparable with no other web engine process running; other web engine or chromium"
          " processes running now: %d. Anonymous memory does not depend on them." % benchx.other_web_engines(set()))
    print()
    print("%-34s %12s %18s %12s" % ("figure", "now", "target", OLD["name"]))
    for name, (value, target, old) in figures.items():
        print("%-34s %12s %18s %12s" % (name, fmt(value, "", 2), target, fmt(old, "", 2)))
    sys.stdout.flush()


if __name__ == "__main__":
    main()
