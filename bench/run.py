#!/usr/bin/env python3
# Runs every benchmark against stand-ins of its own, each of our figures beside its peers measured
# in the same pass, prints one table and writes bench/RESULTS.md with the figures of every pass
# side by side (bench/run.sh builds first, then calls this).
#
# Layout: one method of Bench per benchmark (json_reader, exchange, pause, batch, import_,
# startup). `Bench.same_pass` runs the sides of a comparison interleaved, round by round, with
# the same input and the same fresh stand-in, so that both see the same machine. A benchmark
# never borrows a figure from an earlier pass: whatever it compares against, it measures itself.
import argparse
import datetime
import json
import os
import random
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

RUNS = 5                # rounds of the exchange and the pause, processes of the import
JSON_REPETITIONS = 9    # interleaved repetitions inside bench_json
STARTUP_STARTS = 31     # interleaved starts of each start-up program
BATCH_ROUNDS = 5        # rounds of ours, the floor and curl over the same items, per platform
                        # (single rounds scatter by about 1 %, twice the 1.005 x goal's margin)
BATCH_ITEMS = 1000      # items per side and round at a 10 ms pause (about 11 s a side)
BATCH_LONG_ITEMS = 5000  # ours alone once per platform: its first against its last thousand items
BATCH_MEMORY_ITEMS = 32767  # offscreen, the long run instead: the most items a list holds, the floor beside it
BATCH_COUNT_ITEMS = 500  # ours and the floor once more per platform under perf stat: calls and switches
BATCH_LIMIT = 1.003     # ours over the floor at 10 ms
BATCH_CALLS_LIMIT = 15  # system calls per item
BATCH_MEMORY_LIMIT_MB = 56.0  # peak resident memory after BATCH_MEMORY_ITEMS items
BATCH_ITEMS_50 = 500    # items per side in the one round at a 50 ms pause
# Today's figures, the base of the CPU and memory goals: measured with this harness on main at 1845f5c (before the
# batch path's reused handle, the result file kept open, the repaint from a timer and the precise
# pause), see bench/NOTES.md. Keyed by pause and platform.
TODAY = {"cpu_us_10_offscreen": 3782, "peak_mb_10_offscreen": 47.8,
         "cpu_us_10_xcb": 4037, "peak_mb_10_xcb": 51.2}
REPLY_ORDER = ["card", "mob", "ip", "uid", "failure", "lenient", "64KiB", "4MB"]  # as in bench/replies.h
ORDER = ("json", "exchange", "pause", "batch", "import", "startup", "hostile", "responsive", "export")
RUN_ORDER = ("json", "exchange", "pause", "import", "startup", "hostile", "responsive", "export",
             "batch")  # the long batch last
BENCH_MOBILE = "13700137000"
BENCH_PASSWORD = "zelvar-bench"
LOOKUP_ITEM = "13800130000"  # bench_exchange and the peers all look this number up


def median(values):
    return statistics.median(values) if values else float("nan")


def fields(line):
    """'word k=v k=v' -> {k: float or text}"""
    out = {}
    for part in line.split()[1:]:
        if "=" in part:
            k, v = part.split("=", 1)
            try:
                out[k] = float(v)
            except ValueError:
                out[k] = v
    return out


def lines_starting(text, word):
    return [fields(l) for l in text.splitlines() if l.startswith(word + " ")]


def load():
    return "%.1f %.1f %.1f" % os.getloadavg()


def now():
    return datetime.datetime.now(datetime.timezone.utc)


