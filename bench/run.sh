#!/usr/bin/env bash
# Times pointup with the kernel it picks and with each kernel forced, the
# tool of an earlier revision (-b REV), the I/O floor (pointup-floor: read(2)
# and write(2) in 1 MiB blocks, the output written as the input arrives), the
# byte-per-call loop and peer tools, and prints Markdown tables: wall seconds
# (median), the ratio to the floor, and CPU seconds (user + system, median).
# Usage: bench/run.sh [-b REV] [-d DIR] [rounds]   (default 5 rounds, DIR a
# new folder under $TMPDIR or /tmp; give one on tmpfs and one on a disk).
# Tables: one-byte frames, 2- and 4-byte frames, from a pipe, files side
# by side, and into a pipe.
# Every round runs each command of a case once, in turn and starting one
# further on each time, so that drift of the machine falls on all alike.
# Each command's output is removed before its run, outside the timed part:
# truncating it inside would time the writeback of the round before. Before
# a case is timed, each command that holds as the tool does is run once and
# its output compared with the tool's: a cell says OUTPUT DIFFERS where not.
set -euo pipefail
before="" dir=""
while getopts b:d: opt; do
    case $opt in
    b) before=$OPTARG ;;
    d) dir=$OPTARG ;;
    *) exit 2 ;;
    esac
done
shift $((OPTIND - 1))
rounds=${1:-5}
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/release

cmake --preset release -S "$root" >/dev/null
cmake --build "$build" --target pointup pointup-bytewise pointup-floor >/dev/null

