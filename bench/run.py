#!/usr/bin/env python3
"""Measures remove_install_keys against its floor and its alternative.

Run by hand:  python3 bench/run.py [--runs N] [--host-runs N]
(the test run builds its programs every time, and runs it briefly where Wine
runs natively, so that it cannot rot unseen)

Under Wine (a 64-bit prefix, as most users have), side by side and
interleaved run by run:
  - the tool, over the game's record freshly written before each run;
  - an empty program built with the same toolchain, flags and manifest
    (the floor: process start alone);
  - the same empty program importing RegDeleteKeyA without calling it (the
    floor with ADVAPI32.dll loaded, as the tool must have it);
  - three `reg delete` calls, what an administrator would script instead.
On the host: the host build against an empty host program.

For each it prints the median and the interquartile range of wall time,
CPU time (the process and its children, plus what the prefix's wineserver
spent meanwhile) and peak resident memory, and the size of each program.

Everything runs pinned to one core (client, wineserver and all), which keeps
the spread small: across cores each registry round trip waits for a wake-up.
Pass --no-pin to measure without.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
BUILD = ROOT / "build"

FIXTURE = ROOT / "tests" / "fixtures" / "game_record.reg"
RECORD_KEYS = ROOT / "tests" / "fixtures" / "record_keys.sh"
WINE_RUNNER = ROOT / "scripts" / "wine-run.sh"


def run(command, **kwargs):
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, **kwargs)


def build(preset, directory, targets, options=()):
    run(["cmake", "--preset", preset, "-B", str(directory), "-DBUILD_BENCHMARKS=ON", "-DBUILD_TESTING=OFF", *options],
        cwd=ROOT)
    run(["cmake", "--build", str(directory), "--target", *targets], cwd=ROOT)


def record_keys_innermost_first():
    """The game's record in the fixture, as record_keys.sh lists it."""
    listed = subprocess.run(["bash", str(RECORD_KEYS), str(FIXTURE)], check=True, capture_output=True, text=True)
    return listed.stdout.splitlines()


def process_cpu_seconds(pid):
    """CPU seconds a running process has used so far; 0 without one."""
    if pid is None:
        return 0.0
    # schedstat counts nanoseconds on the CPU; stat's ticks are too coarse.
    return int(Path("/proc", str(pid), "schedstat").read_text().split()[0]) / 1e9


