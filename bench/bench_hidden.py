#!/usr/bin/env python3
"""What hidden web windows cost, measured from outside the real program: a copy
of build/glimmet opens 20 entries at start-up, each a page from a local server
whose script changes the page every 100 ms. Once every page has loaded, the
program's process tree is watched for a while with every window shown, then
again with every window minimized through the window manager (as a user
minimizes them; a hidden window rests the same way): the processor time of the
whole tree (utime + stime from /proc) as a share of one core, and the memory
of the renderer processes (PSS and anonymous) and of the whole tree. Run on a
display (bench/run.sh uses Xvfb); a window manager is started for the run when
the display has none (openbox), since minimizing is its work.

    bench/bench_hidden.py BUILD [--windows N] [--seconds S] [--settle S]

The goal: the hidden windows use under 0.1 % of a core while idle, and their
renderers give back at least half of their memory.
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

import benchx
from benchweb import QuietHandler, serve, wait_or_kill

TICKS = os.sysconf("SC_CLK_TCK")

PAGE = ("<!doctype html><html><head><meta charset='utf-8'><title>t%d</title></head>"
        "<body onload=\"new Image().src='/loaded?id=%d'\"><h3>ボード %d</h3><p id='n'>0</p><ul id='l'></ul>"
        "<script>var n = 0; setInterval(function () {"
        " document.getElementById('n').textContent = ++n;"
        " var li = document.createElement('li'); li.textContent = '更新 ' + n;"
        " var l = document.getElementById('l'); l.insertBefore(li, l.firstChild);"
        " if (l.children.length > 20) l.removeChild(l.lastChild);"
        "}, 100);</script></body></html>")

loaded = set()
loaded_lock = threading.Lock()


class Handler(QuietHandler):
    def do_GET(self):
        try:
            self.answer()
        except (BrokenPipeError, ConnectionResetError):
            pass  # a page discarded while its request was under way

    def answer(self):
        path, _, query = self.path.partition("?")
        if path == "/loaded":
            with loaded_lock:
                loaded.add(query)
            self.reply(b"", "image/gif", 204)
        elif path.startswith("/board"):
            n = int(path[6:] or 0)
            self.reply((PAGE % (n, n, n)).encode(), "text/html; charset=utf-8")
        else:
            self.reply(b"not found", "text/plain", 404)


def ini_text(port, count):
    lines = ["[MainWindow]\r\nSPLIT=!\r\nDELAY=0\r\n"]
    for i in range(count):
        lines.append("[Board %d]\r\nURL=http://127.0.0.1:%d/board%d\r\nWIDTH=200\r\nHEIGHT=150\r\n"
                     "REFTIME=60\r\nVIEW=1\r\n" % (i, port, i))
    return "".join(lines)


def cpu_seconds(pids):
    """utime + stime of each process, in seconds."""
    times = {}
    for p in pids:
        try:
            with open("/proc/%d/stat" % p) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            times[p] = (int(fields[11]) + int(fields[12])) / TICKS
        except OSError:
            pass
    return times


def cmdline(pid):
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            return f.read()
    except OSError:
        return b""


def renderers(pids):
    """The renderer processes: those the web engine's zygotes forked (they keep
    the zygote's command line), or any that says it is one."""
    children = benchx.children_map()
    result = set()
    for p in pids:
        line = cmdline(p)
        if b"--type=renderer" in line:
            result.add(p)
        elif b"--type=zygote" in line:
            result.update(c for c in children.get(p, []) if b"--type=zygote" in cmdline(c))
    return result


def thread_seconds(pid):
    """utime + stime of each thread of pid by thread name, in seconds."""
    times = {}
    try:
        tasks = os.listdir("/proc/%d/task" % pid)
    except OSError:
        return times
    for t in tasks:
        try:
            with open("/proc/%d/task/%s/stat" % (pid, t)) as f:
                text = f.read()
        except OSError:
            continue
        name = text[text.index("(") + 1:text.rindex(")")]
        fields = text.rsplit(")", 1)[1].split()
        times[(t, name)] = (int(fields[11]) + int(fields[12])) / TICKS
    return times


def kind(pid, main):
    if pid == main:
        return "glimmet"
    for word in cmdline(pid).split(b"\0"):
        if word.startswith(b"--type="):
            return word[7:].decode()
    return "other"


def measure(pids_of, seconds, main):
    """The tree's processor time over seconds as a share of one core (what
    processes used that were there at the end, new ones counted whole), and
    the share of each kind of process."""
    before = cpu_seconds(pids_of())
    threads_before = thread_seconds(main)
    start = time.monotonic()
    time.sleep(seconds)
    after = cpu_seconds(pids_of())
    threads_after = thread_seconds(main)
    elapsed = time.monotonic() - start
    kinds = {}
    for p, t in after.items():
        k = kind(p, main)
        kinds[k] = kinds.get(k, 0.0) + 100.0 * (t - before.get(p, 0.0)) / elapsed
    threads = {}
    for (tid, name), t in threads_after.items():
        used = 100.0 * (t - threads_before.get((tid, name), 0.0)) / elapsed
        if used > 0:
            threads[name] = threads.get(name, 0.0) + used
    kinds_and_threads = dict(kinds)
    kinds_and_threads["threads of glimmet"] = threads
    return sum(kinds.values()), kinds_and_threads


