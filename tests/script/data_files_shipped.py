"""The data files the engine reads by name against those it ships: every name that src/ hands to
mivo_data_file("...") must be shipped as scripts/data/<name>.mvdt, so that a mod author finds
each file the engine reads, and its keys, in the engine's own folder.

    python3 data_files_shipped.py <source folder> <engine data folder>

Prints every name read and not shipped, with the files that read it; exit status 1 when there
is one."""
import os
import re
import sys


def main(src, data):
    read = {}
    for root, _, files in os.walk(src):
        for name in files:
            if not name.endswith(('.cpp', '.h')):
                continue
            path = os.path.join(root, name)
            with open(path, encoding='utf-8', errors='replace') as f:
                for m in re.finditer(r'mivo_data_file\("([^"]+)"\)', f.read()):
                    read.setdefault(m.group(1), set()).add(os.path.relpath(path, src))
    missing = sorted(n for n in read if not os.path.isfile(os.path.join(data, n + '.mvdt')))
    for n in missing:
        print('%s.mvdt is read (%s) and not shipped' % (n, ', '.join(sorted(read[n]))))
    return 1 if missing or not read else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1], sys.argv[2]))
