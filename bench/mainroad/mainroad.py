#!/usr/bin/env python3
"""Velmo's main road as a user runs it, side by side with what bounds it.

Every run starts the built program (or, for the window, the program's start in
velmo_bench_window) in a fresh copy of a prepared home, so that no run sees another's
marking, backups or imports. Wall time and CPU come from the clock and the child's rusage,
memory is the child's peak resident set. Each figure is the median of --repeat runs.

    mainroad.py --build BUILD [--repeat N] [--million] [--keep]

The compared programs: the npm library "sepa" (installed into BUILD/bench-peers by
scripts/bench) building the same transfers in one node process and syncing its file; dd
writing Velmo's own file with fsync; the sqlite3 shell's .import of the same CSV file.
Prints one table; the exit status is 1 when a run failed or gave a wrong file, not when a
target is missed.
"""

import argparse
import json
import os
import re
import shutil
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
ACCOUNT = "Konto 1"
DATA_FOLDER = ".local/share/Qev Software/Velmo"


class Failure(Exception):
    pass


class Measure:
    """One child's wall time (s), CPU time (s) and peak resident memory (MB)."""

    def __init__(self, wall, cpu, peak_mb, output):
        self.wall, self.cpu, self.peak_mb, self.output = wall, cpu, peak_mb, output


def median_of(measures):
    return Measure(statistics.median(m.wall for m in measures), statistics.median(m.cpu for m in measures),
                   statistics.median(m.peak_mb for m in measures), measures[-1].output)


