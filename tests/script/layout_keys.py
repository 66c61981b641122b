"""The layout keys the engine reads against the layout it ships: every key that src/ names in a
read (mivo_lay, mivo_layv, mivo_lay_i, mivo_lay_x, mivo_lay_y, mivo_lay_anchor, mivo_lay_quiet,
the painters' own `lay` helpers, mivo_fe_lay_lang, a look's list keys and the touch controls'
keys) must be a plain key of scripts/data/layout/intl.mvdt, the file every edition reads last,
unless the file's "# disc-art:" lines list it: the keys that only the painters of the player's
disc pictures read (the disc-art title, menus, dancer select and versus, the logos and the
credits), whose values belong with the disc's art keys and are not shipped here. A listed key that is shipped, or
that nothing reads any more, fails the check as well, so the list stays true.

Keys named through a variable or a format are not seen here; the walk (tests/shell/walk) fails on
any "layout: no ..." line of the screens it reaches.

    python3 layout_keys.py <source folder> <layout folder>

Prints every key read and not shipped, with the files that read it; exit status 1 when there is
one."""
import os
import re
import sys


def disc_art_words(path):
    """The keys and patterns ("*" for the rest of a name) listed on the layout file's
    "# disc-art:" lines."""
    words = []
    for line in open(path, encoding='utf-8'):
        m = re.match(r'#\s*disc-art:(.*)$', line.strip())
        if m:
            words += m.group(1).split()
    return words


def listed(key, words):
    return any(key == w or (w.endswith('*') and key.startswith(w[:-1])) for w in words)

KEY = r'"([a-z_0-9]+\.[a-z_0-9]+)"'
READS = [
    # A read whose key is its first argument, or its second after an out-count.
    (re.compile(r'\b(?:mivo_lay|mivo_lay_quiet|mivo_layv|mivo_lay_i|mivo_lay_x|mivo_lay_y|mivo_lay_anchor|'
                r'mivo_fe_lay_lang|lay)\(\s*' + KEY), '%s'),
    # A look's value falls back to the list's key of that name.
    (re.compile(r'\bmivo_look_v\([^,()]+,\s*"([a-z_0-9]+)"'), 'list.%s'),
    # The touch controls' sizes are keys of [touch].
    (re.compile(r'\bmivo_touch_key\(\s*"([a-z_0-9]+)"'), 'touch.%s'),
]


def keys_read(src):
    """Every key named in a read under src, with the files (relative to src) that read it."""
    out = {}
    for root, _, files in os.walk(src):
        for f in sorted(files):
            if not f.endswith(('.cpp', '.h')):
                continue
            path = os.path.join(root, f)
            text = open(path, encoding='utf-8').read()
            for pattern, form in READS:
                for m in pattern.finditer(text):
                    out.setdefault(form % m.group(1), set()).add(os.path.relpath(path, src))
    return out


def keys_shipped(path):
    """The plain keys ("section.key") of one layout file; a key only for one edition (key@JA)
    leaves the others without it."""
    out = set()
    section = None
    for line in open(path, encoding='utf-8'):
        line = line.split('#', 1)[0].strip()
        m = re.match(r'\[([a-z_0-9]+)\]$', line)
        if m:
            section = m.group(1)
            continue
        m = re.match(r'([a-z_0-9]+)\s*=', line)
        if m and section:
            out.add(section + '.' + m.group(1))
    return out


def main(src, layout):
    read = keys_read(src)
    intl = os.path.join(layout, 'intl.mvdt')
    shipped = keys_shipped(intl)
    disc_art = disc_art_words(intl)
    faults = []
    for key in sorted(k for k in set(read) - shipped if not listed(k, disc_art)):
        faults.append('layout key %s is read (%s) and not shipped in intl.mvdt' % (key, ', '.join(sorted(read[key]))))
    # A pattern stands for keys named through a format (menu.row_e1), beside which shipped keys of
    # the same start (menu.row_pitch) stand; a plain word stands for one key alone.
    for key in sorted(k for k in shipped if k in disc_art):
        faults.append('layout key %s is shipped: it is no disc-art key to list' % key)
    for key in sorted(w for w in disc_art if not w.endswith('*') and w not in read):
        faults.append('layout key %s is listed as a disc-art key and nothing reads it' % key)
    for fault in faults:
        print('layout_keys: ' + fault)
    print('layout_keys: %d keys read, %d shipped, %d read only by the disc-art look, %d faults' %
          (len(read), len(shipped), len(disc_art), len(faults)))
    return 1 if faults else 0


if __name__ == '__main__':
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    sys.exit(main(sys.argv[1], sys.argv[2]))
