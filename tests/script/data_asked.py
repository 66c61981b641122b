"""What the engine asks of the data it ships, against that data: a word a screen asks for and
the data lacks shows as a raw id, an empty box or a default; a row the data ships and nothing
asks for is a text no player reads. Three parts:

Layout keys: every key that src/ names in a read (mivo_lay, mivo_layv, mivo_lay_i, mivo_lay_x,
mivo_lay_y, mivo_lay_anchor, mivo_lay_quiet, the painters' own `lay` helpers, mivo_fe_lay_lang, a
look's list keys and the touch controls' keys) must be a plain key of
scripts/data/layout/intl.mvdt, the file every edition reads last, unless the file's "# disc-art:"
lines list it: the keys that only the painters of the player's disc pictures read (the disc-art
title, menus, dancer select and versus, the logos and the credits), whose values belong with the
disc's art keys and are not shipped here. A listed key that is shipped, or that nothing reads any
more, fails the check as well, so the list stays true.

Texts: every interface text id src/ names in a look-up (mivo_text, mivo_tr_text, the option
table's and the dialogs' own helpers, the shell's notices), the ids the option table labels its
settings with, and the ids the menu and page files name (title, label, heading and confirm words
that begin with "settings.", and the settings a page lists) must be a row of
scripts/data/text.mvdt; every label id src/ names (mivo_label, mivo_label_raw, mivo_label_copy) a
row of scripts/data/labels.mvdt.

Help: the help targets the screens ask (the main menu's rows by their kind, a menu's rows by
label, an option page's rows by label as "page:<name>" or, for a page listing settings, its
name; a page the engine lists itself, without a menus file, by the help keys its source names
and its "*" for the rest; a dialog's rows by what they do and the slot page's steps, as the
shell's menu help names them; the versus screen by player 1's box; a locked option row by the
reason the option table gives) against
the rows of scripts/data/menus/help.mvdt: every target asked has a text (its own row or its
screen's "*"), and every row shipped is asked (a "*" row by a screen that asks).

Twice: a text, label, help row or layout key shipped twice (the readers take one and drop the
other in silence).

Keys and ids named through a variable or a format are not seen here; the walk (tests/shell/walk)
fails on any "layout: no ..." or "text: no ..." line of the screens it reaches.

    python3 data_asked.py <source folder> <scripts/data folder>

Prints every fault; exit status 1 when there is one."""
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


def named_in(src, reads):
    """Every key or id named in a read under src (each (pattern, form) of reads: the pattern's
    groups put into the form), with the files (relative to src) that read it."""
    out = {}
    for root, _, files in os.walk(src):
        for f in sorted(files):
            if not f.endswith(('.cpp', '.h')):
                continue
            path = os.path.join(root, f)
            text = open(path, encoding='utf-8').read()
            for pattern, form in reads:
                for m in pattern.finditer(text):
                    for g in m.groups():
                        out.setdefault(form % g, set()).add(os.path.relpath(path, src))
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


def layout_faults(src, layout):
    read = named_in(src, READS)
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
    print('data_asked: %d layout keys read, %d shipped, %d read only by the disc-art look' %
          (len(read), len(shipped), len(disc_art)))
    return faults


# ---- The .mvdt files, as the engine's reader splits them ----------------------------------------

def tokens(text):
    """The tokens of a line's text: words and quoted texts, up to a "#" where a token may start."""
    out, i = [], 0
    while i < len(text):
        c = text[i]
        if c in ' \t\r':
            i += 1
        elif c == '#':
            break
        elif c == '"':
            j = text.index('"', i + 1)
            out.append(text[i + 1:j])
            i = j + 1
        else:
            j = i
            while j < len(text) and text[j] not in ' \t\r"#':
                j += 1
            out.append(text[i:j])
            i = j
    return out


def sections(path):
    """[(name, columns, [(key or None, values)])] of one file."""
    out = []
    for line in open(path, encoding='utf-8'):
        line = line.rstrip('\n')
        if line.lstrip().startswith('['):
            head = line.lstrip()[1:line.lstrip().index(']')]
            name, _, cols = head.partition(':')
            out.append((name.strip(), cols.split(), []))
            continue
        cut = min([line.index(c) for c in '"#=' if c in line] or [len(line)])
        key = None
        if cut < len(line) and line[cut] == '=':
            key, line = line[:cut].strip(), line[cut + 1:]
        values = tokens(line)
        if out and (key is not None or values):
            out[-1][2].append((key, values))
    return out


def table(path, name):
    """The rows of the table section `name` of a file."""
    return [v for sec in sections(path) if sec[0] == name for k, v in sec[2] if k is None]


# ---- Texts ---------------------------------------------------------------------------------------