def measure(command, env, server_pid=None):
    """One run: wall seconds, CPU seconds (with the server's share), peak
    RSS in KiB, exit status. The peak comes from GNU time, which forks the
    program from its own small image: a child forked from this interpreter
    would report the interpreter's size as its peak."""
    with tempfile.NamedTemporaryFile(mode="r") as peak_file:
        server_before = process_cpu_seconds(server_pid)
        start = time.perf_counter()
        process = subprocess.Popen(["/usr/bin/time", "-q", "-f", "%M", "-o", peak_file.name] + command, env=env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        _, status, usage = os.wait4(process.pid, 0)
        wall = time.perf_counter() - start
        process.returncode = os.waitstatus_to_exitcode(status)
        server = process_cpu_seconds(server_pid) - server_before
        peak = int(peak_file.read().split()[-1])
    return wall, usage.ru_utime + usage.ru_stime + server, peak, process.returncode


def quartiles(values):
    """Median, first and third quartile; one value is all three."""
    if len(values) == 1:
        return values[0], values[0], values[0]
    q1, median, q3 = statistics.quantiles(values, n=4, method="inclusive")
    return median, q1, q3


def benchmark(variants, runs, env, before_each=None, server_pid=None):
    """Runs every variant once per round, in rotating order."""
    samples = {name: [] for name, _ in variants}
    statuses = {name: set() for name, _ in variants}
    for round_number in range(runs):
        shift = round_number % len(variants)
        for name, command in variants[shift:] + variants[:shift]:
            if before_each:
                before_each()
            wall, cpu, rss, status = measure(command, env, server_pid)
            samples[name].append((wall, cpu, rss))
            statuses[name].add(status)
    return samples, statuses


def table(title, samples, statuses, sizes, floor):
    floor_wall = quartiles([s[0] for s in samples[floor]])[0]
    lines = [f"#### {title}", "",
             "| program | wall ms, median (IQR) | × floor | CPU ms, median (IQR) | peak RSS KiB, median | size bytes | exit |",
             "|---|---|---|---|---|---|---|"]
    for name, runs in samples.items():
        wall = quartiles([s[0] * 1000 for s in runs])
        cpu = quartiles([s[1] * 1000 for s in runs])
        rss = statistics.median(s[2] for s in runs)
        size = f"{sizes[name]:,}" if name in sizes else "–"
        exits = ",".join(str(s) for s in sorted(statuses[name]))
        lines.append(f"| {name} | {wall[0]:.1f} ({wall[1]:.1f}–{wall[2]:.1f}) | {wall[0] / (floor_wall * 1000):.2f} "
                     f"| {cpu[0]:.1f} ({cpu[1]:.1f}–{cpu[2]:.1f}) | {rss:,.0f} | {size} | {exits} |")
    return "\n".join(lines)


def refuse_under_emulation():
    """Times only Wine that runs natively: under the runner's emulated VM the
    figures would measure the emulator, not the tool."""
    probe = subprocess.run(["bash", str(WINE_RUNNER), "--probe"], capture_output=True, text=True)
    if probe.returncode != 0:
        sys.exit("bench: refusing to measure. " + probe.stdout.strip() + ". Timings taken under software "
                 "emulation would measure the emulator, not the tool: run the benchmark on a machine that runs "
                 "32-bit x86 programs natively.")


def measure_under_wine(args):
    """The Wine part, run by the Wine runner in a throwaway 64-bit prefix
    (WINEPREFIX is set): prints the table and the ratios."""
    env = dict(os.environ)
    windows_dir = Path(args.wine_part)
    tool_exe = windows_dir / "tool" / "remove_install_keys.exe"
    empty_exe = windows_dir / "bench" / "empty_program.exe"
    advapi32_exe = windows_dir / "bench" / "advapi32_floor.exe"
    server = None
    try:
        # One server for the whole measurement, as on a running Windows; in
        # the foreground, so its CPU time can be read off its pid.
        server = subprocess.Popen(["wineserver", "--foreground", "--persistent"], env=env)
        time.sleep(1)
        # Wine's drive Z: is the root; a pipe to winepath would be held open by Wine's services.
        fixture = "Z:" + str(FIXTURE).replace("/", "\\")

        def install_record():
            run(["wine", "reg", "import", fixture, "/reg:32"], env=env, stderr=subprocess.DEVNULL)

        reg_script = " && ".join(f'wine reg delete "{key}" /f /reg:32' for key in record_keys_innermost_first())
        variants = [
            ("remove_install_keys.exe", ["wine", str(tool_exe), "/uninstall"]),
            ("empty program (floor)", ["wine", str(empty_exe), "/uninstall"]),
            ("empty program + ADVAPI32 import", ["wine", str(advapi32_exe), "/uninstall"]),
            ("3 × reg delete", ["sh", "-c", reg_script]),
        ]
        for _ in range(2):  # warm the caches
            install_record()
            measure(variants[0][1], env, server.pid)
        print(f"measuring under Wine: {args.runs} rounds...", file=sys.stderr)
        samples, statuses = benchmark(variants, args.runs, env, install_record, server.pid)
    finally:
        subprocess.run(["wineserver", "--kill"], env=env, stderr=subprocess.DEVNULL, check=False)
        if server:
            server.wait(timeout=30)

    bad = {name: codes for name, codes in statuses.items() if codes != {0}}
    if bad:
        sys.exit(f"bench: a program did not succeed under Wine: {bad}")
    sizes = {"remove_install_keys.exe": tool_exe.stat().st_size, "empty program (floor)": empty_exe.stat().st_size,
             "empty program + ADVAPI32 import": advapi32_exe.stat().st_size}
    pinning = "all on one core" if not args.no_pin else "on any core"
    print(table(f"Under Wine, 64-bit prefix, {args.runs} rounds, {pinning}", samples, statuses, sizes,
                "empty program (floor)"))
    tool_wall = statistics.median(s[0] for s in samples["remove_install_keys.exe"])
    floor_wall = statistics.median(s[0] for s in samples["empty program (floor)"])
    advapi32_wall = statistics.median(s[0] for s in samples["empty program + ADVAPI32 import"])
    script_wall = statistics.median(s[0] for s in samples["3 × reg delete"])
    print()
    print(f"tool / floor under Wine: {tool_wall / floor_wall:.3f} (target 1.10 or less: "
          f"{'met' if tool_wall / floor_wall <= 1.10 else 'missed'}); "
          f"tool / floor with ADVAPI32: {tool_wall / advapi32_wall:.3f}; "
          f"reg delete script / tool: {script_wall / tool_wall:.1f}×")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--runs", type=int, default=30, help="rounds under Wine (default 30)")
    parser.add_argument("--host-runs", type=int, default=300, help="rounds on the host (default 300)")
    parser.add_argument("--no-pin", action="store_true", help="let the processes run on any core")
    parser.add_argument("--wine-part", metavar="BUILD_DIR", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if not args.no_pin:
        os.sched_setaffinity(0, {min(os.sched_getaffinity(0))})
    if args.wine_part:
        measure_under_wine(args)
        return
    for program in ("cmake", "wine", "wineserver", "/usr/bin/time"):
        if not shutil.which(program):
            sys.exit(f"{program} is missing: run scripts/run-tests.sh as root, and install Debian's time")
    refuse_under_emulation()

    windows_dir = BUILD / "bench-windows"
    host_dir = BUILD / "bench-host"
    print("building...", file=sys.stderr)
    # The exe and the floors alone, unsigned: none of the example installers.
    build("Release-Europe", windows_dir, ["remove_install_keys", "empty_program", "advapi32_floor"],
          ["-DSIGNING_KEY=none", "-DBUILD_NSIS_EXAMPLE=OFF", "-DBUILD_INNO_EXAMPLE=OFF", "-DBUILD_MSI_EXAMPLE=OFF"])
    build("host", host_dir, ["remove_install_keys", "empty_program"])
    host_tool = host_dir / "tool" / "remove_install_keys"
    host_empty = host_dir / "bench" / "empty_program"

    # Through the one way into Wine: a throwaway 64-bit prefix, natively.
    print("measuring under Wine in a throwaway 64-bit prefix...", file=sys.stderr)
    wine_part = [sys.executable, str(Path(__file__).resolve()), "--wine-part", str(windows_dir), "--runs",
                 str(args.runs)] + (["--no-pin"] if args.no_pin else [])
    subprocess.run(["bash", str(WINE_RUNNER), "--quiet", "--prefix", str(BUILD / "bench-prefix"), "win64", "--"]
                   + wine_part, check=True, env=dict(os.environ, WINE_RUNNER="native"))

    print(f"measuring on the host: {args.host_runs} rounds...", file=sys.stderr)
    host_env = {k: v for k, v in os.environ.items() if k != "REGISTRY_STANDIN_FILE"}
    host_samples, host_statuses = benchmark(
        [("remove_install_keys (host)", [str(host_tool), "/uninstall"]),
         ("empty program (host floor)", [str(host_empty), "/uninstall"])], args.host_runs, host_env)
    sizes = {"remove_install_keys (host)": host_tool.stat().st_size,
             "empty program (host floor)": host_empty.stat().st_size}
    pinning = "all on one core" if not args.no_pin else "on any core"
    print()
    print(table(f"Host build (stand-in registry, in memory), {args.host_runs} rounds, {pinning}", host_samples,
                host_statuses, sizes, "empty program (host floor)"))


if __name__ == "__main__":
    main()
