#!/usr/bin/env bash
# A folder of raw outputs that the repository's data were not made from must
# fail the comparison in full, not pass it quietly: here one case's script
# has one value changed and the folder lists a case the repository lacks.
set -u
runner=$1
data=$2

case_name=$(grep -v '^#' "$data/digests.tsv" | head -n 1 | cut -f 1)
work=$(mktemp -d /tmp/skv_ym_stale_XXXXXX)
trap 'rm -rf "$work"' EXIT

printf 'name\tsamples\tcovers\n%s\t0\t-\nnot_in_repository\t0\t-\n' "$case_name" > "$work/index.tsv"
# The last write's value, one bit flipped.
gzip -dc "$data/writes/$case_name.writes.gz" > "$work/original"
n=$(grep -n '^[0-9]* [0-9A-Fa-f][0-9A-Fa-f] [0-9A-Fa-f][0-9A-Fa-f]$' "$work/original" | tail -n 1 | cut -d: -f1)
read -r sample reg value < <(sed -n "${n}p" "$work/original")
sed "${n}s/.*/$sample $reg $(printf %02X $((0x$value ^ 1)))/" "$work/original" > "$work/$case_name.writes"
cmp -s "$work/original" "$work/$case_name.writes" && { echo "FAILED: the script was not changed"; exit 1; }

"$runner" --only "$case_name" "$work" > "$work/out" 2>&1
status=$?
cat "$work/out"
expect() { grep -qF "$1" "$work/out" || { echo "FAILED: no line saying: $1"; exit 1; }; }
expect "$case_name: cannot be judged: $work/$case_name.writes is not the repository's script"
[ "$status" -eq 1 ] || { echo "FAILED: exit $status, not 1"; exit 1; }
"$runner" --only not_in "$work" > "$work/out" 2>&1
expect "not_in_repository: in $work but not in $data"
echo "stale folder refused"