ID = r'"([a-z_0-9]+\.[a-z_0-9]+)"'
TEXT_READS = [
    # A look-up whose id is its first argument (the dialogs' `put` and the notices': any argument).
    (re.compile(r'\b(?:mivo_text|mivo_tr_text|tr)\(\s*' + ID), '%s'),
    # An id chosen at run time between two named in the look-up: both are asked.
    (re.compile(r'\b(?:mivo_text|mivo_tr_text|tr)\([^;]*?\?\s*' + ID + r'\s*:\s*' + ID), '%s'),
    (re.compile(r'\bput\(\s*[^,()]+,\s*' + ID), '%s'),
    (re.compile(r'\bshell_notice\([^;]*?' + ID), '%s'),
]
LABEL_READS = [(re.compile(r'\b(?:mivo_label|mivo_label_raw|mivo_label_copy)\(\s*' + ID), '%s')]
# The option table's rows name their label ids; those of a settings row are looked up as texts.
OPTION_TABLE = ('options/options.cpp', re.compile(r'const option OPTIONS\[[^]]*\] = \{(.*?)\n\};', re.S))


def menu_files(data):
    folder = os.path.join(data, 'menus')
    return {f[:-5]: os.path.join(folder, f) for f in sorted(os.listdir(folder)) if f.endswith('.mvdt')}


def text_faults(src, data):
    read = named_in(src, TEXT_READS)
    path, pattern = OPTION_TABLE
    m = pattern.search(open(os.path.join(src, path), encoding='utf-8').read())
    for g in re.findall(r'"(settings\.[a-z_0-9]+)"', m.group(1) if m else ''):
        read.setdefault(g, set()).add(path)
    for name, f in menu_files(data).items():
        for sec, _, items in sections(f):
            for key, values in items:
                words = values if key == 'rows' else values[:1] if key in ('title', 'label', 'heading', 'confirm') else []
                for w in words:
                    tid = w if key != 'rows' else 'settings.' + w
                    if tid.startswith('settings.'):
                        read.setdefault(tid, set()).add('menus/%s.mvdt' % name)
    shipped = {row[0] for row in table(os.path.join(data, 'text.mvdt'), 'text') if row}
    labels = named_in(src, LABEL_READS)
    shipped_labels = {row[0] for row in table(os.path.join(data, 'labels.mvdt'), 'labels') if row}
    faults = ['text %s is asked (%s) and not shipped in text.mvdt' % (k, ', '.join(sorted(read[k])))
              for k in sorted(set(read) - shipped)]
    faults += ['label %s is asked (%s) and not shipped in labels.mvdt' % (k, ', '.join(sorted(labels[k])))
               for k in sorted(set(labels) - shipped_labels)]
    print('data_asked: %d text ids asked, %d shipped; %d label ids asked, %d shipped' %
          (len(read), len(shipped), len(labels), len(shipped_labels)))
    return faults


# ---- Help ----------------------------------------------------------------------------------------

# The main menu's rows ask by their kind (the actions with a picture of their own).
MAIN_KINDS = ('ladder', 'versus', 'practice', 'option', 'dance_view')
# Where the source names the keys a screen asks: (file under src, the function or table that
# names them, the screen). A dialog's rows and the slot page's steps are named by the shell's menu
# help, a locked row's reasons by the option table's lock.
SOURCE_KEYS = (('shell/menu_help.cpp', r'const char \*dialog_key\(', 'pause'),
               ('shell/menu_help.cpp', r'const char \*const SLOT_KEY\[', 'saves'),
               ('options/options.cpp', r'const char \*mivo_option_lock\(', 'lock'),
               ('shell/menu_help.cpp', r'fe->screen == MIVO_FE_VERSUS', 'versus'))
# The pages the engine lists itself, without a menus file: the file that names their rows' help
# keys. Rows named at run time (a mod's effects) ask the page's "*".
LISTED_PAGES = {'shaders': 'effects/shaders.cpp'}


def body(text, start):
    """The text of the braces' block that follows the first match of start."""
    m = re.search(start, text)
    if not m:
        return ''
    i = text.index('{', m.end())
    depth = 0
    for j in range(i, len(text)):
        depth += {'{': 1, '}': -1}.get(text[j], 0)
        if depth == 0:
            return text[i:j + 1]
    return ''


def source_keys(src):
    """{screen: keys} the shell's help and the option table name in the source."""
    out = {}
    for rel, start, screen in SOURCE_KEYS:
        block = body(open(os.path.join(src, rel), encoding='utf-8').read(), start)
        if screen == 'lock':
            words = re.findall(r'return\s+"([^"]+)"', block)
        elif screen == 'versus':  # by player 1's box: LEAVE, else the screen's "*"
            words = re.findall(r'"([A-Z][A-Z ]*|\*)"', block)
        else:
            words = re.findall(r'"([A-Z][A-Z ]*)"', block)
        out.setdefault(screen, set()).update(words)
    return out


