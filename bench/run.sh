#!/usr/bin/env bash
# Generates a synthetic home in a temporary folder, prints every benchmark
# figure on it, and removes the folder. Figures never fail the run.
#   bash bench/run.sh [BUILD_DIR]            (make bench passes build/bench)
#   TB_BENCH_SIZE_MB   corpus size in MB (default 500, half Claude, half Codex)
#   TB_BENCH_SEED      corpus seed (default 1)
#   TB_BENCH_THREADS   worker threads for the parallel figures (default: cores)
#   TB_BENCH_MILLION_MB  size of a lean corpus whose import (2450: about a
#                      million events) the backfill and the queries run on;
#                      default 0: they run on the cold import's database
#   TB_BENCH_UI_EVENTS  usage events of the History and Sessions figures (default 1000000)
#   TB_BENCH_SETTINGS_EVENTS  usage events under the settings figures (default 1000000)
#   TB_BENCH_MEMORY_CYCLES  window cycles of the memory figures (default 20)
set -euo pipefail

build_dir=${1:-build/bench}
bench=$build_dir/bench/tb_bench
if [[ ! -x $bench ]]; then
    echo "tb_bench not found at $bench: build the bench preset first" >&2
    exit 1
fi

size_mb=${TB_BENCH_SIZE_MB:-500}
seed=${TB_BENCH_SEED:-1}
threads=${TB_BENCH_THREADS:-$(nproc)}
million_mb=${TB_BENCH_MILLION_MB:-0}

work=$(mktemp -d "${TMPDIR:-/tmp}/tb-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

echo "# tb_bench: ${size_mb} MB corpus, seed ${seed}, ${threads} threads, $(nproc) cores"
"$bench" corpus --out "$work/home" --size-mb "$size_mb" --seed "$seed" --threads "$threads"
"$bench" all --home "$work/home" --work "$work" --seed "$seed" --threads "$threads" \
    --million-mb "$million_mb"

# The dashboard window on the queries' database.
ui_db=$work/tb-bench-million.sqlite
[[ -f $ui_db ]] || ui_db=$work/tb-bench-both.sqlite
if [[ -x $build_dir/bench/ui/tb_bench_ui && -f $ui_db ]]; then
    "$build_dir/bench/ui/tb_bench_ui" --db "$ui_db" || echo "ui figures failed"
fi

# The popover over the million-event database (or the largest one there is),
# its refresh scanning the generated home.
if [[ -x $build_dir/bench/tb_bench_popover ]]; then
    popover_db=$work/tb-bench-million.sqlite
    if [[ ! -f $popover_db ]]; then
        popover_db=$(ls -S "$work"/*.sqlite 2>/dev/null | head -n 1 || true)
    fi
    if [[ -n $popover_db ]]; then
        "$build_dir/bench/tb_bench_popover" --db "$popover_db" --home "$work/home"
    fi
fi

# Built only where Google Benchmark is installed.
if [[ -x $build_dir/bench/tb_bench_micro ]]; then
    "$build_dir/bench/tb_bench_micro" --benchmark_min_time=0.2
fi

# The History and Sessions tabs over about a million events.
if [[ -x $build_dir/bench/ui/tb_bench_tabs ]]; then
    QT_QPA_PLATFORM=offscreen DBUS_SESSION_BUS_ADDRESS=disabled: \
        "$build_dir/bench/ui/tb_bench_tabs" --work "$work" --events "${TB_BENCH_UI_EVENTS:-1000000}"
fi

# The settings and onboarding windows over about a million events.
if [[ -x $build_dir/bench/ui/tb_bench_settings ]]; then
    QT_QPA_PLATFORM=offscreen DBUS_SESSION_BUS_ADDRESS=disabled: \
        "$build_dir/bench/ui/tb_bench_settings" --work "$work" --events "${TB_BENCH_SETTINGS_EVENTS:-1000000}"
fi

# The whole shell's resident set through a long cycle of its windows: on the
# million-event database (or the largest there is), then on a small corpus
# that its first scan imports.
if [[ -x $build_dir/bench/ui/tb_bench_memory ]]; then
    memory_db=$work/tb-bench-million.sqlite
    if [[ ! -f $memory_db ]]; then
        memory_db=$(ls -S "$work"/*.sqlite 2>/dev/null | head -n 1 || true)
    fi
    cycles=${TB_BENCH_MEMORY_CYCLES:-20}
    if [[ -n $memory_db ]]; then
        "$build_dir/bench/ui/tb_bench_memory" --work "$work" --db "$memory_db" --cycles "$cycles" \
            --label memory_large || echo "memory figures failed"
    fi
    "$bench" corpus --out "$work/small-home" --size-mb 8 --seed "$seed" --threads "$threads" >/dev/null
    "$build_dir/bench/ui/tb_bench_memory" --work "$work" --home "$work/small-home" --cycles "$cycles" \
        --label memory_small || echo "memory figures failed"
fi
