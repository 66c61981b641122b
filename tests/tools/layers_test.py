#!/usr/bin/env python3
"""Tests of tools/layers on small source trees made here: an installed hook is an arrow, and one
that closes a circle is reported; a record handed down at creation, a function handed to the call
that uses it and a hook that points down are not.

    layers_test.py path/to/tools/layers
"""
import os
import subprocess
import sys
import tempfile
import unittest

LAYERS = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '../../tools/layers')

# Two libraries: high depends on low. low keeps a hook at file scope and makes records that keep
# the services they are handed.
BASE = {
    'src/low/CMakeLists.txt': 'mivo_add_library(low DEPS)\n',
    'src/high/CMakeLists.txt': 'mivo_add_library(high DEPS mivo_low)\n',
    'src/low/low.h': '#pragma once\n'
                     'typedef int (*mivo_low_fn)(void);\n'
                     'struct mivo_low_services { mivo_low_fn answer; };\n'
                     'struct mivo_low { mivo_low_services services; };\n'
                     'void mivo_low_set_hook(mivo_low_fn fn);\n'
                     'mivo_low *mivo_low_create(const mivo_low_services *s);\n'
                     'int mivo_low_run(mivo_low_fn fn);\n'
                     'int mivo_low_own(void);\n',
    'src/low/low.cpp': '#include "low/low.h"\n'
                       'namespace {\n'
                       'mivo_low_fn g_hook;  // process-wide\n'
                       '}\n'
                       'void mivo_low_set_hook(mivo_low_fn fn) { g_hook = fn; }\n'
                       'mivo_low *mivo_low_create(const mivo_low_services *s) {\n'
                       '    mivo_low *l = new mivo_low;\n'
                       '    l->services = *s;\n'
                       '    return l;\n'
                       '}\n'
                       'int mivo_low_run(mivo_low_fn fn) { return fn ? fn() : 0; }\n'
                       'int mivo_low_own(void) { return 2; }\n',
    'src/high/high.h': '#pragma once\nint mivo_high_answer(void);\nvoid mivo_high_wire(void);\n',
}

WIRE = '#include "high/high.h"\n#include "low/low.h"\nint mivo_high_answer(void) { return 1; }\n'

CASES = [
    # (what the wiring does, the text of high/high.cpp after WIRE, a circle reported)
    ('a function of the higher library installed', 'void mivo_high_wire(void) { mivo_low_set_hook(mivo_high_answer); }\n', True),
    ('a file-local function installed', 'static int local(void) { return 3; }\n'
                                        'void mivo_high_wire(void) { mivo_low_set_hook(local); }\n', True),
    ('a lambda installed', 'void mivo_high_wire(void) { mivo_low_set_hook([]() { return 4; }); }\n', True),
    ('a record at file scope holding it installed', 'static const mivo_low_services S = {mivo_high_answer};\n'
                                                    'void mivo_high_wire(void) { mivo_low_set_hook(S.answer); }\n', True),
    ('a record handed down at creation', 'void mivo_high_wire(void) {\n'
                                         '    const mivo_low_services s{mivo_high_answer};\n'
                                         '    delete mivo_low_create(&s);\n}\n', False),
    ('a function handed to the call that uses it', 'void mivo_high_wire(void) { mivo_low_run(mivo_high_answer); }\n', False),
    ('a function of the lower library installed', 'void mivo_high_wire(void) { mivo_low_set_hook(mivo_low_own); }\n', False),
]


def run_layers(files):
    with tempfile.TemporaryDirectory() as root:
        for path, text in files.items():
            os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
            with open(os.path.join(root, path), 'w', encoding='utf-8') as f:
                f.write(text)
        return subprocess.run([sys.executable, LAYERS, root], capture_output=True, text=True)


class HookArrows(unittest.TestCase):
    def test_cases(self):
        for what, wiring, circle in CASES:
            with self.subTest(what):
                out = run_layers(dict(BASE, **{'src/high/high.cpp': WIRE + wiring}))
                hook_lines = [l for l in out.stdout.splitlines() if 'a hook closes a circle' in l]
                self.assertEqual(out.returncode, 1 if circle else 0, out.stdout + out.stderr)
                self.assertEqual(len(hook_lines), 1 if circle else 0, out.stdout)
                if circle:
                    self.assertIn('high/high.cpp:', hook_lines[0])
                    self.assertIn('into mivo_low_set_hook of low', hook_lines[0])
                    self.assertIn('high -> low', hook_lines[0])

    def test_listed_hook(self):
        # A hook listed with its reason is known: no fault; once it closes no circle, the list is
        # told to lose it.
        listed = {'tools/layers_hooks.txt': '# known\nmivo_low_set_hook  low -> high: waiting\n'}
        circle = 'void mivo_high_wire(void) { mivo_low_set_hook(mivo_high_answer); }\n'
        out = run_layers(dict(BASE, **listed, **{'src/high/high.cpp': WIRE + circle}))
        self.assertEqual(out.returncode, 0, out.stdout)
        self.assertIn('but the 1 listed in tools/layers_hooks.txt', out.stdout)
        down = 'void mivo_high_wire(void) { mivo_low_set_hook(mivo_low_own); }\n'
        out = run_layers(dict(BASE, **listed, **{'src/high/high.cpp': WIRE + down}))
        self.assertEqual(out.returncode, 0, out.stdout)
        self.assertIn('mivo_low_set_hook is listed in tools/layers_hooks.txt but closes no circle now', out.stdout)

    def test_circle_through_two_hooks(self):
        # Two libraries side by side: each installs a hook into the other, so the two arrows
        # together make the circle though no link dependency joins them.
        files = {
            'src/a/CMakeLists.txt': 'mivo_add_library(a DEPS)\n',
            'src/b/CMakeLists.txt': 'mivo_add_library(b DEPS)\n',
            'src/a/a.cpp': 'static int (*g_a)(void);\nvoid mivo_a_set(int (*fn)(void)) { g_a = fn; }\n'
                           'int mivo_a_answer(void) { return 1; }\n',
            'src/b/b.cpp': 'static int (*g_b)(void);\nvoid mivo_b_set(int (*fn)(void)) { g_b = fn; }\n'
                           'int mivo_b_answer(void) { return 2; }\n'
                           'void mivo_b_wire(void) { mivo_a_set(mivo_b_answer); mivo_b_set(mivo_a_answer); }\n',
        }
        out = run_layers(files)
        self.assertEqual(out.returncode, 1, out.stdout)
        self.assertIn('mivo_b_answer of b installed into mivo_a_set of a', out.stdout)
        self.assertIn('mivo_a_answer of a installed into mivo_b_set of b', out.stdout)


if __name__ == '__main__':
    unittest.main(argv=sys.argv[:1])