def run(command, home=None, environment=None, check=True):
    """Runs Command to its end and measures it; Home is the home the child sees."""
    env = dict(os.environ)
    for name in ("DISPLAY", "WAYLAND_DISPLAY"):
        env.pop(name, None)
    env.update({"TZ": "Europe/Berlin", "LC_ALL": "C.UTF-8", "QT_QPA_PLATFORM": "offscreen",
                "VELMO_RESOURCES_DIR": os.path.join(SOURCE, "resources")})
    if home:
        env.update({"HOME": home, "XDG_CONFIG_HOME": home + "/.config", "XDG_DATA_HOME": home + "/.local/share",
                    "XDG_CACHE_HOME": home + "/.cache", "XDG_RUNTIME_DIR": home + "/run", "TMPDIR": home + "/tmp"})
    env.update(environment or {})
    output = tempfile.TemporaryFile()
    errors = tempfile.TemporaryFile()
    start = time.perf_counter()
    child = subprocess.Popen(command, env=env, stdout=output, stderr=errors, stdin=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.perf_counter() - start
    child.returncode = os.waitstatus_to_exitcode(status)
    output.seek(0)
    errors.seek(0)
    text = output.read().decode("utf-8", "replace")
    if check and child.returncode != 0:
        raise Failure("%s ended with %d: %s" % (" ".join(command), child.returncode,
                                                errors.read().decode("utf-8", "replace")[-2000:]))
    return Measure(wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024.0, text)


class Bench:
    def __init__(self, build, repeat, keep):
        self.build = os.path.abspath(build)
        self.repeat = repeat
        self.work = tempfile.mkdtemp(prefix="velmo-bench.")
        self.keep = keep
        self.homes = {}
        self.rows = []
        self.ok = True

    # ---- homes

    def home(self, count):
        """The prepared home with Count open transfers, written once and opened once by Velmo
        without a window, as a user's home is: its database has been backed up at the end of
        the last run."""
        if count not in self.homes:
            path = os.path.join(self.work, "home-%d" % count)
            run([os.path.join(self.build, "bench", "velmo_bench_home"), path, str(count)])
            self.velmo(path, "/KONTO", ACCOUNT, "/NOGUI")
            # Its settings name this home's database folder; each copy is to use its own.
            os.remove(os.path.join(path, ".config", "Qev Software", "Velmo", "Velmo.config"))
            self.homes[count] = path
        return self.homes[count]

    def fresh_copy(self, count, name):
        target = os.path.join(self.work, name)
        shutil.rmtree(target, ignore_errors=True)
        shutil.copytree(self.home(count), target, symlinks=True)
        return target

    def repeated(self, count, runner):
        """Median of Repeat runs of Runner(fresh home)."""
        return median_of([runner(self.fresh_copy(count, "run")) for _ in range(self.repeat)])

    # ---- Velmo

    def velmo(self, home, *arguments, check=True):
        return run([os.path.join(self.build, "velmo"), *arguments], home=home, check=check)

    def write_sepa(self, count):
        def once(home):
            out = os.path.join(home, "out")
            measure = self.velmo(home, "/KONTO", ACCOUNT, "/WRITESEPA", out, "/NOGUI")
            measure.file = os.path.join(out, "sepa.xml")
            expect_sepa(measure.file, count)
            expect_open_bookings(home, 0)
            shutil.copyfile(measure.file, os.path.join(self.work, "sepa-%d.xml" % count))
            return measure
        return self.repeated(count, once)

    def write_dtaus(self, count):
        def once(home):
            out = os.path.join(home, "out")
            measure = self.velmo(home, "/KONTO", ACCOUNT, "/WRITE", out, "/NOGUI")
            expect_dtaus(os.path.join(out, "DTAUS0.TXT"), count)
            expect_open_bookings(home, 0)
            shutil.copyfile(os.path.join(out, "DTAUS0.TXT"), os.path.join(self.work, "dtaus-%d.txt" % count))
            return measure
        return self.repeated(count, once)

    def import_csv(self, count):
        csv = os.path.join(self.home(count), "transfers.csv")

        def once(home):
            measure = self.velmo(home, "/KONTO", ACCOUNT, "/IMPORT", csv, "/NOGUI")
            expect_open_bookings(home, count)
            return measure
        return self.repeated(0, once)

    def start_without_window(self, count):
        return self.repeated(count, lambda home: self.velmo(home, "/KONTO", ACCOUNT, "/NOGUI"))

    def window_shown(self, count):
        """The first paint; .to_the_end is the median time from there to the last booking shown."""
        def once(home):
            measure = run([os.path.join(self.build, "bench", "velmo_bench_window")], home=home)
            first, end = measure.output.split()[-2:]
            measure.wall = int(first) / 1000.0
            measure.to_the_end = int(end) / 1000.0 if int(end) >= 0 else float("nan")
            return measure
        measures = [once(self.fresh_copy(count, "run")) for _ in range(self.repeat)]
        shown = median_of(measures)
        shown.to_the_end = statistics.median(m.to_the_end for m in measures)
        return shown

    def history(self):
        """The history dialog's word search and CSV export on 100,000 processed bookings
        (bench_ui_history writes its own home); the medians of its runs, by the benchmark's
        function name."""
        measure = run([os.path.join(self.build, "bench", "bench_ui_history"), "--benchmark_format=json",
                       "--benchmark_repetitions=%d" % self.repeat, "--benchmark_report_aggregates_only=true"])
        # With one repetition the library reports the run itself and no aggregates.
        wanted = "median" if self.repeat > 1 else None
        results = {}
        for entry in json.loads(measure.output)["benchmarks"]:
            if entry.get("aggregate_name") == wanted:
                name = entry["run_name"].split("/")[0]
                results[name] = Measure(entry["real_time"] / 1000.0, entry["cpu_time"] / 1000.0,
                                        entry.get("peak_MB", measure.peak_mb), "")
        return results

    # ---- the compared programs

    def npm_sepa(self, count):
        peers = os.path.join(self.build, "bench-peers")
        if not os.path.isdir(os.path.join(peers, "node_modules", "sepa")):
            return None
        csv = os.path.join(self.home(count), "transfers.csv")
        heap = ["--max-old-space-size=12288"] if count > 100000 else []

        def once(_):
            target = os.path.join(self.work, "peer.xml")
            measure = run(["node", *heap, os.path.join(SOURCE, "bench", "mainroad", "sepa-peer.js"), peers, csv,
                           target], check=False)
            if measure.output.strip() != str(count):
                return Measure(float("nan"), float("nan"), measure.peak_mb, "out of memory")
            return measure
        return median_of([once(None) for _ in range(self.repeat)])

    def dd(self, name):
        source = os.path.join(self.work, name)
        return median_of([run(["dd", "if=" + source, "of=" + os.path.join(self.work, "dd.out"), "bs=4M",
                               "conv=fsync", "status=none"]) for _ in range(self.repeat)])

    def new_database(self, name):
        """The path of a database file in the work folder, none there yet."""
        database = os.path.join(self.work, name)
        if os.path.exists(database):
            os.remove(database)
        return database

    def python_import(self, count):
        """bench/mainroad/import-peer.py: csv, the IBAN check and executemany into Velmo's table."""
        csv = os.path.join(self.home(count), "transfers.csv")

        def once():
            measure = run(["python3", os.path.join(SOURCE, "bench", "mainroad", "import-peer.py"),
                           os.path.join(SOURCE, "resources", "schema.sql"), csv, self.new_database("peer.sqlite")])
            if measure.output.strip() != str(count):
                raise Failure("the python import stored %s rows instead of %d" % (measure.output.strip(), count))
            return measure
        return median_of([once() for _ in range(self.repeat)])

    def sqlite_import(self, count):
        csv = os.path.join(self.home(count), "transfers.csv")
        return median_of([run(["sqlite3", self.new_database("import.sqlite"), ".mode csv", ".separator ;",
                               ".import '%s' transfers" % csv]) for _ in range(self.repeat)])

    # ---- the table

    def row(self, work, velmo, bound_name, bound, target, met):
        # The machine may be shared: the load when the row was measured tells whether to run it again.
        self.rows.append((work, velmo, bound_name, bound, target, met, os.getloadavg()[0]))

    def print_table(self):
        print("| work | Velmo | bound | ratio | target | met | load |")
        print("|---|---|---|---|---|---|---|")
        for work, velmo, bound_name, bound, target, met, load in self.rows:
            ratio = velmo.wall / bound.wall if bound and bound.wall == bound.wall and bound.wall > 0 else float("nan")
            print("| %s | %s | %s: %s | %s | %s | %s | %.1f |" % (work, describe(velmo, cpu=True), bound_name,
                                                              describe(bound) if bound else "not installed" if bound_name != "-" else "-",
                                                              "%.2fx" % ratio if ratio == ratio else "-", target,
                                                              "yes" if met else "NO", load))

    def cleanup(self):
        if self.keep:
            print("kept the homes and files in %s" % self.work, file=sys.stderr)
        else:
            shutil.rmtree(self.work, ignore_errors=True)


def describe(measure, cpu=False):
    if measure.wall != measure.wall:
        return "failed (%s), %.0f MB" % (measure.output, measure.peak_mb)
    text = "%.2f s" % measure.wall
    if cpu and measure.cpu == measure.cpu:
        text += " wall, %.2f s CPU" % measure.cpu
    return text + ", %.0f MB" % measure.peak_mb


def expect_sepa(path, count):
    with open(path, "rb") as file:
        head = file.read(4096).decode("utf-8", "replace")
    found = re.search(r"<NbOfTxs>(\d+)</NbOfTxs>", head)
    if not found or int(found.group(1)) != count:
        raise Failure("%s does not hold %d transfers" % (path, count))


def expect_dtaus(path, count):
    # The A record is 128 bytes, each C record 187 + 29 per extension, the E record 128.
    size = os.path.getsize(path)
    if size < 128 + count * 187 + 128:
        raise Failure("%s holds fewer than %d transfers (%d bytes)" % (path, count, size))


def expect_open_bookings(home, count):
    database = sqlite3.connect(os.path.join(home, DATA_FOLDER, "velmo.mdb"))
    try:
        # The list's index orders by Velmo's own collation, which this reader lacks.
        found = database.execute("SELECT COUNT(*) FROM Buchungen NOT INDEXED WHERE Offen = 1").fetchone()[0]
    finally:
        database.close()
    if found != count:
        raise Failure("%d open bookings instead of %d" % (found, count))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(SOURCE, "build"))
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--million", action="store_true",
                        help="also each chosen export, the window and the import at 1,000,000 transfers")
    parser.add_argument("--keep", action="store_true", help="keep the homes and files written")
    parser.add_argument("--only", default="", help="comma-separated: sepa,dtaus,import,nogui,window,history,million")
    options = parser.parse_args()
    works = set(filter(None, options.only.split(","))) or {"sepa", "dtaus", "import", "nogui", "window", "history"}
    if options.million:
        works.add("million")
    bench = Bench(options.build, options.repeat, options.keep)
    n = 100000
    try:
        print("velmo main road, %d cores, medians of %d runs" % (os.cpu_count(), options.repeat), file=sys.stderr)
        if "sepa" in works:
            sepa = bench.write_sepa(n)
            peer = bench.npm_sepa(n)
            bench.row("`/WRITESEPA` 100,000", sepa, "npm sepa", peer,
                      ">= 8x faster than npm sepa, <= 1.0 s, < 200 MB",
                      peer is not None and sepa.wall * 8 <= peer.wall and sepa.wall <= 1.0 and sepa.peak_mb < 200)
            bench.row("`/WRITESEPA` 100,000", sepa, "dd + fsync of its file", bench.dd("sepa-%d.xml" % n), "-", True)
        if "dtaus" in works:
            dtaus = bench.write_dtaus(n)
            bench.row("`/WRITE` DTAUS 100,000", dtaus, "dd + fsync of its file", bench.dd("dtaus-%d.txt" % n),
                      "<= 1.0 s, < 200 MB", dtaus.wall <= 1.0 and dtaus.peak_mb < 200)
        if "import" in works:
            imported = bench.import_csv(n)
            shell = bench.sqlite_import(n)
            bench.row("`/IMPORT` CSV 100,000 rows", imported, "sqlite3 .import", shell, "within 10x",
                      imported.wall <= 10 * shell.wall)
            peer = bench.python_import(n)
            bench.row("`/IMPORT` CSV 100,000 rows", imported, "python3 csv + mod 97 + executemany", peer,
                      "within 1.5x", imported.wall <= 1.5 * peer.wall)
        if "nogui" in works:
            full = bench.start_without_window(n)
            empty = bench.start_without_window(0)
            bench.row("`/NOGUI` start, 100,000 open", full, "empty database", empty, "within 3x",
                      full.wall <= 3 * empty.wall)
        if "window" in works:
            full = bench.window_shown(n)
            empty = bench.window_shown(0)
            bench.row("window shown, 100,000 open", full, "empty database", empty, "< 0.5 s, < 120 MB",
                      full.wall < 0.5 and full.peak_mb < 120)
            bench.row("window: to the last of 100,000", Measure(full.to_the_end, float("nan"), full.peak_mb, ""), "-",
                      None, "< 0.3 s", full.to_the_end < 0.3)
        if "history" in works:
            history = bench.history()
            bench.row("history: word search, 100,000 processed, grid model filled",
                      history["BM_WordSearchWithTheGridFilled"], "-", None, "< 0.3 s",
                      history["BM_WordSearchWithTheGridFilled"].wall < 0.3)
            bench.row("history: CSV export of 100,000 rows", history["BM_CsvExportOfAllRows"], "-", None,
                      "< 1 s", history["BM_CsvExportOfAllRows"].wall < 1.0)
        if "million" in works and "sepa" in works:
            m = 1000000
            big = bench.write_sepa(m)
            peer = bench.npm_sepa(m)
            bench.row("`/WRITESEPA` 1,000,000", big, "npm sepa", peer, ">= 8x faster than npm sepa",
                      peer is not None and big.wall * 8 <= peer.wall)
            bench.row("`/WRITESEPA` 1,000,000", big, "`/WRITESEPA` 100,000", sepa, "<= 10 s, < 150 MB",
                      big.wall <= 10 and big.peak_mb < 150)
            big = bench.write_dtaus(m)
            bench.row("`/WRITE` DTAUS 1,000,000", big, "dd + fsync of its file", bench.dd("dtaus-%d.txt" % m),
                      "<= 7 s, < 150 MB", big.wall <= 7 and big.peak_mb < 150)
            full = bench.start_without_window(m)
            empty = bench.start_without_window(0)
            bench.row("`/NOGUI` start, 1,000,000 open", full, "empty database", empty, "within 2x",
                      full.wall <= 2 * empty.wall)
        if "million" in works and "window" in works:
            shown = bench.window_shown(1000000)
            bench.row("window shown, 1,000,000 open", shown, "empty database", bench.window_shown(0),
                      "< 0.4 s, < 120 MB", shown.wall < 0.4 and shown.peak_mb < 120)
            bench.row("window: to the last of 1,000,000", Measure(shown.to_the_end, float("nan"), shown.peak_mb, ""),
                      "-", None, "< 0.3 s", shown.to_the_end < 0.3)
        if "million" in works and "import" in works:
            imported = bench.import_csv(1000000)
            peer = bench.python_import(1000000)
            bench.row("`/IMPORT` CSV 1,000,000 rows", imported, "python3 csv + mod 97 + executemany", peer,
                      "within 1.5x", imported.wall <= 1.5 * peer.wall)
        bench.print_table()
    except Failure as failure:
        bench.print_table()
        print("mainroad: %s" % failure, file=sys.stderr)
        return 1
    finally:
        bench.cleanup()
    return 0


if __name__ == "__main__":
    sys.exit(main())
