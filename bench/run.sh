#!/usr/bin/env bash
# Times pointup, each of its kernels forced, the one-process I/O floor
# (pointup-floor: reads the input and writes the output's size in 1 MiB
# blocks), the two-dd floor, the byte-per-call loop and peer tools, and prints
# one Markdown table; ratios are to the one-process floor. Usage: bench/run.sh [rounds] (default 7).
# Every round runs each command of a case once, in turn, so drift of the
# machine falls on all of them alike; the table shows medians.
set -euo pipefail
rounds=${1:-7}
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/release

cmake --preset release -S "$root" >/dev/null
cmake --build "$build" --target pointup pointup-bytewise pointup-kernel pointup-floor >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/pointup-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
head -c 20000000 /dev/urandom >big.raw
head -c 1000 /dev/urandom >small.raw

have() { command -v "$1" >/dev/null 2>&1; }

# The case's commands, one per line: name, then the shell command. Each
# writes a file of its own, so that none truncates a file another command
# has just written and whose pages the kernel is still writing back.
# An input named pipe:FILE is FILE through `cat |`, read as `-`; only
# pointup and the one-process floor read it.
commands() { # input from to
    local in=$1 from=$2 to=$3 feed=""
    local out_bytes
    out_bytes=$(stat -c %s ref.raw)
    if [[ $in == pipe:* ]]; then
        feed="cat ${in#pipe:} | "
        in=-
    fi
    echo "pointup|$feed$build/pointup $in out-pointup.raw $from $to"
    echo "floor|$feed$build/pointup-floor $in out-floor.raw $out_bytes"
    # Each kernel forced, where this CPU runs it and the step picks outputs
    # one by one (not a whole-sample copy, not runs).
    if [ $((from * 65536 / to)) -gt 1024 ] && [ "$from" != "$to" ]; then
        for k in avx2 ssse3 portable; do
            if "$build/pointup-kernel" "$k" /dev/null /dev/null 1 2 2>/dev/null; then
                echo "$k|$feed$build/pointup-kernel $k $in out-$k.raw $from $to"
            fi
        done
    fi
    [ -z "$feed" ] || return 0
    echo "dd|dd if=$in of=/dev/null bs=1M status=none && dd if=/dev/zero of=out-dd.raw bs=1M count=$out_bytes iflag=count_bytes status=none"
    echo "bytewise|$build/pointup-bytewise $in out-bytewise.raw $from $to"
    if have sox; then
        echo "sox|sox -t u8 -r $from -c 1 $in -t u8 -r $to out-sox.raw rate -q 2>/dev/null"
    fi
    if have ffmpeg; then
        echo "ffmpeg|ffmpeg -v error -y -f u8 -ar $from -ac 1 -i $in -af aresample=$to:filter_size=1:phase_shift=0:linear_interp=0 -f u8 out-ffmpeg.raw"
    fi
    if have sndfile-resample; then
        echo "sndfile|sndfile-resample -to $to -c 3 $in.wav out-sndfile.wav >/dev/null"
    fi
}

# Median of the numbers on standard input.
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Wall seconds of one run of a shell command.
seconds() {
    if have hyperfine; then
        hyperfine --runs 1 --export-csv t.csv "$1" </dev/null >/dev/null 2>&1
        awk -F, 'NR == 2 { print $2 }' t.csv
    else
        local t0=$EPOCHREALTIME
        sh -c "$1" </dev/null
        awk -v a="$t0" -v b="$EPOCHREALTIME" 'BEGIN { print b - a }'
    fi
}

peak_kb() { /usr/bin/time -f %M sh -c "exec $1" 2>&1 </dev/null >/dev/null | tail -n 1; }

echo "| case | pointup | AVX2 kernel | SSSE3 kernel | portable kernel | one-process floor | dd floor | byte per call | SoX (rate -q) | FFmpeg point | sndfile-resample -c 3 |"
echo "|---|---|---|---|---|---|---|---|---|---|---|"
for args in "big.raw 8000 44100" "pipe:big.raw 8000 44100" "big.raw 44100 48000" "big.raw 8000 8000" "small.raw 1 65536"; do
    read -r in from to <<<"$args"
    "$build/pointup" "${in#pipe:}" ref.raw "$from" "$to"
    if [[ $in != pipe:* ]] && have sox && have sndfile-resample; then
        sox -t u8 -r "$from" -c 1 "$in" "$in.wav"
    fi
    declare -A times=() cell=()
    # A peer that refuses the case, or writes far less than it should, is
    # not timed (some exit 0 after an error).
    cmds=()
    while IFS= read -r line; do
        rm -f out-*
        if sh -c "${line#*|}" </dev/null >/dev/null 2>&1 &&
            [ "$(cat out-* 2>/dev/null | wc -c)" -ge $(($(stat -c %s ref.raw) * 99 / 100)) ]; then
            cmds+=("$line")
        else
            cell[${line%%|*}]="fails"
        fi
    done < <(commands "$in" "$from" "$to")
    # Each round starts one command further on, so that no command always
    # follows the same one (and the writeback of its output).
    for ((r = 0; r < rounds; r++)); do
        for ((c = 0; c < ${#cmds[@]}; c++)); do
            line=${cmds[(r + c) % ${#cmds[@]}]}
            times[${line%%|*}]+="$(seconds "${line#*|}") "
        done
    done
    floor=$(tr ' ' '\n' <<<"${times[floor]}" | grep . | median)
    for line in "${cmds[@]}"; do
        name=${line%%|*}
        med=$(tr ' ' '\n' <<<"${times[$name]}" | grep . | median)
        mem=""
        [[ $name == floor || $name == dd ]] || mem=", $(peak_kb "${line#*|}") KB"
        cell[$name]=$(awk -v m="$med" -v f="$floor" -v mem="$mem" \
            'BEGIN { printf "%.3f s (%.2f×%s)", m, m / f, mem }')
    done
    label="$(stat -c %s "${in#pipe:}") B"
    if [[ $in == pipe:* ]]; then
        label+=" through a pipe"
    fi
    row="| $label, $from→$to |"
    for name in pointup avx2 ssse3 portable floor dd bytewise sox ffmpeg sndfile; do
        case $name in
        avx2 | ssse3 | portable) missing="not used here" ;;
        *) missing="not installed" ;;
        esac
        if [[ $in == pipe:* && ! $name =~ ^(pointup|avx2|ssse3|portable|floor)$ ]]; then
            missing="—"
        fi
        row+=" ${cell[$name]:-$missing} |"
    done
    echo "$row"
    unset times cell
    rm -f out-* ref.raw
done