class Bench:
    def __init__(self, root, build, tiny):
        self.root = root
        self.build = build
        self.tiny = tiny
        self.runs = 1 if tiny else RUNS
        self.ca = os.path.join(build, "certs", "ca.pem")
        self.bin = os.path.join(build, "bench")
        self.env = {k: v for k, v in os.environ.items()
                    if k.lower() not in ("http_proxy", "https_proxy", "all_proxy", "no_proxy")}
        self.env["QT_QPA_PLATFORM"] = "offscreen"
        self.env.setdefault("LC_ALL", "C.UTF-8")
        self.env.setdefault("XDG_RUNTIME_DIR", tempfile.mkdtemp(prefix="zelvar-bench-xdg-"))
        # The batch runs leave their stop records here, not in the user's data folder.
        self.env["XDG_DATA_HOME"] = tempfile.mkdtemp(prefix="zelvar-bench-data-")
        # The pass being measured, per benchmark: rows (benchmark, measure, zelvar, peers,
        # goal, verdict), goals (goal, met, figure, reason), figures, when it ran and the load
        # average before and after.
        self.parts = {}
        self.key = None

    # ---- plumbing ------------------------------------------------------------------------

    def run(self, cmd, timeout=3600, env=None):
        p = subprocess.run(cmd, env=self.env if env is None else env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           timeout=timeout, text=True)
        if p.returncode != 0:
            raise RuntimeError("%s failed (%d):\n%s%s" % (" ".join(cmd), p.returncode, p.stdout, p.stderr))
        return p.stdout

    def exe(self, name):
        return os.path.join(self.bin, name)

    def standin(self):
        return Standin(self)

    def same_pass(self, sides, rounds=None, setup=None):
        """Measures every side once per round, one after the other inside the round, so all
        sides see the same machine; with `setup` (a context manager factory, e.g. a fresh
        stand-in) every round's sides share what it gives. sides: [(name, fn(context) ->
        value)]. Returns {name: [value per round]}."""
        values = {name: [] for name, _ in sides}
        for _ in range(self.runs if rounds is None else rounds):
            with (setup() if setup else _Nothing()) as context:
                for name, fn in sides:
                    values[name].append(fn(context))
        return values

    @property
    def figures(self):
        return self.parts[self.key]["figures"]

    def row(self, bench, measure, zelvar, peers="", goal="", verdict=""):
        self.parts[self.key]["rows"].append((bench, measure, zelvar, peers, goal, verdict))
        print("  %-10s %-44s %-14s %s %s %s" % (bench, measure, zelvar, peers, goal, verdict), flush=True)

    def goal(self, name, met, figure, reason=""):
        self.parts[self.key]["goals"].append((name, met, figure, reason))
        return "met" if met else "missed"

    def timed(self, key, name, fn):
        before = load()
        print("%s (load %s)" % (name, before), flush=True)
        self.key = key
        self.parts[key] = {"name": name, "rows": [], "goals": [], "figures": {}, "load_before": before,
                           "started": now().strftime("%Y-%m-%d %H:%M")}
        fn()
        self.parts[key]["load_after"] = load()
        self.parts[key]["finished"] = now().strftime("%H:%M")

    # ---- 1. JSON reader ---------------------------------------------------------------------

    # Each peer and ours start from the same UTF-8 bytes; bench_json interleaves all of them.
    JSON_SIDES = ("zelvar", "nlohmann", "rapidjson", "qjsondocument")

    def json_reader(self):
        cmd = [self.exe("bench_json"), "--benchmark_format=json"]
        if self.tiny:
            cmd += ["--benchmark_min_time=0.001", "--tiny"]
        else:
            # Interleaved repetitions: a burst of load from elsewhere spreads over all of them
            # instead of landing on one benchmark's every repetition.
            cmd += ["--benchmark_repetitions=%d" % JSON_REPETITIONS, "--benchmark_min_time=0.2",
                    "--benchmark_enable_random_interleaving=true", "--benchmark_report_aggregates_only=true"]
        data = json.loads(self.run(cmd))
        ns, mbs = {}, {}
        for b in data["benchmarks"]:
            if not self.tiny and b.get("aggregate_name") != "median":
                continue
            name = b.get("run_name", b["name"])
            ns[name] = b["real_time"] * {"ns": 1, "us": 1e3, "ms": 1e6}[b["time_unit"]]
            mbs[name] = b.get("bytes_per_second", 0) / 1e6
        replies = sorted((n.split("/")[2] for n in ns if n.startswith("json/zelvar/")),
                         key=lambda r: REPLY_ORDER.index(r) if r in REPLY_ORDER else len(REPLY_ORDER))
        worst = []
        for r in replies:
            ours = ns["json/zelvar/" + r]
            peer = {p: ns["json/%s/%s" % (p, r)] for p in self.JSON_SIDES[1:]}
            limit = 2.0 if r == "4MB" else 1.5
            ok = ours < peer["nlohmann"] and ours < peer["qjsondocument"] and ours <= limit * peer["rapidjson"]
            if not ok:
                worst.append(r)
            self.row("1 json", self.json_measure(r),
                     "%s %.0f MB/s (%.2f× RapidJSON; text already decoded: %s)"
                     % (self.ns_text(ours), mbs["json/zelvar/" + r], ours / peer["rapidjson"],
                        self.ns_text(ns["json/zelvar-text/" + r])),
                     "nlohmann %s · RapidJSON %s · Qt %s" % tuple(self.ns_text(peer[p]) for p in self.JSON_SIDES[1:]),
                     "< nlohmann, < Qt, ≤ %.1f× RapidJSON" % limit, "met" if ok else "missed")
            self.figures["json_" + r] = (ours, peer)
            self.figures["json_inputs_" + r] = "different" if r in self.DIFFERENT_INPUTS else "same"
        self.goal("JSON reader from bytes faster than nlohmann::json and QJsonDocument on every input, "
                  "within 1.5× of RapidJSON on every reply and 2× on the 4 MB file",
                  not worst, "missed on: " + ", ".join(worst) if worst else "every input",
                  self.json_reason(worst))

    # Replies whose sides read different texts: ours the service's own lenient form, the peers the
    # same reply as strict JSON, since none of them reads the lenient form. No like-for-like peer.
    DIFFERENT_INPUTS = ("lenient",)

    @classmethod
    def json_measure(cls, reply):
        if reply in cls.DIFFERENT_INPUTS:
            return ("%s: DIFFERENT INPUTS, no strict peer: ours the lenient form (comments, quotes left "
                    "out or single, a wrapper) from its UTF-8 bytes (BytesToBstr + ParseJson); peers the "
                    "same reply as strict JSON, which is all they read (their parse)" % reply)
        return ("%s: same input, bytes to a parsed document, each side from the same UTF-8 bytes "
                "(ours: BytesToBstr + ParseJson; peers: their parse)" % reply)

    @staticmethod
    def ns_text(ns):
        return "%.2f ms" % (ns / 1e6) if ns >= 1e6 else "%.0f ns" % ns

    def json_reason(self, worst):
        parts = []
        for r in worst:
            ours, peer = self.figures["json_" + r]
            parts.append("%s: %.0f ns against nlohmann %.0f, RapidJSON %.0f (%.2f×), Qt %.0f"
                         % (r, ours, peer["nlohmann"], peer["rapidjson"], ours / peer["rapidjson"], peer["qjsondocument"]))
        return "; ".join(parts)

    # ---- 2. One exchange -------------------------------------------------------------------

    def curl_sign_in(self, origin, work):
        jar = os.path.join(work, "jar.txt")
        if not os.path.exists(jar):
            self.run(["curl", "-s", "--cacert", self.ca, "-c", jar, "-d", "user=" + BENCH_MOBILE,
                      "-d", "pass=" + BENCH_PASSWORD, origin + "/pcbatch/pclogin.php"])
        return jar

    def curl_config(self, origin, work, n, extra=""):
        path = os.path.join(work, "curl-%d.cfg" % n)
        with open(path, "w") as f:
            f.write('cacert = "%s"\ncookie = "%s"\nsilent\ndata = "mob=%s"\n'
                    % (self.ca, self.curl_sign_in(origin, work), LOOKUP_ITEM))
            f.write('write-out = "\\ntime_total=%{time_total}\\n"\n')
            f.write(extra)
            f.write(('url = "%s/pcbatch/query_mob.php"\n' % origin) * n)
        return path

    def curl_invocation(self, path, n):
        """One curl process over n URLs: (wall time in ns, curl's own time_total per transfer in µs)."""
        start = time.monotonic_ns()
        out = self.run(["curl", "-K", path])
        elapsed = time.monotonic_ns() - start
        if out.count('"RESULT":"1"') != n:
            raise RuntimeError("curl: %d of %d lookups answered" % (out.count('"RESULT":"1"'), n))
        totals = [f["time_total"] * 1e6 for f in lines_starting(out.replace("time_total=", "t time_total="), "t")]
        return elapsed, totals

    def curl_sides(self, origin, work, count):
        """curl over count + 1 URLs on one connection: curl's own time_total per transfer (the
        first, which pays the TLS handshake, left out) and, for information, the whole
        invocation per URL with a one-URL invocation taken off (process start, handshake)."""
        many, totals = self.curl_invocation(self.curl_config(origin, work, count + 1), count + 1)
        one, _ = self.curl_invocation(self.curl_config(origin, work, 1), 1)
        return statistics.mean(totals[1:]), (many - one) / 1e3 / count

    def exchange(self):
        count = 20 if self.tiny else 2000
        idle_count = 10 if self.tiny else 300

        def ours(ctx):
            return fields(self.run([self.exe("bench_exchange"), "--origin", ctx[0], "--ca", self.ca,
                                    "--count", str(count)]))["per_us"]

        def curl(ctx):
            return self.curl_sides(ctx[0], ctx[1], count)

        def requests_session(ctx):
            return fields(self.run([sys.executable, os.path.join(self.root, "bench", "peer_requests.py"),
                                    ctx[0], self.ca, str(count), BENCH_MOBILE, BENCH_PASSWORD,
                                    LOOKUP_ITEM]))["per_us"]

        def idle(ctx):
            return fields(self.run([self.exe("bench_exchange"), "--origin", ctx[0], "--ca", self.ca,
                                    "--count", str(idle_count), "--gap-ms", "10"]))["per_us"]

        v = self.same_pass([("ours", ours), ("plain", lambda ctx: self.plain_libcurl_us(ctx[0], count)),
                            ("curl", curl), ("requests", requests_session), ("idle", idle)],
                           setup=lambda: StandinAndDir(self))
        o, p, i = median(v["ours"]), median(v["requests"]), median(v["idle"])
        c = median([t for t, _ in v["curl"]])
        c_whole = median([w for _, w in v["curl"]])
        self.figures.update(exchange_us=o, curl_us=c, curl_invocation_us=c_whole, requests_us=p, idle_exchange_us=i)
        met = o <= 1.1 * c
        self.row("2 exchange", "µs per lookup, %d in a row on one kept-alive connection, same stand-in: "
                 "ours the mean PostBody call; curl its own time_total per transfer" % count, "%.0f µs" % o,
                 "curl time_total %.0f µs · curl whole invocation per URL %.0f µs · requests.Session %.0f µs"
                 % (c, c_whole, p), "≤ 1.1 × curl's time_total (%.0f µs)" % (1.1 * c),
                 self.goal("One exchange ≤ 1.1 × curl's time per transfer", met,
                           "%.0f µs against curl %.0f µs (%.2f×)" % (o, c, o / c),
                           "" if met else "see the profile notes"))
        self.row("2 exchange", "µs per PostBody after a 10 ms idle (info)", "%.0f µs" % i, "", "", "")
        self.plain_libcurl_row(o, median(v["plain"]), count)

    def plain_libcurl_us(self, origin, count):
        """The floor: a plain libcurl loop on one reused easy handle, the same POST."""
        return fields(self.run([self.exe("bench_exchange"), "--origin", origin, "--ca", self.ca,
                                "--count", str(count), "--plain", "1"]))["per_us"]

    def plain_libcurl_row(self, ours_us, plain_us, count):
        met = ours_us <= 1.1 * plain_us
        self.figures.update(plain_libcurl_us=plain_us)
        self.row("2 exchange", "µs per lookup, %d in a row, same stand-in, same pass: ours the mean "
                 "PostBody call; peer a plain libcurl loop on one reused easy handle with the same "
                 "options and body" % count, "%.0f µs (%.2f×)" % (ours_us, ours_us / plain_us),
                 "plain libcurl %.0f µs" % plain_us, "≤ 1.1 × plain libcurl (%.0f µs)" % (1.1 * plain_us),
                 self.goal("One exchange ≤ 1.1 × a plain libcurl loop on one reused easy handle", met,
                           "%.0f µs against %.0f µs (%.2f×)" % (ours_us, plain_us, ours_us / plain_us),
                           "" if met else "the kept handle's reset and options for every exchange "
                           "and the poll loop around curl_multi_socket_action; see the notes"))

    # ---- 3. The pause ----------------------------------------------------------------------

    def pause(self):
        cmd = [self.exe("bench_pause")]
        if self.tiny:
            cmd += ["--reps10", "3", "--reps50", "2", "--reps1000", "1"]
        per = {}
        cpu = []
        for out in self.same_pass([("pause", lambda _: self.run(cmd))])["pause"]:
            for f in lines_starting(out, "pause"):
                per.setdefault(int(f["ms"]), []).append(f)
            cpu += [f["cpu_ms"] for f in lines_starting(out, "pause_cpu")]
        medians_ok, p99_ok = True, True
        for ms in sorted(per):
            m = median([f["median_over_us"] for f in per[ms]])
            p99 = median([f["p99_over_us"] for f in per[ms]])
            self.figures["pause_%d" % ms] = (m, p99)
            ok = m <= 1000 and p99 <= 2000
            medians_ok &= m <= 1000
            p99_ok &= p99 <= 2000
            self.row("3 pause", "WaitMs(%d): overshoot median / p99 (n=%d per run)" % (ms, int(per[ms][0]["n"])),
                     "%.2f / %.2f ms" % (m / 1e3, p99 / 1e3), "", "≤ 1 ms / ≤ 2 ms", "met" if ok else "missed")
        c = median(cpu)
        self.figures["pause_cpu_ms"] = c
        self.row("3 pause", "CPU during a 1000 ms pause", "%.2f ms" % c, "", "< 5 ms",
                 self.goal("CPU under 5 ms per second of pause", c < 5, "%.2f ms" % c))
        worst = max(per, key=lambda ms: self.figures["pause_%d" % ms][0])
        self.goal("Median overshoot ≤ 1 ms", medians_ok,
                  ", ".join("%d ms: %.2f ms" % (ms, self.figures["pause_%d" % ms][0] / 1e3) for ms in sorted(per)),
                  "" if medians_ok else self.pause_reason(worst))
        self.goal("99th percentile overshoot ≤ 2 ms (idle machine)", p99_ok,
                  ", ".join("%d ms: %.2f ms" % (ms, self.figures["pause_%d" % ms][1] / 1e3) for ms in sorted(per)),
                  "" if p99_ok else "ran with the machine's load average at %s (not idle)" % load())

    def pause_reason(self, ms):
        m = self.figures["pause_%d" % ms][0]
        return ("at %d ms the overshoot is %.2f ms: the event loop sleeps in poll() with the whole remaining "
                "time as its timeout, and the kernel lets poll() end up to 0.1 %% of its timeout late "
                "(its timer slack for poll and select: 1 ms on a 1000 ms wait), on top of the event loop's "
                "rounding up to whole milliseconds; see the notes" % (ms, m / 1e3))

    # ---- 4. The whole batch ----------------------------------------------------------------

    def batch_items(self, work, count):
        """The item file every side of a round reads: `count` distinct mobile numbers the stand-in
        answers with a success (as bench::benchMobile makes them), one a line, CR LF."""
        blocks = ("1380013", "1390013", "1370013", "1381234")
        path = os.path.join(work, "items.txt")
        with open(path, "wb") as f:
            f.write("".join("%s%04d\r\n" % (blocks[(i // 10000) % 4], i % 10000)
                            for i in range(count)).encode("ascii"))
        return path

    def perf_works(self):
        """Whether `perf stat` may count system calls here (a tracepoint: root, or a low
        perf_event_paranoid)."""
        if not hasattr(self, "_perf_works"):
            try:
                p = subprocess.run(["perf", "stat", "-x,", "-e", "raw_syscalls:sys_enter,context-switches", "true"],
                                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, timeout=60)
                self._perf_works = p.returncode == 0 and "not supported" not in p.stderr \
                    and "<not counted>" not in p.stderr
            except (OSError, subprocess.TimeoutExpired):
                self._perf_works = False
        return self._perf_works

    def perf_prefix(self, work, tag, env):
        """perf stat around a command, counting only while the program says (bench/PerfWindow.h):
        gives (command prefix, environment, output file)."""
        ctl, ack, out = (os.path.join(work, "perf-%s.%s" % (tag, n)) for n in ("ctl", "ack", "txt"))
        for fifo in (ctl, ack):
            if os.path.exists(fifo):
                os.unlink(fifo)
            os.mkfifo(fifo)
        env = dict(env, ZELVAR_BENCH_PERF_CTL=ctl, ZELVAR_BENCH_PERF_ACK=ack)
        return (["perf", "stat", "-x,", "-e", "raw_syscalls:sys_enter,context-switches", "-D", "-1",
                 "--control", "fifo:%s,%s" % (ctl, ack), "-o", out, "--"], env, out)

    @staticmethod
    def perf_counts(path):
        counts = {}
        with open(path) as f:
            for line in f:
                parts = line.strip().split(",")
                if len(parts) > 2 and parts[0].isdigit():
                    counts[parts[2]] = int(parts[0])
        return counts

    def batch_ours(self, origin, work, items, count, pause_ms, env, tag, counted=False):
        """The real window's batch: sign-in, import, Command5, to the end message. Counted: under
        perf stat, from the click to the end message, the driver's watching thread taken off."""
        result = os.path.join(work, "result-ours-%s.txt" % tag)
        prefix, perf_out = [], None
        if counted:
            prefix, env, perf_out = self.perf_prefix(work, "ours-" + tag, env)
        out = self.run(prefix + [self.exe("bench_batch"), origin, self.ca, items, result, str(pause_ms), "0"],
                       timeout=3 * 3600, env=env)
        f = lines_starting(out, "batch")[0]
        if perf_out:
            c = self.perf_counts(perf_out)
            f["calls_per_item"] = (c["raw_syscalls:sys_enter"] - f["watch_calls"]) / f["items"]
            f["perf_switches_per_item"] = (c["context-switches"] - f["watch_switches"]) / f["items"]
        with open(result, "rb") as r:
            lines = r.read().count(b"\r\n")
        if f["ended"] != 1 or lines != count or f["items"] != count:
            raise RuntimeError("batch of %d ended=%s with %d result lines" % (count, f["ended"], lines))
        return f

    def batch_floor_cmd(self, origin, work, items, pause_ms, tag, counted=False):
        result = os.path.join(work, "result-floor-%s.txt" % tag)
        prefix, env, perf_out = [], self.env, None
        if counted:
            prefix, env, perf_out = self.perf_prefix(work, "floor-" + tag, env)
        return prefix + [self.exe("bench_floor"), origin, self.ca, items, result, str(pause_ms)], env, perf_out

    def batch_floor_figures(self, out, count, perf_out):
        f = lines_starting(out, "floor")[0]
        if f["lines"] != count or f["answered"] != count:
            raise RuntimeError("floor: %d of %d items answered" % (f["answered"], count))
        if perf_out:
            c = self.perf_counts(perf_out)
            f["calls_per_item"] = c["raw_syscalls:sys_enter"] / count
            f["perf_switches_per_item"] = c["context-switches"] / count
        return f

    def batch_floor(self, origin, work, items, count, pause_ms, tag, counted=False):
        """The floor: one reused easy handle, a line appended per reply, a sleep with the least
        timer slack ended by a spin on the clock."""
        cmd, env, perf_out = self.batch_floor_cmd(origin, work, items, pause_ms, tag, counted)
        return self.batch_floor_figures(self.run(cmd, timeout=3 * 3600, env=env), count, perf_out)

    def batch_long_with_floor(self, origin, work, items, count, pause_ms, env):
        """Ours' long run with the floor over the same items at the same time, against the same
        stand-in: the floor's peak memory beside ours' from the same minutes."""
        cmd, fenv, _ = self.batch_floor_cmd(origin, work, items, pause_ms, "long")
        floor = subprocess.Popen(cmd, env=fenv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        try:
            ours = self.batch_ours(origin, work, items, count, pause_ms, env, "long")
        finally:
            out, err = floor.communicate(timeout=3 * 3600)
        if floor.returncode != 0:
            raise RuntimeError("bench_floor failed (%d):\n%s%s" % (floor.returncode, out, err))
        return ours, self.batch_floor_figures(out, count, None)

    def batch_curl(self, origin, work, items, pause_ms):
        """curl over the same items on one connection, its transfers started `pause_ms` apart
        (`--rate`), so each comes after an idle stretch as a batch item's does: curl's own
        time_total per transfer, the first (which pays the TLS handshake) left out."""
        with open(items) as f:
            numbers = [l.strip() for l in f if l.strip()]
        rate = "%d/s" % (1000 // pause_ms) if 1000 % pause_ms == 0 else "%d/m" % (60000 // pause_ms)
        jar = self.curl_sign_in(origin, work)
        path = os.path.join(work, "curl-batch.cfg")
        with open(path, "w") as f:
            f.write('rate = "%s"\n' % rate)
            segment = ('cacert = "%s"\ncookie = "%s"\nsilent\nwrite-out = "\\ntime_total=%%{time_total}\\n"\n'
                       'url = "%s/pcbatch/query_mob.php"\n' % (self.ca, jar, origin))
            f.write("next\n".join(segment + 'data = "mob=%s"\n' % n for n in numbers))
        out = self.run(["curl", "-K", path], timeout=3 * 3600)
        if out.count('"RESULT":"1"') != len(numbers):
            raise RuntimeError("curl: %d of %d lookups answered" % (out.count('"RESULT":"1"'), len(numbers)))
        totals = [f["time_total"] * 1e6 for f in lines_starting(out.replace("time_total=", "t time_total="), "t")]
        return statistics.mean(totals[1:]) if len(totals) > 1 else totals[0]

    def batch_platform(self, platform, count, pause_ms, rounds, long_count):
        """Rounds of ours, the floor and curl over the same items, each round against a fresh
        stand-in, the order of the sides turned by one each round; then, when long_count is
        given, one long run of ours alone for the first against the last thousand items."""
        with (Xvfb(self) if platform == "xcb" else _Nothing()) as display:
            env = dict(self.env, QT_QPA_PLATFORM=platform)
            if display:
                env["DISPLAY"] = display.name
            sides = [
                ("ours", lambda ctx: dict(self.batch_ours(ctx[0], ctx[1], ctx[2], count, pause_ms, env, "round"),
                                          x_cpu_ms=ctx[3].cpu_ms_since() if ctx[3] else 0.0)),
                ("floor", lambda ctx: self.batch_floor(ctx[0], ctx[1], ctx[2], count, pause_ms, "round")),
                ("curl", lambda ctx: self.batch_curl(ctx[0], ctx[1], ctx[2], pause_ms)),
            ]
            values = {name: [] for name, _ in sides}
            for r in range(rounds):
                with StandinAndDir(self) as (origin, work):
                    items = self.batch_items(work, count)
                    for name, fn in sides[r % 3:] + sides[:r % 3]:
                        if display:
                            display.mark()
                        values[name].append(fn((origin, work, items, display)))
            # Once more, both under perf stat: system calls and context switches per item.
            if self.perf_works() and long_count:
                n = 20 if self.tiny else BATCH_COUNT_ITEMS
                with StandinAndDir(self) as (origin, work):
                    items = self.batch_items(work, n)
                    values["counted"] = (self.batch_ours(origin, work, items, n, pause_ms, env, "counted", True),
                                         self.batch_floor(origin, work, items, n, pause_ms, "counted", True))
            long_run = None
            if long_count:
                with StandinAndDir(self) as (origin, work):
                    items = self.batch_items(work, long_count)
                    if platform == "offscreen":
                        long_run, values["long_floor"] = self.batch_long_with_floor(origin, work, items, long_count,
                                                                                    pause_ms, env)
                    else:
                        long_run = self.batch_ours(origin, work, items, long_count, pause_ms, env, "long")
        return values, long_run

    def batch(self):
        count = 20 if self.tiny else BATCH_ITEMS
        rounds = 1 if self.tiny else BATCH_ROUNDS
        for platform in ("offscreen", "xcb"):
            long_count = 40 if self.tiny else BATCH_MEMORY_ITEMS if platform == "offscreen" else BATCH_LONG_ITEMS
            values, long_run = self.batch_platform(platform, count, 10, rounds, long_count)
            self.batch_rows(platform, count, 10, values, long_run)
        # At 50 ms the same work beyond the pause weighs five times less: one round, for the record.
        count50 = 5 if self.tiny else BATCH_ITEMS_50
        values, _ = self.batch_platform("offscreen", count50, 50, 1, 0)
        self.batch_rows("offscreen", count50, 50, values, None)

    def batch_rows(self, platform, count, pause_ms, values, long_run):
        ours, floor, curl = values["ours"], values["floor"], values["curl"]
        rounds = len(ours)
        tag = "4 batch %d %s" % (pause_ms, platform)
        where = {"offscreen": "offscreen platform", "xcb": "xcb platform under Xvfb"}[platform]
        ours_ms = sum(o["total_ms"] for o in ours)
        floor_ms = sum(f["total_ms"] for f in floor)
        curl_us = median(curl)
        bound_ms = rounds * count * (pause_ms + curl_us / 1e3)
        ratio = ours_ms / floor_ms
        per_round = " · ".join("%.4f" % (o["total_ms"] / f["total_ms"]) for o, f in zip(ours, floor))
        fig = dict(rounds=rounds, count=count, ours_total_ms=ours_ms, floor_total_ms=floor_ms, curl_spaced_us=curl_us,
                   ratio=ratio, ours_cpu_us=median([o["cpu_us_per_item"] for o in ours]),
                   floor_cpu_us=median([f["cpu_us_per_item"] for f in floor]),
                   ours_peak_mb=max(o["peak_rss_mb"] for o in ours),
                   x_cpu_us=median([o["x_cpu_ms"] * 1e3 / count for o in ours]))
        self.figures["batch_%d_%s" % (pause_ms, platform)] = fig
        what = ("%d rounds" % rounds) if rounds > 1 else "one round"
        limit = BATCH_LIMIT
        self.row(tag, "%d items at %d ms, %s, %s: ours (the real window, click to end message) against the "
                 "floor (one reused libcurl handle, a line appended per reply, clock_nanosleep with 1 ns timer "
                 "slack to 200 µs before reply + pause, then a spin on the clock), the same items, the same "
                 "stand-in per round, interleaved; total over the rounds"
                 % (count, pause_ms, where, what),
                 "%.2f s (%.4f× floor; per round %s)" % (ours_ms / 1e3, ratio, per_round),
                 "floor %.2f s" % (floor_ms / 1e3),
                 "≤ %.3f× floor" % limit if pause_ms == 10 else "",
                 self.goal("Batch %d ms, %s: ours ≤ %.3f × the floor" % (pause_ms, platform, limit), ratio <= limit,
                           "%.2f s against %.2f s (%.4f×)" % (ours_ms / 1e3, floor_ms / 1e3, ratio),
                           "" if ratio <= limit else "%.0f µs more per item than the floor; see the notes"
                           % ((ours_ms - floor_ms) / rounds / count * 1e3)) if pause_ms == 10 else "")
        # The former goal, 1.03 × N × (pause + curl's time), which the floor itself nearly reaches at
        # 10 ms; it stays judged at 50 ms only, where the floor is the goal at 10 ms.
        old_limit = 1.03
        self.row(tag, "the same runs against rounds × N × (pause + curl's own time_total per request, its "
                 "requests over the same items spaced by the same pause with --rate)%s"
                 % (" (info)" if pause_ms == 10 else ""),
                 "%.4f×" % (ours_ms / bound_ms),
                 "floor %.4f× · curl spaced %.0f µs per request" % (floor_ms / bound_ms, curl_us),
                 "≤ %.2f×" % old_limit if pause_ms != 10 else "",
                 self.goal("Batch %d ms, %s: total ≤ %.2f × N × (pause + spaced curl request)"
                           % (pause_ms, platform, old_limit), ours_ms <= old_limit * bound_ms,
                           "%.2f s against %.2f s (%.4f×)" % (ours_ms / 1e3, bound_ms / 1e3, ours_ms / bound_ms))
                 if pause_ms != 10 else "")
        self.row(tag, "the same runs: per item beyond the pause, first / last half (info)",
                 "%.0f / %.0f µs" % (median([o["first_beyond_us"] for o in ours]),
                                     median([o["last_beyond_us"] for o in ours])),
                 "floor %.0f / %.0f µs" % (median([f["first_beyond_us"] for f in floor]),
                                           median([f["last_beyond_us"] for f in floor])), "", "")
        today_cpu = TODAY.get("cpu_us_%d_%s" % (pause_ms, platform))
        cpu = fig["ours_cpu_us"]
        cpu_goal = ""
        if pause_ms == 10 and today_cpu:
            cpu_goal = self.goal("Batch %d ms, %s: CPU per item ≤ half of today's" % (pause_ms, platform),
                                 cpu <= today_cpu / 2, "%.0f µs against today's %.0f µs (%.2f×)"
                                 % (cpu, today_cpu, cpu / today_cpu), "" if cpu <= today_cpu / 2 else "see the notes")
        self.row(tag, "the same runs: CPU per item, all threads of the process (getrusage, click to end "
                 "message), median of the rounds%s" % (
                     "; the X server's own CPU beside it" if platform == "xcb" else ""),
                 "%.0f µs" % cpu,
                 "floor %.0f µs%s%s" % (fig["floor_cpu_us"],
                                       " · Xvfb %.0f µs" % fig["x_cpu_us"] if platform == "xcb" else "",
                                       " · today's %.0f µs" % today_cpu if today_cpu else ""),
                 "≤ %.0f µs (half of today's)" % (today_cpu / 2) if pause_ms == 10 and today_cpu else "",
                 cpu_goal)
        counted = values.get("counted")
        if counted:
            o, f = counted
            fig.update(ours_calls=o["calls_per_item"], floor_calls=f["calls_per_item"],
                       ours_switches=o["perf_switches_per_item"], floor_switches=f["perf_switches_per_item"],
                       ours_switches_rusage=o["switches_per_item"], floor_switches_rusage=f["switches_per_item"])
            met = o["calls_per_item"] <= BATCH_CALLS_LIMIT
            self.row(tag, "%d items at %d ms, ours and the floor once more under perf stat (counted from the click "
                     "to the end message, the driver's watching thread's own calls taken off): system calls per "
                     "item, all threads" % (int(o["items"]), pause_ms),
                     "%.1f" % o["calls_per_item"], "floor %.1f" % f["calls_per_item"], "≤ %d" % BATCH_CALLS_LIMIT,
                     self.goal("Batch %d ms, %s: system calls per item ≤ %d" % (pause_ms, platform, BATCH_CALLS_LIMIT),
                               met, "%.1f against the floor's %.1f" % (o["calls_per_item"], f["calls_per_item"]),
                               "" if met else "see the notes"))
            self.row(tag, "the same runs: context switches per item, all threads (perf; getrusage beside it) (info)",
                     "%.2f (%.2f)" % (o["perf_switches_per_item"], o["switches_per_item"]),
                     "floor %.2f (%.2f)" % (f["perf_switches_per_item"], f["switches_per_item"]), "", "")
        if long_run is None:
            return
        fig.update(long_count=long_run["items"], long_first_us=long_run["first_beyond_us"],
                   long_last_us=long_run["last_beyond_us"], long_ratio=long_run["ratio"],
                   long_peak_mb=long_run["peak_rss_mb"], long_cpu_us=long_run["cpu_us_per_item"])
        n = int(long_run["items"])
        span = min(1000, n // 2)
        self.row(tag, "%d items at %d ms, ours alone, %s: per item beyond the pause, first / last %d"
                 % (n, pause_ms, where, span), "%.0f / %.0f µs" % (long_run["first_beyond_us"], long_run["last_beyond_us"]),
                 "", "", "")
        flat = long_run["ratio"] <= 1.10
        self.row(tag, "the same: last over first %d" % span, "%.3f" % long_run["ratio"], "", "≤ 1.10",
                 self.goal("Batch %d ms, %s: last thousand over first ≤ 1.10" % (pause_ms, platform), flat,
                           "%.3f (%d items)" % (long_run["ratio"], n), "" if flat else "see the notes"))
        today_mb = TODAY.get("peak_mb_%d_%s" % (pause_ms, platform))
        # Today's figure is of a run of 5,000 items: a longer run shows its peak when the 5,000th line
        # was written beside it, but it also holds the longer list, so no verdict is drawn from them.
        peak = long_run["peak_at_mark_mb"] if n > 5000 and long_run.get("peak_at_mark_mb") else long_run["peak_rss_mb"]
        comparable = today_mb and n == 5000
        mem_goal = ""
        if comparable:
            mem_goal = self.goal("Batch %d ms, %s: peak memory as today's or less" % (pause_ms, platform),
                                 peak <= today_mb * 1.02, "%.1f MB against today's %.1f MB" % (peak, today_mb),
                                 "" if peak <= today_mb * 1.02 else "see the notes")
        self.row(tag, "the same: peak resident memory (%s); CPU per item beside it (info)"
                 % ("VmHWM when the 5,000th line was written" if n > 5000 else "ru_maxrss"),
                 "%.1f MB · %.0f µs" % (peak, long_run["cpu_us_per_item"]),
                 ("today's %.1f MB" % today_mb if comparable else
                  "today's %.1f MB, of a 5,000-item run (info)" % today_mb if today_mb else ""),
                 "≤ today's (%.1f MB) + 2 %% for the spread between runs" % today_mb if comparable else "",
                 mem_goal)
        long_floor = values.get("long_floor")
        if long_floor:
            whole = long_run["peak_rss_mb"]
            fig.update(long_peak_mb=whole, long_floor_peak_mb=long_floor["peak_rss_mb"])
            met = whole <= BATCH_MEMORY_LIMIT_MB
            self.row(tag, "the same run: peak resident memory after all %d items (ru_maxrss), the floor over the same "
                     "items at the same time beside it" % n,
                     "%.1f MB" % whole, "floor %.1f MB" % long_floor["peak_rss_mb"],
                     "≤ %.0f MB" % BATCH_MEMORY_LIMIT_MB if n == BATCH_MEMORY_ITEMS else "",
                     self.goal("Batch %d ms, %s: peak memory after %d items ≤ %.0f MB"
                               % (pause_ms, platform, n, BATCH_MEMORY_LIMIT_MB), met,
                               "%.1f MB (the floor %.1f MB)" % (whole, long_floor["peak_rss_mb"]),
                               "" if met else "see the notes") if n == BATCH_MEMORY_ITEMS else "")

    # ---- 5. Import -------------------------------------------------------------------------

    def import_(self):
        lines = 1000 if self.tiny else 32767
        reps = 1 if self.tiny else 7
        cmd = [self.exe("bench_import"), "--lines", str(lines), "--reps", str(reps)]
        m = median([fields(out)["median_ms"] for out in self.same_pass([("import", lambda _: self.run(cmd))])["import"]])
        self.figures["import_ms"] = m
        self.row("5 import", "%d lines: file chosen to List1 laid out and painted (event queue empty)" % lines,
                 "%.1f ms" % m, "", "≤ 100 ms",
                 self.goal("Import of 32,767 lines ≤ 100 ms to a settled list", m <= 100, "%.1f ms" % m))

    # ---- 7. Hostile input ------------------------------------------------------------------

    def hostile(self):
        # A 200 MB file of 10 million lines, written at run time in a temp folder and read by
        # the real import, one process per measurement so the peak memory is the import's.
        lines = 100000 if self.tiny else 10000000
        cmd = [self.exe("bench_import_large"), "--lines", str(lines), "--line-bytes", "20"]
        runs = [fields(out) for out in self.same_pass([("import", lambda _: self.run(cmd))])["import"]]
        t = median([r["to_save_dialog_ms"] for r in runs])
        peak = max(r["peak_rss_mb"] for r in runs)
        before = median([r["rss_before_mb"] for r in runs])
        self.figures.update(import_large_ms=t, import_large_peak_mb=peak)
        mb = runs[0]["bytes"] / 1e6
        self.row("7 hostile", "import of %.0f MB, %d lines: file chosen to the save dialog" % (mb, lines),
                 "%.0f ms" % t, "", "≤ 1000 ms",
                 self.goal("Import of 200 MB, 10 million lines: ≤ 1 s to the save dialog", t <= 1000,
                           "%.0f ms" % t))
        # The description stays the same in every pass, so the passes' rows line up.
        self.row("7 hostile", "the same: peak resident memory of the whole process (in brackets: "
                 "before the import)", "%.1f MB (%.1f MB before)" % (peak, before), "", "≤ 64 MB",
                 self.goal("Import of 200 MB, 10 million lines: peak memory ≤ 64 MB", peak <= 64,
                           "%.1f MB" % peak))
        # A batch item whose reply holds a 1 MiB value beside a plain item, interleaved rounds
        # against one in-process stand-in.
        certs = os.path.join(self.build, "certs")
        out = fields(self.run([self.exe("bench_long_value"), os.path.join(certs, "server.pem"),
                               os.path.join(certs, "server.key"), self.ca,
                               "--items", "5" if self.tiny else "20", "--rounds", str(self.runs)]))
        self.figures.update(long_value_extra_ms=out["extra_ms"], long_value_peak_mb=out["long_peak_mb"],
                            long_value_held_ms=out["long_held_ms"])
        self.row("7 hostile", "batch item whose reply is 1 MiB (the cap: one long value), beside a plain item "
                 "(same window, stand-ins in processes of their own, interleaved rounds), 10 ms pause both",
                 "+%.1f ms" % out["extra_ms"],
                 "plain %.1f ms · 1 MiB %.1f ms per item" % (out["plain_item_ms"], out["long_item_ms"]),
                 "≤ +20 ms",
                 self.goal("Batch item with a 1 MiB reply ≤ 20 ms more than a plain item",
                           out["extra_ms"] <= 20, "+%.1f ms" % out["extra_ms"]))
        self.row("7 hostile", "the same: longest time the window ran no timer, worst round",
                 "%.1f ms" % out["long_held_ms"], "plain item %.1f ms" % out["plain_held_ms"], "",
                 "")
        self.row("7 hostile", "the same: peak memory over the size just before the run (VmHWM − VmRSS), "
                 "worst round", "%.1f MiB" % out["long_peak_mb"], "plain items %.1f MiB" % out["plain_peak_mb"],
                 "< 16 MiB",
                 self.goal("Peak memory for a reply at the cap < 16 MiB over idle",
                           out["long_peak_mb"] < 16, "%.1f MiB" % out["long_peak_mb"]))

    # ---- 6. Start-up -----------------------------------------------------------------------

    def startup_once(self, path, env):
        start = time.monotonic_ns()
        out = self.run([path], env=env)
        shown = int(re.search(r"shown_ns=(\d+)", out).group(1))
        return (shown - start) / 1e6

    # The sign-in window as built (its modules opened when first used) and with every library
    # linked in, each without and with a remembered sign-in (copies of the program in folders of
    # their own, since login.zlv lives beside the program), then the label windows: Qt Widgets
    # alone, with each library the program used to link, and with all of them, and a bare window.
    STARTUP_LOGINS = (("login", "bench_startup_login", False), ("login_remembered", "bench_startup_login", True),
                      ("login_linked", "bench_startup_login_linked", False),
                      ("login_linked_remembered", "bench_startup_login_linked", True))
    STARTUP_LIBRARIES = (("curl", "libcurl (with its TLS, LDAP, Kerberos, SSH2, RTMP, nghttp2...)"),
                         ("keychain", "QtKeychain"), ("network", "Qt Network"),
                         ("proxy", "libproxy"), ("xlsxwriter", "libxlsxwriter (with minizip)"))
    STARTUP_MODULES = ("zelvar-exchange.so", "zelvar-keychain.so", "zelvar-workbook.so")

    def startup(self):
        n = 1 if self.tiny else STARTUP_STARTS
        peers = (["bench_startup_label", "bench_startup_label_linked"] +
                 ["bench_startup_label_" + name for name, _ in self.STARTUP_LIBRARIES] + ["bench_startup_bare"])
        with tempfile.TemporaryDirectory(dir=self.bin, prefix="startup-") as scratch, \
                SecretService(self) as bus, Xvfb(self) as display:
            # On a real X server: the first frame is the one the server was sent.
            env = dict(self.env, DBUS_SESSION_BUS_ADDRESS=bus, QT_QPA_PLATFORM="xcb", DISPLAY=display.name)
            paths = {name: self.exe(name) for name in peers}
            for name, program, remembered in self.STARTUP_LOGINS:
                folder = os.path.join(scratch, name)
                os.mkdir(folder)
                paths[name] = os.path.join(folder, program)
                shutil.copy2(self.exe(program), paths[name])
                # The modules beside the copy, where the program looks for them first.
                for module in self.STARTUP_MODULES:
                    shutil.copy2(os.path.join(self.build, module), folder)
                if remembered:
                    # The number in login.zlv beside the copy, the password in the private store.
                    self.run([self.exe("bench_remember"), folder, "--mobile", BENCH_MOBILE,
                              "--password", BENCH_PASSWORD], env=env)
                elif os.path.exists(os.path.join(folder, "login.zlv")):
                    raise RuntimeError("start-up: a login.zlv beside the copy meant to have none")
            names = [name for name, _, _ in self.STARTUP_LOGINS] + peers
            # Interleaved, in another order every round (the same orders in every pass): a start
            # right after one that asked the keyring waits for the busy keyring and bus, by about
            # as much as a library costs, so no program may always follow the same one.
            times = {name: [] for name in names}
            order = random.Random(32)
            for _ in range(n):
                for name in order.sample(names, len(names)):
                    times[name].append(self.startup_once(paths[name], env))
        t = {name: median(times[name]) for name in names}
        lo, lr = t["login"], t["login_remembered"]
        la, ll, ba = t["bench_startup_label"], t["bench_startup_label_linked"], t["bench_startup_bare"]
        self.figures.update(startup_login_ms=lo, startup_login_remembered_ms=lr,
                            startup_login_linked_ms=t["login_linked"],
                            startup_login_linked_remembered_ms=t["login_linked_remembered"],
                            startup_label_linked_ms=ll, startup_label_ms=la, startup_bare_ms=ba,
                            **{"startup_label_%s_ms" % name: t["bench_startup_label_" + name]
                               for name, _ in self.STARTUP_LIBRARIES})
        for key, ms, what, why in (
                ("", lo, "the sign-in window with no remembered sign-in", "the program's own work before its first frame"),
                ("with a remembered sign-in ", lr, "the sign-in window with a remembered sign-in (the number in "
                 "login.zlv beside the program, the password in the private Secret Service)",
                 "the remembered sign-in's work before the first frame")):
            met = ms <= 1.25 * la
            self.row("6 start-up", "process start to the first window's first frame on a real X server (xcb "
                     "on Xvfb), interleaved starts (median of %d), all under one private Secret Service: ours "
                     "%s, its modules (libcurl, QtKeychain, libproxy, libxlsxwriter) opened when first used; peer "
                     "a window with one Chinese label linked with Qt Widgets alone, built the same way" % (n, what),
                     "%.1f ms (%.2f× label)" % (ms, ms / la), "label window %.1f ms" % la,
                     "≤ 1.25 × the label window (%.1f ms)" % (1.25 * la),
                     self.goal("Start-up %s≤ 1.25 × a window with one Chinese label (Qt Widgets alone)" % key, met,
                               "%.1f ms against %.1f ms (%.2f×)" % (ms, la, ms / la),
                               "" if met else why + "; see the notes"))
        self.row("6 start-up", "the same starts against the former peer: the label window linked with libcurl, "
                 "QtKeychain and Qt Network, as the program was", "%.2f× · remembered %.2f×" % (lo / ll, lr / ll),
                 "linked label window %.1f ms (%.2f× label)" % (ll, ll / la), "", "")
        self.row("6 start-up", "the same starts: the sign-in window with every library linked in as before "
                 "(the tests' way), without and with a remembered sign-in",
                 "%.1f ms · remembered %.1f ms" % (lo, lr),
                 "linked in: %.1f ms (%.2f× label) · remembered %.1f ms (%.2f× label)" % (
                     t["login_linked"], t["login_linked"] / la, t["login_linked_remembered"],
                     t["login_linked_remembered"] / la), "", "")
        self.row("6 start-up", "what each library costs a start: the label window linked with it, less the "
                 "label window alone (the same starts)", "",
                 " · ".join("%s %+.1f ms" % (what, t["bench_startup_label_" + name] - la)
                            for name, what in self.STARTUP_LIBRARIES), "", "")
        self.row("6 start-up", "the same, against the bare window (the former goal, 1.5×, out of reach "
                 "for any window that shows text: see the notes)", "%.2f×" % (lo / ba),
                 "label window over bare %.2f× (bare window %.1f ms)" % (la / ba, ba), "", "")

    # ---- 8. The window while a reply is awaited --------------------------------------------

    def responsive(self):
        """8. The longest stretch in which the GUI thread ran no timer while a slow reply was
        awaited, through PostBody and through a single query in the real window, beside the same
        request with a blocking curl_easy_perform on that thread."""
        delay = 300 if self.tiny else 2500
        cmd = [self.exe("bench_responsive"), "--cert", os.path.join(self.build, "certs", "server.pem"),
               "--key", os.path.join(self.build, "certs", "server.key"), "--ca", self.ca,
               "--delay-ms", str(delay)]
        ways = {}
        for out in self.same_pass([("run", lambda _: self.run(cmd))])["run"]:
            for f in lines_starting(out, "responsive"):
                ways.setdefault(f["way"], []).append(f["longest_gap_ms"])
        gap = {way: median(v) for way, v in ways.items()}
        self.figures.update({"responsive_" + way: g for way, g in gap.items()})
        worst = max(gap["postbody"], gap["single"])
        met = worst <= 20
        self.row("8 waiting", "longest stretch without a timer on the GUI thread during a %d ms reply "
                 "(1 ms precise timer): PostBody / single query in the window" % delay,
                 "%.1f / %.1f ms" % (gap["postbody"], gap["single"]),
                 "blocking curl_easy_perform on the GUI thread %.0f ms" % gap["blocking"], "≤ 20 ms",
                 self.goal("GUI thread runs its timers during a slow reply: longest stretch ≤ 20 ms", met,
                           "%.1f ms (blocking: %.0f ms)" % (worst, gap["blocking"]),
                           "" if met else "see the notes"))


    # ---- 9. Export to Excel ------------------------------------------------------------------

    def export(self):
        """9. A result file of 32,767 lines exported to a workbook through the real window: the
        click to the message, the longest stretch in which the window's event loop did not turn
        (a 1 ms precise timer on it), and the memory beyond the window's own just before. One
        process per round, so each peak is that export's."""
        lines = 1000 if self.tiny else 32767
        cmd = [self.exe("bench_export"), "--lines", str(lines)]
        runs = [fields(out) for out in self.same_pass([("export", lambda _: self.run(cmd))])["export"]]
        t = median([r["ms"] for r in runs])
        still = max(r["longest_still_ms"] for r in runs)
        extra = max(r["peak_extra_mb"] for r in runs)
        self.figures.update(export_ms=t, export_still_ms=still, export_extra_mb=extra)
        mb = runs[0]["bytes"] / 1e6
        self.row("9 export", "%d result lines (%.1f MB, every kind) to a workbook through the window: "
                 "click to the message, median of the rounds" % (lines, mb),
                 "%.0f ms (workbook %.1f MB)" % (t, runs[0]["workbook_bytes"] / 1e6), "", "≤ 1000 ms",
                 self.goal("Export of 32,767 lines ≤ 1 s", t <= 1000, "%.0f ms" % t))
        self.row("9 export", "the same: longest stretch without a turn of the window's event loop "
                 "(1 ms precise timer), worst round", "%.1f ms" % still, "", "< 20 ms",
                 self.goal("Export: the window's longest still stretch < 20 ms", still < 20, "%.1f ms" % still))
        self.row("9 export", "the same: peak memory over the size just before the click (VmHWM − VmRSS), "
                 "worst round", "%.1f MiB" % extra, "", "≤ 64 MiB",
                 self.goal("Export: at most 64 MiB more memory", extra <= 64, "%.1f MiB" % extra))


def wait_or_kill(proc, seconds):
    """Waits for a process that was asked to end; kills it when it takes longer than that."""
    try:
        proc.wait(timeout=seconds)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


class _Nothing:
    def __enter__(self):
        return None

    def __exit__(self, *exc):
        return False


class Xvfb:
    """A real X server of its own (Xvfb on a free display) for the xcb platform; its CPU time is
    read from /proc so what the window makes it draw can be shown beside the window's own."""

    def __init__(self, bench):
        self.bench = bench
        self.proc = None
        self.name = None
        self.marked = 0.0

    def __enter__(self):
        read_end, write_end = os.pipe()
        self.proc = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1366x768x24",
                                      "-nolisten", "tcp"], pass_fds=(write_end,),
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as f:
            number = f.readline().strip()
        if not number:
            self.proc.kill()
            self.proc.wait()
            raise RuntimeError("Xvfb did not start (scripts/install-deps.sh installs it)")
        self.name = ":" + number
        return self

    def cpu_ms(self):
        with open("/proc/%d/stat" % self.proc.pid) as f:
            stat = f.read().rsplit(")", 1)[1].split()
        return (int(stat[11]) + int(stat[12])) * 1000.0 / os.sysconf("SC_CLK_TCK")  # utime + stime

    def mark(self):
        self.marked = self.cpu_ms()

    def cpu_ms_since(self):
        return self.cpu_ms() - self.marked

    def __exit__(self, *exc):
        self.proc.terminate()
        wait_or_kill(self.proc, 10)
        return False


class SecretService:
    """A private, unlocked Secret Service (scripts/with-secret-service.sh: its own session bus and
    GNOME keyring in throw-away folders) for as long as the context lasts; gives the bus address."""

    def __init__(self, bench):
        self.bench = bench
        self.proc = None

    def __enter__(self):
        script = os.path.join(self.bench.root, "scripts", "with-secret-service.sh")
        # The inner command tells where the bus is, then holds the bus open until its input ends.
        self.proc = subprocess.Popen(["bash", script, "bash", "-c",
                                      'printf "%s\n" "$DBUS_SESSION_BUS_ADDRESS"; exec cat >/dev/null'],
                                     env=self.bench.env, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                     text=True)
        address = self.proc.stdout.readline().strip()
        if not address:
            self.proc.kill()
            self.proc.wait()
            raise RuntimeError("the private Secret Service did not start (scripts/install-test-deps.sh "
                               "installs dbus and gnome-keyring)")
        return address

    def __exit__(self, *exc):
        self.proc.stdin.close()
        wait_or_kill(self.proc, 20)
        return False


class Standin:
    """A zelvar-standin process of its own on a free loopback port."""

    def __init__(self, bench):
        self.bench = bench
        self.proc = None

    def __enter__(self):
        b = self.bench
        self.proc = subprocess.Popen(
            [os.path.join(b.build, "zelvar-standin"), "--cert", os.path.join(b.build, "certs", "server.pem"),
             "--key", os.path.join(b.build, "certs", "server.key"), "--port", "0",
             "--accounts", os.path.join(b.root, "standin", "accounts.tsv")],
            env=b.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        line = self.proc.stdout.readline()
        m = re.search(r"listening on (https://\S+)", line)
        if not m:
            self.proc.kill()
            raise RuntimeError("zelvar-standin did not start: %r" % line)
        return m.group(1)

    def __exit__(self, *exc):
        self.proc.terminate()
        wait_or_kill(self.proc, 10)
        return False


class StandinAndDir:
    """A fresh stand-in and a scratch folder for one round: gives (origin, folder)."""

    def __init__(self, bench):
        self.standin = Standin(bench)
        self.work = tempfile.TemporaryDirectory()

    def __enter__(self):
        return self.standin.__enter__(), self.work.__enter__()

    def __exit__(self, *exc):
        self.work.__exit__(*exc)
        return self.standin.__exit__(*exc)


# ---- passes, the state between runs and RESULTS.md ------------------------------------------


def load_state(path):
    try:
        with open(path) as f:
            return json.load(f).get("passes", [])
    except (OSError, ValueError, AttributeError):
        return []


def save_state(path, passes):
    with open(path, "w") as f:
        json.dump({"passes": passes}, f, ensure_ascii=False, indent=1)


def machine():
    model = ""
    try:
        with open("/proc/cpuinfo") as f:
            model = next((l.split(":", 1)[1].strip() for l in f if l.startswith("model name")), "")
    except OSError:
        pass
    return model


def merged_rows(passes):
    """[(bench, measure, goal, [(zelvar, peers, verdict) per pass])] in the first pass's order."""
    order, cells = [], {}
    for i, parts in enumerate(passes):
        for key in ORDER:
            for bench, measure, zelvar, peers, goal, verdict in parts.get(key, {}).get("rows", []):
                k = (bench, measure)
                if k not in cells:
                    order.append(k)
                    cells[k] = (goal, [("", "", "")] * len(passes))
                cells[k][1][i] = (zelvar, peers, verdict)
    return [(b, m, cells[(b, m)][0], cells[(b, m)][1]) for b, m in order]


def merged_goals(passes):
    """[(name, [(met, figure, reason) or None per pass])]"""
    order, cells = [], {}
    for i, parts in enumerate(passes):
        for key in ORDER:
            for name, met, figure, reason in parts.get(key, {}).get("goals", []):
                if name not in cells:
                    order.append(name)
                    cells[name] = [None] * len(passes)
                cells[name][i] = (met, figure, reason)
    return [(name, cells[name]) for name in order]


def table(passes):
    head = ["Benchmark", "What is timed (both sides)", "Goal"]
    for i in range(len(passes)):
        head += ["Run %d: Zelvar" % (i + 1), "Run %d: peers" % (i + 1), "Run %d" % (i + 1)]
    if len(passes) > 1:
        head.append("Same verdict")
    rows = [head, ["---"] * len(head)]
    for bench, measure, goal, per in merged_rows(passes):
        r = [bench, measure, goal]
        for cell in per:
            r += list(cell)
        if len(passes) > 1:
            verdicts = {c[2] for c in per}
            r.append("" if verdicts == {""} else ("yes" if len(verdicts) == 1 else "NO"))
        rows.append(r)
    return "\n".join("| " + " | ".join(r) + " |" for r in rows)


def write_results(root, passes, path):
    cores = len(os.sched_getaffinity(0))  # what nproc says
    out = ["# Benchmark results", "",
           "Written by `bench/run.sh --passes %d`: %d full passes, their figures side by side. Within a "
           "pass every comparison's sides are measured in the same run, on the same input and the same "
           "stand-in, interleaved; the exchange and pause figures are medians of %d rounds, the JSON "
           "reader's of %d interleaved repetitions, the start-up's of %d interleaved starts; the batch runs "
           "%d interleaved rounds of ours, the floor and curl per platform." % (len(passes), len(passes), RUNS,
                                                                   JSON_REPETITIONS, STARTUP_STARTS, BATCH_ROUNDS), "",
           "- Cores (nproc): %s; CPU: %s; kernel %s" % (cores, machine() or "unknown", os.uname().release),
           "- Build: Release (-O3), Qt offscreen platform (the batch also on the xcb platform under "
           "Xvfb), stand-in as a separate process on loopback",
           "- Rows marked DIFFERENT INPUTS compare sides that read different texts (the lenient reply "
           "has no strict peer); every other comparison gives each side the same input"]
    for i, parts in enumerate(passes):
        out.append("- Run %d, when each benchmark ran (UTC) and the load average (1, 5, 15 min) before and "
                   "after it: " % (i + 1) +
                   "; ".join("%s %s to %s, load %s → %s" % (p["name"], p["started"], p["finished"],
                                                             p["load_before"], p["load_after"])
                             for p in (parts[k] for k in ORDER if k in parts)))
    out += ["", "## Figures", "", table(passes), "", "## Goals", ""]
    for name, per in merged_goals(passes):
        verdicts = ["met" if c and c[0] else "MISSED" if c else "not run" for c in per]
        summary = verdicts[0] + (" in every run" if len(set(verdicts)) == 1 and len(per) > 1 else "")
        if len(set(verdicts)) > 1:
            summary = "DIFFERS between runs (" + ", ".join(verdicts) + ")"
        figures = "; ".join("run %d: %s%s" % (i + 1, c[1], (". Why: " + c[2]) if c[2] else "")
                            for i, c in enumerate(per) if c)
        out.append("- **%s**: %s — %s" % (name, summary, figures))
    notes = os.path.join(root, "bench", "NOTES.md")
    if os.path.exists(notes):
        with open(notes) as f:
            out += ["", f.read().rstrip()]
    with open(path, "w") as f:
        f.write("\n".join(out) + "\n")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", required=True)
    ap.add_argument("--build", required=True)
    ap.add_argument("--tiny", action="store_true")
    ap.add_argument("--passes", type=int, default=1, help="full passes, one after the other")
    ap.add_argument("--only", help="comma-separated: json,exchange,pause,batch,import,startup,hostile,responsive,export")
    ap.add_argument("--report-only", action="store_true",
                    help="write RESULTS.md again from the figures of the last run, running nothing")
    args = ap.parse_args()
    state_file = os.path.join(args.build, "bench-state.json")
    results = os.path.join(args.root, "bench", "RESULTS.md")
    if args.report_only:
        passes = load_state(state_file)
        write_results(args.root, passes, results)
        print(table(passes))
        return 0
    only = args.only.split(",") if args.only else list(ORDER)
    unknown = [k for k in only if k not in ORDER]
    if unknown:
        ap.error("unknown benchmark: " + ", ".join(unknown))
    passes_wanted = 1 if args.tiny else max(1, args.passes)
    # A partial run replaces its own benchmarks in the stored passes, pass by pass.
    stored = load_state(state_file) if args.only and not args.tiny else []
    steps = {"json": "1. JSON reader", "exchange": "2. One exchange", "pause": "3. The pause",
             "batch": "4. The whole batch", "import": "5. Import", "startup": "6. Start-up",
             "hostile": "7. Hostile input",
             "responsive": "8. The window while a reply is awaited", "export": "9. Export to Excel"}
    methods = {"json": "json_reader", "exchange": "exchange", "pause": "pause", "batch": "batch",
               "import": "import_", "startup": "startup", "hostile": "hostile",
               "responsive": "responsive", "export": "export"}
    new = []
    for p in range(passes_wanted):
        if passes_wanted > 1:
            print("== pass %d of %d" % (p + 1, passes_wanted), flush=True)
        bench = Bench(args.root, args.build, args.tiny)
        for key in RUN_ORDER:
            if key in only:
                bench.timed(key, steps[key], getattr(bench, methods[key]))
        new.append(bench.parts)
        if not args.tiny:
            passes = [dict(stored[i], **parts) if i < len(stored) else parts for i, parts in enumerate(new)]
            passes += stored[len(new):]
            save_state(state_file, passes)
    if args.tiny:
        print()
        print(table(new))
        print()
        # A handful of items on whatever build is there: the figures only show that every
        # benchmark still runs, so no verdict is given on them.
        print("tiny run: every benchmark ran once; figures at this size are not judged")
        return 0
    print()
    print(table(passes))
    print()
    for name, per in merged_goals(passes):
        for i, c in enumerate(per):
            if c:
                print("run %d %-8s %s: %s%s" % (i + 1, "met" if c[0] else "MISSED", name, c[1],
                                                 (" — " + c[2]) if c[2] else ""))
    if all(all(k in parts for k in ORDER) for parts in passes):
        write_results(args.root, passes, results)
        print("\nwrote " + results)
    return 0


if __name__ == "__main__":
    sys.exit(main())