work=$(mktemp -d "${dir:-${TMPDIR:-/tmp}}/pointup-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
if [ -n "$before" ]; then
    "$root/bench/before.sh" "$before" "$work/before-src" pointup
fi
old_tool=$work/before-src/build/release/pointup
head -c 20000000 /dev/urandom >big.raw

have() { command -v "$1" >/dev/null 2>&1; }

# The kernels this CPU runs, as the tool lists them.
mapfile -t kernels < <("$build/pointup" --kernels)

# The case's commands, one per line: name, then the shell command. Each
# writes a file of its own. An input named pipe:FILE is FILE through
# `cat |`, read as `-`.
commands() { # input from to options
    local in=$1 from=$2 to=$3 opts=$4 feed="" in_bytes out_bytes
    in_bytes=$(stat -c %s "${in#pipe:}")
    out_bytes=$(stat -c %s ref.raw)
    if [[ $in == pipe:* ]]; then
        feed="cat ${in#pipe:} | "
        in=-
    fi
    echo "pointup|$feed$build/pointup $opts $in out-pointup.raw $from $to"
    [ -z "$before" ] || echo "before|$feed$old_tool $opts $in out-before.raw $from $to"
    echo "floor|$feed$build/pointup-floor $in out-floor.raw $in_bytes $out_bytes"
    # Each kernel forced where the step picks outputs one by one (not a
    # whole-frame copy, not runs).
    if [ $((from * 65536 / to)) -gt 1024 ] && [ "$from" != "$to" ]; then
        for k in "${kernels[@]}"; do
            echo "$k|$feed$build/pointup --kernel $k $opts $in out-$k.raw $from $to"
        done
    fi
    [ -z "$feed" ] && [ -z "$opts" ] || return 0
    echo "bytewise|$build/pointup-bytewise $in out-bytewise.raw $from $to"
    if have sox; then
        echo "sox|sox -t u8 -r $from -c 1 $in -t u8 -r $to out-sox.raw rate -q 2>/dev/null"
    fi
    if have ffmpeg; then
        echo "ffmpeg|ffmpeg -v error -y -f u8 -ar $from -ac 1 -i $in -af aresample=$to:filter_size=1:phase_shift=0:linear_interp=0 -f u8 out-ffmpeg.raw"
    fi
}

# Median of the numbers on standard input.
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Wall and CPU seconds of one run of a shell command, its output removed
# first.
timed() {
    rm -f out-*
    local TIMEFORMAT='%R %U %S' t
    t=$({ time sh -c "$1" </dev/null >/dev/null 2>&1; } 2>&1)
    awk '{ printf "%s %.3f\n", $1, $2 + $3 }' <<<"$t"
}

# One table row per case: the median wall time, its ratio to the floor and
# the median CPU time of each command.
table() { # title, then the cases
    local title=$1 names=(pointup before floor "${kernels[@]}" bytewise sox ffmpeg)
    shift
    echo
    echo "### $title"
    echo
    local head="| case |" rule="|---|" name
    for name in "${names[@]}"; do
        [[ $name == before && -z $before ]] && continue
        head+=" $name |"
        rule+="---|"
    done
    echo "$head"
    echo "$rule"
    for args in "$@"; do
        local in from to opts
        read -r in from to opts <<<"$args"
        "$build/pointup" $opts "${in#pipe:}" ref.raw "$from" "$to"
        declare -A wall=() cpu=() cell=() differs=()
        local cmds=() line r c
        while IFS= read -r line; do
            cmds+=("$line")
        done < <(commands "$in" "$from" "$to" "${opts:-}")
        # Every command that holds as the tool does (the tool, its kernels,
        # the revision before, the byte-per-call loop) must give the bytes
        # of the reference; its cell says so where it does not.
        for line in "${cmds[@]}"; do
            name=${line%%|*}
            case $name in floor | sox | ffmpeg) continue ;; esac
            rm -f out-*
            sh -c "${line#*|}" </dev/null >/dev/null 2>&1 || true
            cmp -s "out-$name.raw" ref.raw || differs[$name]=1
        done
        for ((r = 0; r < rounds; r++)); do
            for ((c = 0; c < ${#cmds[@]}; c++)); do
                line=${cmds[(r + c) % ${#cmds[@]}]}
                read -r w u <<<"$(timed "${line#*|}")"
                wall[${line%%|*}]+="$w "
                cpu[${line%%|*}]+="$u "
            done
        done
        local floor med used
        floor=$(tr ' ' '\n' <<<"${wall[floor]}" | grep . | median)
        for line in "${cmds[@]}"; do
            name=${line%%|*}
            med=$(tr ' ' '\n' <<<"${wall[$name]}" | grep . | median)
            used=$(tr ' ' '\n' <<<"${cpu[$name]}" | grep . | median)
            cell[$name]=$(awk -v m="$med" -v f="$floor" -v u="$used" \
                'BEGIN { printf "%.3f s (%.2f×, cpu %.3f s)", m, m / f, u }')
            [ -z "${differs[$name]:-}" ] || cell[$name]+=" OUTPUT DIFFERS"
        done
        local label="${opts:+$opts }$from→$to"
        [[ $in == pipe:* ]] && label+=", through a pipe"
        local row="| $label |"
        for name in "${names[@]}"; do
            [[ $name == before && -z $before ]] && continue
            row+=" ${cell[$name]:-—} |"
        done
        echo "$row"
        unset wall cpu cell differs
    done
}

fs=$(stat -f -c %T .)
echo "## $(stat -c %s big.raw) B of input on $fs, $rounds rounds"
rates=("8000 44100" "44100 48000" "11025 44100" "22050 44100" "8000 48000")
cases=()
for r in "${rates[@]}"; do cases+=("big.raw $r"); done
table "one-byte frames" "${cases[@]}"
cases=()
for r in "8000 44100" "44100 48000"; do
    cases+=("big.raw $r -b16" "big.raw $r -c2 -b16")
done
table "2- and 4-byte frames" "${cases[@]}"
cases=()
for r in "8000 44100" "44100 48000"; do cases+=("pipe:big.raw $r"); done
table "from a pipe" "${cases[@]}"

# Files side by side, as many at a time as there are processors, twice
# as many files as that: the wall time of all and the CPU time of all.
jobs=$(nproc)
echo
echo "### $((2 * jobs)) files, $jobs at a time (xargs -P), 8000→44100"
echo
echo "| command | wall | cpu |"
echo "|---|---|---|"
tools=("pointup|$build/pointup")
[ -z "$before" ] || tools+=("before|$old_tool")
declare -A walls=() cpus=()
for ((r = 0; r < rounds; r++)); do
    for t in "${tools[@]}"; do
        read -r w u <<<"$(timed "seq $((2 * jobs)) | xargs -P $jobs -I@ ${t#*|} big.raw out-@.raw 8000 44100")"
        walls[${t%%|*}]+="$w "
        cpus[${t%%|*}]+="$u "
    done
done
for t in "${tools[@]}"; do
    name=${t%%|*}
    echo "| $name | $(tr ' ' '\n' <<<"${walls[$name]}" | grep . | median) s | $(tr ' ' '\n' <<<"${cpus[$name]}" | grep . | median) s |"
done

# Into a pipe: the tool's output read by `cat`, against `cat` of a file of
# the output's size through the same pipe.
echo
echo "### into a pipe (\`| cat >/dev/null\`)"
echo
echo "| case | pointup |$([ -z "$before" ] || echo " before |") floor |"
echo "|---|---|$([ -z "$before" ] || echo "---|")---|"
for r in "8000 44100" "44100 48000"; do
    read -r from to <<<"$r"
    "$build/pointup" big.raw sized.raw "$from" "$to"
    into=("pointup|$build/pointup big.raw - $from $to | cat >/dev/null"
        "floor|cat sized.raw | cat >/dev/null")
    [ -z "$before" ] || into+=("before|$old_tool big.raw - $from $to | cat >/dev/null")
    declare -A walls=()
    for ((k = 0; k < rounds; k++)); do
        for t in "${into[@]}"; do
            read -r w _ <<<"$(timed "${t#*|}")"
            walls[${t%%|*}]+="$w "
        done
    done
    floor=$(tr ' ' '\n' <<<"${walls[floor]}" | grep . | median)
    row="| $from→$to |"
    for name in pointup before floor; do
        [[ $name == before && -z $before ]] && continue
        med=$(tr ' ' '\n' <<<"${walls[$name]}" | grep . | median)
        row+=$(awk -v m="$med" -v f="$floor" 'BEGIN { printf " %.3f s (%.2f×) |", m, m / f }')
    done
    echo "$row"
    unset walls
done
