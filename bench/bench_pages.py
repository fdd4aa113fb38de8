#!/usr/bin/env python3
"""Memory and load time of web windows, Glimmet against Debian's chromium.

For 1, 5 and 10 start-up windows showing small local pages, once all from one
site (127.0.0.1) and once from ten (127.0.0.1 to 127.0.0.10):
  - the time from process start until every page has loaded (its image fetched),
  - the memory: PSS summed over the program and all its child processes, read
    from /proc/PID/smaps_rollup once everything has loaded and settled,
  - the idle CPU of the whole process tree over a quiet period between reloads.
Chromium shows the same pages in as many --app=URL windows, with a fresh
profile. Run on a display (bench/run.sh uses Xvfb).

    bench/bench_pages.py BUILD_DIR [--settle SECONDS] [--idle SECONDS]
"""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

from benchweb import PNG, QuietHandler, serve, wait_or_kill

PAGE = (b"<!doctype html><html><head><meta charset='utf-8'><title>p%d</title></head>"
        b"<body style='font:14px sans-serif'><h3>Page %d</h3><p>A small local page.</p>"
        b"<img src='/done%d.png' width='1' height='1'></body></html>")

done = {}
done_lock = threading.Lock()


class Handler(QuietHandler):
    def do_GET(self):
        path = self.path.split("?")[0]
        if path.startswith("/page"):
            n = int(path[5:] or 0)
            self.reply(PAGE % (n, n, n), "text/html; charset=utf-8")
        elif path.startswith("/done"):
            n = int(path[5:].split(".")[0])
            with done_lock:
                done.setdefault(n, time.monotonic())
            self.reply(PNG, "image/png")
        else:
            self.reply(b"not found", "text/plain", 404)


def start_servers():
    port = serve(Handler).server_address[1]
    for i in range(2, 11):
        serve(Handler, "127.0.0.%d" % i, port)
    return port


def tree(pid):
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry) as f:
                    fields = f.read().rsplit(")", 1)[1].split()
                children.setdefault(int(fields[1]), []).append(int(entry))
            except OSError:
                pass
    result, todo = [], [pid]
    while todo:
        p = todo.pop()
        result.append(p)
        todo.extend(children.get(p, []))
    return result


def trees(pids):
    seen = set()
    for pid in pids:
        seen.update(tree(pid))
    return seen


def pss_mib(pids):
    total = 0
    for p in trees(pids):
        try:
            with open("/proc/%d/smaps_rollup" % p) as f:
                for line in f:
                    if line.startswith("Pss:"):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total / 1024.0


def cpu_seconds(pids):
    ticks = 0
    for p in trees(pids):
        try:
            with open("/proc/%d/stat" % p) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            ticks += int(fields[11]) + int(fields[12])
        except OSError:
            pass
    return ticks / os.sysconf("SC_CLK_TCK")


def urls(port, count, sites):
    return ["http://127.0.0.%d:%d/page%d" % (1 + (i % sites), port, i) for i in range(count)]


def wait_loaded(count, start, timeout=120):
    while time.monotonic() - start < timeout:
        with done_lock:
            if len(done) >= count:
                return max(done.values()) - start
        time.sleep(0.01)
    return None


def run_glimmet(build, port, count, sites, settle, idle):
    work = tempfile.mkdtemp(prefix="bench-glimmet-")
    exe = os.path.join(work, "glimmet")
    shutil.copy2(os.path.join(build, "glimmet"), exe)
    with open(os.path.join(work, "GLIMMET.INI"), "w", newline="") as f:
        f.write("[MainWindow]\r\nDELAY=0\r\n")
        for i, url in enumerate(urls(port, count, sites)):
            x, y = 20 + (i % 5) * 250, 20 + (i // 5) * 300
            f.write("[Page %d]\r\nURL=%s\r\nWIDTH=200\r\nHEIGHT=200\r\nREFTIME=5\r\nVIEW=1\r\n"
                    "NPL=%d\r\nNPT=%d\r\nNPR=%d\r\nNPB=%d\r\nSHOWCMD=1\r\n" % (i, url, x, y, x + 230, y + 260))
    return run(lambda: [subprocess.Popen([exe], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)],
               count, settle, idle, work)


def run_chromium(port, count, sites, settle, idle):
    work = tempfile.mkdtemp(prefix="bench-chromium-")
    base = ["chromium", "--user-data-dir=" + work, "--no-first-run", "--no-default-browser-check",
            "--disable-gpu", "--password-store=basic", "--disable-features=Translate"]
    if os.geteuid() == 0:
        base.append("--no-sandbox")
    pages = urls(port, count, sites)

    def launch():
        procs = [subprocess.Popen(base + ["--app=" + pages[0]], stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)]
        wait_loaded(1, time.monotonic(), 60)
        for url in pages[1:]:
            # A later start hands its window to the running browser (and may stay
            # around meanwhile); every process started is measured with its children.
            procs.append(subprocess.Popen(base + ["--app=" + url], stdout=subprocess.DEVNULL,
                                          stderr=subprocess.DEVNULL))
        return procs
    return run(launch, count, settle, idle, work)


def run(launch, count, settle, idle, work):
    with done_lock:
        done.clear()
    start = time.monotonic()
    procs = launch()
    pids = [p.pid for p in procs]
    loaded = wait_loaded(count, start)
    time.sleep(settle)
    pss = pss_mib(pids)
    cpu0 = cpu_seconds(pids)
    time.sleep(idle)
    cpu = (cpu_seconds(pids) - cpu0) / idle * 100.0
    for proc in procs:
        if proc.poll() is None:
            proc.send_signal(signal.SIGTERM)
    for proc in procs:
        wait_or_kill(proc)
    shutil.rmtree(work, ignore_errors=True)
    return loaded, pss, cpu


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--settle", type=float, default=3.0)
    parser.add_argument("--idle", type=float, default=10.0)
    args = parser.parse_args()
    have_chromium = shutil.which("chromium") is not None
    port = start_servers()
    print("%-8s %-6s | %-28s | %-28s" % ("windows", "sites", "Glimmet: load s, PSS MiB, CPU%",
                                          "chromium: load s, PSS MiB, CPU%"))
    for sites_label in ("one", "ten"):
        for count in (1, 5, 10):
            sites = 1 if sites_label == "one" else 10
            g = run_glimmet(args.build, port, count, sites, args.settle, args.idle)
            c = run_chromium(port, count, sites, args.settle, args.idle) if have_chromium else None

            def fmt(r):
                if r is None:
                    return "(not run)"
                loaded = "timeout" if r[0] is None else "%.2f" % r[0]
                return "%7s %8.0f %6.1f" % (loaded, r[1], r[2])
            print("%-8d %-6s | %-28s | %-28s" % (count, sites_label, fmt(g), fmt(c)))
            sys.stdout.flush()


if __name__ == "__main__":
    main()