def memory(pids_of):
    pids = pids_of()
    rend = renderers(pids)
    return len(rend), benchx.memory_mib(rend), benchx.memory_mib(pids)


def xdotool(*words):
    return subprocess.run(["xdotool"] + list(words), capture_output=True, text=True).stdout.split()


def has_window_manager():
    out = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], capture_output=True, text=True).stdout
    return "window id" in out


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--windows", type=int, default=20)
    parser.add_argument("--seconds", type=float, default=30.0, help="how long each phase is watched")
    parser.add_argument("--settle", type=float, default=5.0, help="seconds before each phase is watched")
    args = parser.parse_args()

    wm = None
    if not has_window_manager() and shutil.which("openbox"):
        wm = subprocess.Popen(["openbox"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(100):
            if has_window_manager():
                break
            time.sleep(0.05)
    port = serve(Handler).server_address[1]
    work = tempfile.mkdtemp(prefix="bench-hidden-")
    exe = os.path.join(work, "glimmet")
    shutil.copy2(os.path.join(args.build, "glimmet"), exe)
    with open(os.path.join(work, "GLIMMET.INI"), "w", newline="") as f:
        f.write(ini_text(port, args.windows))
    proc = subprocess.Popen([exe], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def pids_of():
        return benchx.tree([proc.pid])

    try:
        deadline = time.monotonic() + 120
        while time.monotonic() < deadline:
            with loaded_lock:
                if len(loaded) >= args.windows:
                    break
            time.sleep(0.1)
        else:
            print("only %d of %d pages loaded" % (len(loaded), args.windows))
            return 1
        print("%d windows, each a page that changes every 100 ms; processes watched %.0f s per phase%s"
              % (args.windows, args.seconds, "" if wm is None else " (openbox started for the run)"))
        time.sleep(args.settle)
        shown_cpu, shown_kinds = measure(pids_of, args.seconds, proc.pid)
        shown_mem = memory(pids_of)

        windows = xdotool("search", "--name", "^Board [0-9]+ ")
        minimized_at = time.monotonic()
        for w in windows:
            subprocess.run(["xdotool", "windowminimize", w], capture_output=True)
        # Until the renderers have gone (the pages are discarded), then a settle.
        while renderers(pids_of()) and time.monotonic() - minimized_at < 60:
            time.sleep(0.1)
        rested_s = time.monotonic() - minimized_at
        time.sleep(args.settle)
        hidden_cpu, hidden_kinds = measure(pids_of, args.seconds, proc.pid)
        hidden_mem = memory(pids_of)

        print("  %-10s %9s %10s %18s %18s" % ("", "CPU %core", "renderers", "renderer PSS/anon", "tree PSS/anon"))
        for label, cpu, (count, (rpss, ranon), (tpss, tanon)) in (
                ("shown", shown_cpu, shown_mem), ("minimized", hidden_cpu, hidden_mem)):
            print("  %-10s %9.3f %10d %8.1f/%-8.1f MiB %7.1f/%-7.1f MiB" % (label, cpu, count, rpss, ranon, tpss,
                                                                           tanon))
        for label, kinds in (("shown", shown_kinds), ("minimized", hidden_kinds)):
            threads = kinds.pop("threads of glimmet")
            print("  CPU %%core by process, %s: %s" % (label, ", ".join(
                "%s %.3f" % (k, v) for k, v in sorted(kinds.items(), key=lambda kv: -kv[1]))))
            print("    glimmet's threads: %s" % ", ".join(
                "%s %.3f" % (k, v) for k, v in sorted(threads.items(), key=lambda kv: -kv[1])[:6]))
        print("  (%d windows minimized, their renderers gone %.1f s after; other web engine processes on"
              " the machine: %d; load average %s)" % (len(windows), rested_s, benchx.other_web_engines(pids_of()),
                                                      " ".join(open("/proc/loadavg").read().split()[:3])))
        given_back = 1.0 - (hidden_mem[1][0] / shown_mem[1][0]) if shown_mem[1][0] else 0.0
        given_back_anon = 1.0 - (hidden_mem[1][1] / shown_mem[1][1]) if shown_mem[1][1] else 0.0
        print()
        print("%-44s %12s %12s" % ("figure", "now", "goal"))
        print("%-44s %12.3f %12s" % ("%d minimized windows: CPU (%% of a core)" % args.windows, hidden_cpu, "< 0.1"))
        print("%-44s %12.0f %12s" % ("renderers' PSS given back (%)", 100 * given_back, ">= 50"))
        print("%-44s %12.0f %12s" % ("renderers' anon given back (%)", 100 * given_back_anon, ">= 50"))
        sys.stdout.flush()
        return 0 if hidden_cpu < 0.1 and given_back >= 0.5 else 2
    finally:
        pids = pids_of()
        proc.send_signal(signal.SIGTERM)
        benchx.wait_all_gone(pids)
        wait_or_kill(proc)
        for p in pids:
            if benchx.alive(p):
                os.kill(p, signal.SIGKILL)
        shutil.rmtree(work, ignore_errors=True)
        if wm is not None:
            wm.terminate()
            wait_or_kill(wm)


if __name__ == "__main__":
    sys.exit(main())
