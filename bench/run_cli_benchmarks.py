#!/usr/bin/python3
"""Whole-process benchmarks of quillmere-cli against the machine's limits, in one run.

  startup   `--version`, and `mask`, `decode`, `reflow` and `read` of a one-line text file,
            against bench/class_pass (a program linked to PCRE2 and the C++ library only) on
            the same file; each also with LD_BIND_NOW=1 (every symbol bound at load, as a
            program linked with -z now)
  masking   `mask` and `mask --json` on 1, 5 and 50 MB of the synthetic clinical document, against
            one pass of a PCRE2 JIT character class over the same file (bench/class_pass); the
            1 MiB adversarial inputs (slowest reported)
  suspects  `suspects` and `suspects --json` on the same 1, 5 and 50 MB documents and on one line
            of 64 MiB of digits
  decoding  `decode` of 32 MiB of Shift_JIS and of EUC-JP (CR LF line ends) against `iconv`
  OCR       `read` of the 8 scans in bench/fixtures/ocr against 8 single-threaded `tesseract`
            processes in parallel, on all usable cores and under `taskset -c 0,1`; on the two
            cores also against one `tesseract` per page after another

Each figure is the median of --runs runs (wall-clock time, peak resident memory and CPU time of
the command alone, from bench/measure_run). With --compare OTHER_CLI another build is run
alternately with this one on the same inputs, so a before/after comparison is made under the same machine load. The load average and the
core count are printed, since other work on the machine changes every figure.

Run from the repository root after building:
  bench/run_cli_benchmarks.py [--build build] [--runs 5]
                              [--only startup,mask,suspects,adversarial,decode,ocr]
                              [--compare /path/to/other/quillmere-cli]
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MEASURE_RUN = None  # build/bench/measure_run, set in main()


def run_once(argv, stdin_path=None, env=None):
    """Runs argv with its output thrown away; returns (seconds, peak RSS in KiB, CPU seconds).

    The command is started by bench/measure_run, which reports the command's own figures: started
    from this script directly, its peak memory would include this script's own peak (the kernel
    keeps the largest resident size across execve), and its time the cost of forking Python."""
    stdin = open(stdin_path, "rb") if stdin_path else subprocess.DEVNULL
    try:
        report = subprocess.run([MEASURE_RUN] + argv, stdin=stdin, stdout=subprocess.PIPE,
                                env=env, check=True).stdout.split()
    finally:
        if stdin_path:
            stdin.close()
    elapsed, rss, cpu, code = float(report[0]), int(report[1]), float(report[2]), int(report[3])
    if code != 0:
        raise RuntimeError("failed: " + " ".join(argv))
    return elapsed, rss, cpu


def run_or_nan(argv):
    """run_once, with NaN figures when the command fails (an older build may run out of memory
    on the hardest inputs)."""
    try:
        return run_once(argv)
    except RuntimeError:
        return float("nan"), float("nan"), float("nan")


def run_parallel(commands, env=None):
    """Starts every command at once; returns (wall-clock time until the last one ends, 0, 0)."""
    start = time.perf_counter()
    procs = [subprocess.Popen(c, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
             for c in commands]
    for p in procs:
        if p.wait() != 0:
            raise RuntimeError("failed: " + " ".join(procs[0].args))
    return time.perf_counter() - start, 0, 0


class Sampler:
    """Median of repeated measurements; several subjects are measured alternately."""

    def __init__(self, runs):
        self.runs = runs

    def medians(self, subjects):
        """subjects: {name: callable returning (seconds, rss_kib, cpu_seconds)};
        returns {name: (median seconds, median rss, median cpu seconds)}."""
        samples = {name: [] for name in subjects}
        for _ in range(self.runs):
            for name, measure in subjects.items():
                samples[name].append(measure())
        return {name: tuple(statistics.median(v[i] for v in values) for i in range(3))
                for name, values in samples.items()}


def mb(path):
    return os.path.getsize(path) / 1e6



def bench_startup(args, clis, inputs, sampler):
    print("\n## Start-up (whole process, a one-line file)\n")
    line = os.path.join(inputs, "one_line.txt")
    with open(line, "w", encoding="utf-8") as f:
        f.write("紹介状 2024年12月3日\n")
    class_pass = os.path.join(args.build, "bench", "class_pass")
    now = dict(os.environ, LD_BIND_NOW="1")
    print("| command | build | median ms | with LD_BIND_NOW=1 ms | ratio to class pass |")
    print("|---|---|---|---|---|")
    commands = [("--version", ["--version"]), ("mask", ["mask", line]),
                ("decode", ["decode", line]), ("reflow", ["reflow", line]),
                ("read (text)", ["read", line])]
    subjects = {("class pass", "-", False): lambda: run_once([class_pass, line]),
                ("class pass", "-", True): lambda: run_once([class_pass, line], env=now)}
    for label, cli in clis.items():
        for name, argv in commands:
            for bind_now in (False, True):
                subjects[(name, label, bind_now)] = lambda c=cli, a=argv, b=bind_now: run_once(
                    [c] + a, env=now if b else None)
    result = sampler.medians(subjects)
    anchor = result[("class pass", "-", True)][0]
    for (name, label, bind_now), (seconds, _, _) in result.items():
        if bind_now:
            continue
        with_now = result[(name, label, True)][0]
        print("| %s | %s | %.1f | %.1f | %.2f |" % (name, label, seconds * 1e3, with_now * 1e3,
                                                   with_now / anchor))


def bench_mask(args, clis, inputs, sampler):
    print("\n## Masking (whole process)\n")
    # The process's own memory (libraries, start-up) apart from the text: `mask` of an empty file.
    empty = os.path.join(inputs, "empty.txt")
    open(empty, "wb").close()
    base = {label: sampler.medians({0: lambda c=cli: run_once([c, "mask", "--json", empty])})[0][1]
            for label, cli in clis.items()}
    print("Start-up resident memory (`mask --json` of an empty file): " + ", ".join(
        "%s %.0f MiB" % (label, rss / 1024) for label, rss in base.items()) + "\n")
    print("| input | command | build | median s | MB/s | CPU s | peak RSS MiB | RSS / input "
          "| (RSS - start-up) / input | time / class pass |")
    print("|---|---|---|---|---|---|---|---|---|---|")
    class_pass = os.path.join(args.build, "bench", "class_pass")
    for size in ("1mb", "5mb", "50mb"):
        path = os.path.join(inputs, "realistic_%s.txt" % size)
        subjects = {("class pass", "-"): lambda p=path: run_once([class_pass, p])}
        for label, cli in clis.items():
            subjects[("mask", label)] = lambda c=cli, p=path: run_once([c, "mask", p])
            subjects[("mask --json", label)] = lambda c=cli, p=path: run_once(
                [c, "mask", "--json", p])
            subjects[("mask < stdin", label)] = lambda c=cli, p=path: run_once(
                [c, "mask"], stdin_path=p)
        result = sampler.medians(subjects)
        anchor = result[("class pass", "-")][0]
        for (command, label), (seconds, rss, cpu) in result.items():
            size_mb = mb(path)
            own = rss - base[label] if label in base else rss
            print("| %s | %s | %s | %.3f | %.0f | %.3f | %.0f | %.2f | %.2f | %.2f |" % (
                size, command, label, seconds, size_mb / seconds, cpu, rss / 1024,
                rss * 1024 / (size_mb * 1e6), own * 1024 / (size_mb * 1e6), seconds / anchor))


def bench_suspects(args, clis, inputs, sampler):
    print("\n## Suspects (whole process, all cores)\n")
    print("| input | command | build | median s | MB/s | CPU s | peak RSS MiB | RSS / input |")
    print("|---|---|---|---|---|---|---|---|")
    # One line of 64 MiB of digits: long runs of one kind and a line many pieces long.
    digits = os.path.join(inputs, "digits_64mib.txt")
    if not os.path.exists(digits):
        with open(digits, "wb") as out:
            out.write(b"0123456789" * (64 * 1024 * 1024 // 10))
    for size, path in [(size, os.path.join(inputs, "realistic_%s.txt" % size))
                       for size in ("1mb", "5mb", "50mb")] + [("64 MiB digits", digits)]:
        subjects = {}
        for label, cli in clis.items():
            subjects[("suspects", label)] = lambda c=cli, p=path: run_or_nan([c, "suspects", p])
            subjects[("suspects --json", label)] = lambda c=cli, p=path: run_or_nan(
                [c, "suspects", "--json", p])
        for (command, label), (seconds, rss, cpu) in sampler.medians(subjects).items():
            size_mb = mb(path)
            print("| %s | %s | %s | %.3f | %.0f | %.3f | %.0f | %.2f |" % (
                size, command, label, seconds, size_mb / seconds, cpu, rss / 1024,
                rss * 1024 / (size_mb * 1e6)))


def bench_adversarial(args, clis, inputs, sampler):
    print("\n### 1 MiB adversarial inputs (`mask --json`, median s; slowest first)\n")
    names = sorted(f for f in os.listdir(inputs) if f.startswith("adversarial_"))
    rows = []
    for name in names:
        path = os.path.join(inputs, name)
        subjects = {label: lambda c=cli, p=path: run_once([c, "mask", "--json", p])
                    for label, cli in clis.items()}
        result = sampler.medians(subjects)
        rows.append((name[len("adversarial_"):-len(".txt")], result))
    rows.sort(key=lambda row: -max(v[0] for v in row[1].values()))
    print("| input | " + " | ".join("%s s (CPU s)" % l for l in clis) + " |")
    print("|---|" + "---|" * len(clis))
    for name, result in rows:
        print("| %s | %s |" % (name, " | ".join("%.3f (%.3f)" % (result[l][0], result[l][2])
                                                for l in clis)))


def encoded_inputs(inputs):
    """32 MiB of the document with CR LF line ends in Shift_JIS and in EUC-JP (cut at a line)."""
    made = {}
    source = os.path.join(inputs, "realistic_50mb.txt")
    with open(source, "rb") as f:
        text = f.read().decode("utf-8").replace("\n", "\r\n")
    for codec, name in (("shift_jis", "shift_jis"), ("euc_jp", "euc_jp")):
        path = os.path.join(inputs, "decode_%s_32mib.txt" % name)
        if not os.path.exists(path):
            data = text.encode(codec)
            cut = data.rfind(b"\r\n", 0, 32 << 20) + 2
            with open(path, "wb") as f:
                f.write(data[:cut])
        made[name] = path
    return made


def bench_decode(args, clis, inputs, sampler):
    print("\n## Decoding 32 MiB (whole process)\n")
    print("| encoding | command | median s | MB/s | CPU s | peak RSS MiB | time / iconv "
          "| RSS / iconv |")
    print("|---|---|---|---|---|---|---|---|")
    iconv_names = {"shift_jis": "SHIFT_JIS", "euc_jp": "EUC-JP"}
    for name, path in encoded_inputs(inputs).items():
        subjects = {"iconv": lambda p=path, n=iconv_names[name]: run_once(
            ["iconv", "-f", n, "-t", "UTF-8", p])}
        for label, cli in clis.items():
            subjects["decode " + label] = lambda c=cli, p=path: run_once([c, "decode", p])
        result = sampler.medians(subjects)
        anchor_seconds, anchor_rss, _ = result["iconv"]
        for command, (seconds, rss, cpu) in result.items():
            print("| %s | %s | %.3f | %.0f | %.3f | %.0f | %.2f | %.2f |" % (
                name, command, seconds, mb(path) / seconds, cpu, rss / 1024,
                seconds / anchor_seconds, rss / anchor_rss))


def bench_ocr(args, clis, sampler):
    pages = [os.path.join(ROOT, "bench", "fixtures", "ocr", "page%d.png" % n) for n in range(1, 9)]
    single = dict(os.environ, OMP_THREAD_LIMIT="1")

    def tesseract(page):
        return ["tesseract", page, "stdout", "-l", "jpn+eng", "--psm", "6"]

    for cores in (None, "0,1"):
        pin = ["taskset", "-c", cores] if cores else []
        usable = len(os.sched_getaffinity(0)) if not cores else 2
        print("\n## OCR of 8 scans, %d cores%s\n" % (usable, " (taskset -c %s)" % cores
                                                    if cores else ""))
        subjects = {
            "8 tesseract in parallel (OMP_THREAD_LIMIT=1)": lambda: run_parallel(
                [pin + tesseract(p) for p in pages], env=single),
        }
        if cores:
            # One call per page as a simple wrapper makes it (OpenMP left as it is); on many
            # cores its threads only spin against the machine's other work, so it is timed on
            # the two cores only, where the target is set against it.
            subjects["tesseract per page, one after another"] = lambda: (sum(
                run_once(pin + tesseract(p))[0] for p in pages), 0, 0)
        for label, cli in clis.items():
            subjects["read " + label] = lambda c=cli: run_once(pin + [c, "read"] + pages)
        result = sampler.medians(subjects)
        anchor = result["8 tesseract in parallel (OMP_THREAD_LIMIT=1)"][0]
        print("| command | median s | peak RSS MiB | time / 8 processes |")
        print("|---|---|---|---|")
        for command, (seconds, rss, _) in result.items():
            print("| %s | %.2f | %s | %.2f |" % (command, seconds,
                                                "%.0f" % (rss / 1024) if rss else "-",
                                                seconds / anchor))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--only", default="startup,mask,suspects,adversarial,decode,ocr")
    parser.add_argument("--compare", help="another quillmere-cli, measured alternately")
    parser.add_argument("--inputs", help="directory for the generated inputs (kept)")
    args = parser.parse_args()

    global MEASURE_RUN
    MEASURE_RUN = os.path.join(args.build, "bench", "measure_run")
    clis = {"this": os.path.join(args.build, "cli", "quillmere-cli")}
    if args.compare:
        clis["other"] = os.path.abspath(args.compare)
    inputs = args.inputs or tempfile.mkdtemp(prefix="quillmere-bench-")
    subprocess.run([os.path.join(args.build, "bench", "make_bench_inputs"), inputs], check=True)
    sampler = Sampler(args.runs)
    only = set(args.only.split(","))
    print("# quillmere-cli benchmarks: %d usable cores, load average %s, %d runs each (medians)" %
          (len(os.sched_getaffinity(0)), " ".join("%.1f" % l for l in os.getloadavg()),
           args.runs))
    if "startup" in only:
        bench_startup(args, clis, inputs, sampler)
    if "mask" in only:
        bench_mask(args, clis, inputs, sampler)
    if "suspects" in only:
        bench_suspects(args, clis, inputs, sampler)
    if "adversarial" in only:
        bench_adversarial(args, clis, inputs, sampler)
    if "decode" in only:
        bench_decode(args, clis, inputs, sampler)
    if "ocr" in only:
        bench_ocr(args, clis, sampler)
    print("\nload average at the end: %s" % " ".join("%.1f" % l for l in os.getloadavg()))
    if not args.inputs:
        shutil.rmtree(inputs)


if __name__ == "__main__":
    sys.exit(main())
