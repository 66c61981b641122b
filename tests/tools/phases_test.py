#!/usr/bin/env python3
"""Tests of tools/phases.sh, which tools/test runs its phases through, on small scripts made here:
a phase that fails does not stop the ones after it, the tests of a build that failed are skipped,
and the run ends red with the failures named in the report.

    phases_test.py path/to/tools/phases.sh
"""
import os
import subprocess
import sys
import tempfile
import unittest

PHASES = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '../../tools/phases.sh')

# Each phase leaves its name in ran.txt, so the test sees which ran.
HEAD = '''set -euo pipefail
. "$1"
report() { local status=$?; phase_report test "$status" || status=1; exit "$status"; }
trap report EXIT
step() { echo "$1" >>ran.txt; return "$2"; }
'''

CASES = [
    # (what happens, the script's phases, exit status, phases run in order, report lines)
    ('all pass', 'phase one step one 0\nphase two step two 0\n',
     0, ['one', 'two'], ['one', 'ok', 'two', 'ok']),
    ('a check fails, the builds after it still run',
     'phase layers step layers 1\nphase build step build 0\nphase_after build tests step tests 0\n',
     1, ['layers', 'build', 'tests'], ['layers', 'failed (status 1)', 'build', 'ok', 'failed: layers']),
    ('a build fails: its tests are skipped, the next build runs',
     'phase "asan build" step asan 2\nphase_after "asan build" "asan tests" step asan-tests 0\n'
     'phase "tsan build" step tsan 0\nphase_after "tsan build" "tsan tests" step tsan-tests 1\n',
     1, ['asan', 'tsan', 'tsan-tests'],
     ['asan build', 'failed (status 2)', 'asan tests', 'skipped: asan build failed', 'tsan tests',
      'failed: asan build, tsan tests']),
    ('a step of the script outside a phase stops it red', 'phase one step one 0\nfalse\nphase two step two 0\n',
     1, ['one'], ['one', 'stopped by a failure (status 1)']),
]


class Phases(unittest.TestCase):
    def test_cases(self):
        for what, body, status, ran, lines in CASES:
            with self.subTest(what), tempfile.TemporaryDirectory() as work:
                with open(os.path.join(work, 'run'), 'w', encoding='utf-8') as f:
                    f.write(HEAD + body)
                out = subprocess.run(['bash', 'run', os.path.abspath(PHASES)], cwd=work,
                                     capture_output=True, text=True)
                self.assertEqual(out.returncode, status, out.stdout + out.stderr)
                with open(os.path.join(work, 'ran.txt'), encoding='utf-8') as f:
                    self.assertEqual(f.read().split(), ran, 'the phases that ran')
                report = out.stdout[out.stdout.index('== test phases'):]
                at = 0
                for line in lines:
                    found = report.find(line, at)
                    self.assertGreaterEqual(found, 0, f'"{line}" in order in the report:\n{report}')
                    at = found + len(line)


if __name__ == '__main__':
    unittest.main(argv=sys.argv[:1])
