#!/usr/bin/env python3
"""Rebuilds data/, the repository's copy of the YM2151 reference, from a folder
of the reference's raw outputs (../shared/ym2151-reference in CI).

    python3 tests/ym2151/reference/make_reference.py [--lag L] FOLDER

For every case of FOLDER/index.tsv it keeps the script (writes/NAME.writes.gz)
and one line of digests.tsv: CRC-32s, block by block, of the reference's output
lined up with ours by the lag, and of its timer flags. The cases of
departures.txt (beside this script) keep their whole output and status in
full/, so that their bound in dB can still be checked; rerun this whenever
departures.txt or the folder changes. The pitch tables come along in facts/.
The runner (ym2151_reference) computes the same digests of our chip's output;
README.md in data/ describes the format.
"""
import argparse
import gzip
import os
import shutil
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "data")

# Frames (and status bytes) per CRC: small enough to name where a difference
# starts, large enough to keep digests.tsv small.
BLOCK = 4096

# Samples by which the reference's output trails our chip's: its pipeline
# reaches the DAC one sample later. The only lag at which the cases can agree.
DEFAULT_LAG = 1


def crc_blocks(data, unit, count):
    """CRC-32 of each BLOCK units of `unit` bytes among the first `count`."""
    return ["%08x" % zlib.crc32(data[i * unit:min(i + BLOCK, count) * unit])
            for i in range(0, count, BLOCK)]


def script_samples(text, name):
    for line in text.decode("ascii").splitlines():
        fields = line.split()
        if len(fields) == 2 and fields[1] == "end":
            return int(fields[0])
    sys.exit("%s.writes: no end line" % name)


def read_gz(path):
    with gzip.open(path, "rb") as f:
        return f.read()


def case_names(folder):
    with open(os.path.join(folder, "index.tsv")) as f:
        rows = [line.split("\t")[0] for line in f.read().splitlines()[1:]]
    return [name for name in rows if name]


def listed_cases(path):
    """First words of the lines of a list file that are not comments."""
    with open(path) as f:
        words = [line.split()[:1] for line in f]
    return [w[0] for w in words if w and not w[0].startswith("#")]


def refill(folder):
    """An empty folder of that name under data/."""
    path = os.path.join(DATA, folder)
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    return path


def digest_row(folder, name, lag):
    base = os.path.join(folder, name)
    with open(base + ".writes", "rb") as f:
        script = f.read()
    samples = script_samples(script, name)
    out = read_gz(base + ".out.gz")
    status = read_gz(base + ".status.gz")
    if len(out) != 4 * samples or len(status) != samples:
        sys.exit("%s: output or status is not %d samples long" % (name, samples))
    with open(os.path.join(DATA, "writes", name + ".writes.gz"), "wb") as f:
        f.write(gzip.compress(script, compresslevel=9, mtime=0))
    # Reference frames from `lag` on stand against ours from 0; the status
    # byte is read at the end of the sample in both, so it has no lag.
    output = crc_blocks(out[4 * lag:], 4, samples - lag)
    flags = crc_blocks(bytes(b & 3 for b in status), 1, samples)
    return "\t".join([name, str(samples), str(lag), str(BLOCK), "%08x" % zlib.crc32(script),
                      ",".join(output), ",".join(flags)])


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("folder", help="folder of raw outputs, e.g. ../shared/ym2151-reference")
    parser.add_argument("--lag", type=int, default=DEFAULT_LAG,
                        help="samples by which the reference trails our chip (default %(default)s)")
    args = parser.parse_args()

    names = case_names(args.folder)
    departures = listed_cases(os.path.join(HERE, "departures.txt"))
    unknown = [name for name in departures if name not in names]
    if unknown:
        sys.exit("departures.txt names cases the folder does not have: " + " ".join(unknown))

    refill("writes")
    rows = [digest_row(args.folder, name, args.lag) for name in names]
    with open(os.path.join(DATA, "digests.tsv"), "w") as f:
        f.write("# Written by make_reference.py; see README.md.\n"
                "# case\tsamples\tlag\tblock\tscript CRC\toutput CRCs\ttimer flag CRCs\n")
        f.write("".join(row + "\n" for row in rows))

    full = refill("full")
    for name in departures:
        for kind in (".out.gz", ".status.gz"):
            shutil.copyfile(os.path.join(args.folder, name + kind), os.path.join(full, name + kind))

    facts = refill("facts")
    for table in sorted(os.listdir(os.path.join(args.folder, "facts"))):
        shutil.copyfile(os.path.join(args.folder, "facts", table), os.path.join(facts, table))
    shutil.copyfile(os.path.join(args.folder, "README.md"), os.path.join(DATA, "reference.md"))
    print("%d cases, %d kept in full (%s), lag %d" % (len(rows), len(departures), " ".join(departures), args.lag))


if __name__ == "__main__":
    main()
