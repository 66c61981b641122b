"""The layout keys the engine reads against the layout it ships: every key that src/ names in a
read (mivo_lay, mivo_layv, mivo_lay_i, mivo_lay_x, mivo_lay_y, mivo_lay_anchor, mivo_lay_quiet,
the painters' own `lay` helpers, mivo_fe_lay_lang, a look's list keys and the touch controls'
keys) must be a plain key of scripts/data/layout/intl.mvdt, the file every edition reads last,
unless it is one of DISC_ART_ONLY: the keys that only the painters of the player's disc pictures
read (the disc-art title, menus, dancer select and versus, the logos and the credits), whose
values belong with the disc's art keys and are not shipped here. A listed key that is shipped, or
that nothing reads any more, fails the check as well, so the list stays true.

Keys named through a variable or a format are not seen here; the walk (tests/shell/walk) fails on
any "layout: no ..." line of the screens it reaches.

    python3 layout_keys.py <source folder> <layout folder>

Prints every key read and not shipped, with the files that read it; exit status 1 when there is
one."""
import os
import re
import sys

# Read only where the disc's pictures are drawn; never by the template look of the shipped
# program (its painters do not reach these reads without the disc's art), but for the optional
# reads that have a rule without the key: a list page centres its title without "header.title",
# the title screen draws no legal lines without "title.legal".
DISC_ART_ONLY = frozenset('''
    bar.tags
    credits.picture credits_scroll.from logo.half_x picture.frame
    header.label_dy header.title header.word_gap
    band.pattern band.quarter band.repeat
    title.legal
    select.curtain select.emblem select.emblem_dy select.frame select.frame_p1 select.frame_p2
    select.head select.header_dy select.icon_costume select.icon_mode select.icon_pill select.icon_place
    select.list select.list_clip select.name_h select.name_text select.names select.piece_bottom
    select.piece_dy select.piece_row select.piece_sep select.piece_top select.portrait select.portrait_panel
    select.portrait_plate select.rail select.rail_fp select.rail_rows select.row0_y select.star select.tag
    versus.cell_y versus.head versus.header_dy versus.name_extra versus.name_h versus.name_mark
    versus.name_pitch versus.names versus.names_y versus.panel versus.stage_pic versus.stage_text
    versus.tag_stage versus.tag_win
'''.split())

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
    shipped = keys_shipped(os.path.join(layout, 'intl.mvdt'))
    faults = []
    for key in sorted(set(read) - shipped - DISC_ART_ONLY):
        faults.append('layout key %s is read (%s) and not shipped in intl.mvdt' % (key, ', '.join(sorted(read[key]))))
    for key in sorted(DISC_ART_ONLY & shipped):
        faults.append('layout key %s is shipped: it is no disc-art key to list' % key)
    for key in sorted(DISC_ART_ONLY - set(read)):
        faults.append('layout key %s is listed as a disc-art key and nothing reads it' % key)
    for fault in faults:
        print('layout_keys: ' + fault)
    print('layout_keys: %d keys read, %d shipped, %d read only by the disc-art look, %d faults' %
          (len(read), len(shipped), len(DISC_ART_ONLY), len(faults)))
    return 1 if faults else 0


if __name__ == '__main__':
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    sys.exit(main(sys.argv[1], sys.argv[2]))
