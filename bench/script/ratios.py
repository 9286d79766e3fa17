#!/usr/bin/env python3
"""Ratios of the script engine to Lua 5.4 on the programs of script_bench_script.

Usage: ratios.py <script_bench_script> [runs] [Program,Program,...]

Each program is run beside its two Lua twins (one benchmark run per program, so the sides run
close together) the given number of times (default 5), taking turns with the other programs.
"Lua" is the twin as a Lua programmer writes it (local variables and functions), "Lua-globals"
keeps its variables and functions global. The engine's side is process CPU time, Lua's its
os.clock inside the interpreter. Prints a table per twin: per program and language the median
of the per-run ratios, their range, and in brackets the ratio of the two sides' fastest runs;
a busy machine widens the range, the fastest runs are the least disturbed.
"""
import json
import statistics
import subprocess
import sys

binary = sys.argv[1]
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
programs = (sys.argv[3].split(',') if len(sys.argv) > 3 else
            ['Fib25', 'IntLoop1e6', 'Concat1e5', 'NativeCall1e5', 'SumLoop1e7', 'ArraySum1e6',
             'Length1e6', 'Trunc1e6', 'Round1e6', 'Pos1e6', 'Copy1e6', 'IntToStr1e6', 'UserCall1e6'])
languages = ['PascalScript', 'C++Script', 'BasicScript', 'JScript']
times = {}
for _ in range(runs):
    for p in programs:
        out = subprocess.run([binary, '--benchmark_filter=^' + p + '/', '--benchmark_format=json'],
                             capture_output=True, text=True, check=True).stdout
        for b in json.loads(out)['benchmarks']:
            if 'error_message' in b:
                sys.exit(b['name'] + ': ' + b['error_message'])
            side = b['name'].split('/')[1]
            times.setdefault((p, side), []).append(b['real_time'] if side.startswith('Lua') else b['cpu_time'])
for twin in ['Lua', 'Lua-globals']:
    print('\nAgainst %s:\n' % twin)
    print('| program | %s ms | ' % twin + ' | '.join(languages) + ' |')
    print('|---|---|' + '---|' * len(languages))
    for p in programs:
        lua = times[(p, twin)]
        cells = []
        for lang in languages:
            ours = times[(p, lang)]
            ratios = [a / b for a, b in zip(ours, lua)]
            cells.append('%.2f (%.2f-%.2f) [%.2f]' % (statistics.median(ratios), min(ratios), max(ratios),
                                                     min(ours) / min(lua)))
        print('| %s | %.2f-%.2f | %s |' % (p, min(lua), max(lua), ' | '.join(cells)))