def listed_page_keys(src, name):
    text = open(os.path.join(src, LISTED_PAGES[name]), encoding='utf-8').read()
    keys = {'*'}
    for m in re.finditer(r'copy_text\(r->help,[^;]*;', text):
        keys.update(re.findall(r'"([^"]+)"', m.group(0)))
    return keys


def help_asked(src, data):
    """{screen: set of keys} the screens of the shipped menus and pages ask."""
    texts = {}
    for row in table(os.path.join(data, 'text.mvdt'), 'text'):
        if len(row) > 1:
            texts.setdefault(row[0], row[1])  # the first row of an id, as the engine takes it
    files = menu_files(data)
    asked = {}
    menus, pages = ['main'], []
    # The menus reached from the main menu, and the pages their rows open.
    seen = set()
    while menus:
        name = menus.pop()
        if name in seen or name not in files:
            continue
        seen.add(name)
        keys = asked.setdefault(name, set())
        for sec, _, items in sections(files[name]):
            if sec == 'menu':
                back = dict((k, v) for k, v in items if k).get('back')
                if back:
                    keys.add(back[0])
            if sec != 'row':
                continue
            row = dict((k, v[0] if v else '') for k, v in items if k)
            action = row.get('action', '')
            if 'label' in row:
                keys.add(row['label'])
            elif action in MAIN_KINDS:
                keys.add(action)
            if action == 'option':
                menus.append('options')
            elif action == 'menu':
                menus.append(row.get('menu', ''))
            elif action == 'page':
                pages.append(row.get('page', ''))
            elif action == 'controls':
                pages.append('controls')
            elif action == 'pc_settings':
                pages.append('system')
    for name in pages:
        if name not in files:
            if name in LISTED_PAGES:
                asked.setdefault('page:' + name, set()).update(listed_page_keys(src, name))
            else:
                asked.setdefault('page:' + name, set()).add('*')
            continue
        secs = sections(files[name])
        lists = any(sec == 'rows' for sec, _, _ in secs)
        keys = asked.setdefault(name if lists else 'page:' + name, set())
        for sec, _, items in secs:
            row = dict((k, v) for k, v in items if k)
            if sec == 'menu' and row.get('back'):
                keys.add(row['back'][0])
            if sec == 'row' and row.get('label'):
                label = row['label'][0]
                keys.add(texts.get(label, label) if label.startswith('settings.') else label)
            if sec == 'rows':
                keys.update(texts.get('settings.' + w, '') for w in row.get('rows', []))
        if lists:
            keys.add('CAPTURE')
    for screen, keys in source_keys(src).items():
        asked.setdefault(screen, set()).update(keys)
    return asked


def help_faults(src, data):
    asked = help_asked(src, data)
    rows = table(os.path.join(data, 'menus', 'help.mvdt'), 'help')
    shipped = {}
    faults = []
    for row in rows:
        if len(row) != 3:
            faults.append('help row %s has %d cells, not screen, key and text' % (' '.join(row), len(row)))
            continue
        shipped.setdefault(row[0], set()).add(row[1])
    for screen in sorted(shipped):
        for key in sorted(shipped[screen]):
            if screen not in asked or (key != '*' and key not in asked[screen]):
                faults.append('help row %s/%s is shipped and no screen asks it' % (screen, key))
    for screen in sorted(asked):
        for key in sorted(asked[screen]):
            if key not in shipped.get(screen, ()) and '*' not in shipped.get(screen, ()):
                faults.append('help for %s/%s is asked and not shipped in menus/help.mvdt' % (screen, key))
    print('data_asked: %d help targets asked, %d rows shipped' % (sum(len(k) for k in asked.values()), len(rows)))
    return faults


def twice_faults(data):
    """A text, label or help row, or a layout key, shipped twice: the readers take the first (a
    help screen's "*" row the last) and drop the other in silence."""
    faults = []
    for rel, name, cells in (('text.mvdt', 'text', 1), ('labels.mvdt', 'labels', 1), ('menus/help.mvdt', 'help', 2)):
        seen = set()
        for row in table(os.path.join(data, rel), name):
            key = tuple(row[:cells])
            if key in seen:
                faults.append('%s ships %s twice' % (rel, '/'.join(key)))
            seen.add(key)
    for rel in sorted(os.listdir(os.path.join(data, 'layout'))):
        seen = set()
        for sec, _, items in sections(os.path.join(data, 'layout', rel)):
            for key, _ in items:
                if key and (sec, key) in seen:
                    faults.append('layout/%s ships %s.%s twice' % (rel, sec, key))
                seen.add((sec, key))
    return faults


def main(src, data):
    faults = (layout_faults(src, os.path.join(data, 'layout')) + text_faults(src, data) + help_faults(src, data) +
              twice_faults(data))
    for fault in faults:
        print('data_asked: ' + fault)
    print('data_asked: %d faults' % len(faults))
    return 1 if faults else 0


if __name__ == '__main__':
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    sys.exit(main(sys.argv[1], sys.argv[2]))
