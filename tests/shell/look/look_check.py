"""The program's look from the outside: the real program walks every screen of the demo pack under
look.lua, taking each picture as the window shows it with the UI recorder's boxes beside it, and
every picture's boxes are checked for one drawn thing over another: a word over a word, a key cap
or a mark (a cursor, a frame line, a scroll mark) over a word, a box (a plate, a panel, a notice)
drawn after a word and over it, a box over part of another, a cap over a cap, and a text, plate
or cap cut by the view. Some
screens are checked for what they must hold besides (their table below: the help a row asks for,
the practice's words, the manual's words, the result's highlight round RETRY).

The walk is a table: every screen, at every window shape (SHAPES: the smallest window, a wide one
and one taller than wide), with the text faces and without them (the built-in fonts alone, as on a
machine without tools/fetch-fonts and in CI). The faces are those beside the program when
tools/fetch-fonts put them there, else Debian's DejaVu faces standing in; with neither, the faces'
half is skipped and said so. The runs go side by side, MIVO_LOOK_JOBS at once (default 3).

KNOWN_FAULTS lists faults seen and being mended elsewhere: each is reported as known and does not
fail the run; a listed fault no longer seen is said so, for its line to be removed.

    python3 look_check.py <program> <look.lua> [SHAPE...]     (SHAPE as 320x240; default all)

MIVO_LOOK_KEEP=DIR keeps every run's pictures and recorded boxes in DIR.

Prints every fault; exit status 1 when there is one not known."""
import concurrent.futures
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

# The window shapes: the smallest window, a wide one, and one taller than wide (a phone upright).
SHAPES = ('320x240', '1280x720', '720x1280')
# Each part of the walk (look.lua's MIVO_LOOK_PART) with the words it starts the program with.
PARTS = {'menus': [], 'practice': [], 'tutorial': [], 'dview': ['--dview', 'DEMA']}
FACES = {'Chango-Regular.ttf': 'DejaVuSans-Bold.ttf', 'RubikMonoOne-Regular.ttf': 'DejaVuSansMono-Bold.ttf',
         'PressStart2P-Regular.ttf': 'DejaVuSansMono.ttf'}
DEJAVU = '/usr/share/fonts/truetype/dejavu'
# Roles recorded as a box round a line from one point to another (a call-out's pointer): the box
# is not what is drawn.
LINES = ('tutorial.pointer',)
# Plates recorded to hold what lies on them, never drawn as a box of their own (a list's area,
# a tab strip's).
HOLDERS = ('list', 'tabs.strip')
# Units a box may overlap a word by before it is over it: a word's box holds the space above its
# capitals and below its baseline.
SLACK = 2

# Faults seen and being mended elsewhere, each a pattern over the fault's line and the reason.
# Remove a line once its mend has landed: its fault then fails the run again.
KNOWN_FAULTS = [
]


def overlap(a, b, slack=0):
    """Whether two boxes [x0, y0, x1, y1) share more than `slack` units each way."""
    return min(a[2], b[2]) - max(a[0], b[0]) > slack and min(a[3], b[3]) - max(a[1], b[1]) > slack


def inside(a, b):
    return b[0] <= a[0] and b[1] <= a[1] and a[2] <= b[2] and a[3] <= b[3]


def name(n):
    return '%s %s %s' % (n['role'], '"%s"' % n['text'] if n.get('text') else n['kind'], n['box'])


def drawn(doc):
    """The recorded elements with a box, in the order they were drawn."""
    return [n for n in doc['ui']['nodes'] if n['kind'] not in ('group', 'target') and
            n['box'][0] < n['box'][2] and n['box'][1] < n['box'][3]]


def over(shot, doc):
    """One picture's faults of one thing drawn over another, or cut by the view."""
    faults = []
    ns = drawn(doc)
    view = doc.get('view')
    if view:
        for n in ns:
            if n['kind'] in ('text', 'plate', 'icon') and not inside(n['box'], view):
                faults.append('%s: cut by the view %s: %s' % (shot, view, name(n)))
    for i, a in enumerate(ns):
        if a['kind'] == 'text':
            for j, b in enumerate(ns):
                if b is a or b['role'] in LINES:
                    continue
                if b['kind'] == 'text':
                    # The same text twice is one word and its shadow.
                    if j > i and a.get('text') != b.get('text') and overlap(a['box'], b['box']):
                        faults.append('%s: a word over another: %s over %s' % (shot, name(b), name(a)))
                elif b['kind'] in ('icon', 'mark'):
                    # A mark round a word (a highlight, a cursor's bar) holds it.
                    if overlap(a['box'], b['box'], SLACK) and not inside(a['box'], b['box']):
                        faults.append('%s: a %s over a word: %s over %s' %
                                      (shot, 'cap' if b['kind'] == 'icon' else 'mark', name(b), name(a)))
                elif b['kind'] == 'plate' and j > i and overlap(a['box'], b['box'], SLACK):
                    faults.append('%s: a box drawn over a word: %s over %s' % (shot, name(b), name(a)))
        elif a['kind'] == 'icon':
            for b in ns[i + 1:]:
                if b['kind'] == 'icon' and overlap(a['box'], b['box'], 1):
                    faults.append('%s: a cap over another: %s over %s' % (shot, name(b), name(a)))
        elif a['kind'] == 'plate' and a['role'] not in HOLDERS:
            # A box drawn over part of another (a box wholly on another is a part of it).
            for b in ns[i + 1:]:
                if b['kind'] == 'plate' and b['role'] not in HOLDERS and overlap(a['box'], b['box'], SLACK) and \
                        not inside(a['box'], b['box']) and not inside(b['box'], a['box']):
                    faults.append('%s: a box over another: %s over %s' % (shot, name(b), name(a)))
    return faults


def of(ns, role, kind=None):
    return [n for n in ns if n['role'] == role and (kind is None or n['kind'] == kind)]


def apart(faults, shot, these, those, what):
    for a in these:
        for b in those:
            if overlap(a['box'], b['box']):
                faults.append('%s: %s: %s over %s' % (shot, what, name(a), name(b)))


# ---- What some screens must hold, besides ----------------------------------------------------

def options_back(shot, ns, faults):
    # The menu help shown: its box stands below the rows.
    frames = of(ns, 'menu.frame', 'plate')
    if not frames or not of(ns, 'help.box', 'plate'):
        faults.append('%s: no rows or no help box: %s' % (shot, [name(n) for n in ns]))
    apart(faults, shot, of(ns, 'help.box', 'plate'), frames, 'the help box covers a row')


def page_game_steps(shot, ns, faults):
    # ENTERED STEPS has its own help, beside the bar's HELP button.
    text = ' '.join(n.get('text', '') for n in of(ns, 'bar.help_text', 'text') + of(ns, 'help.box', 'text'))
    if 'entered' not in text.lower():
        faults.append('%s: ENTERED STEPS has no help of its own: "%s"' % (shot, text))
    apart(faults, shot, of(ns, 'bar.help_text', 'text'), of(ns, 'bar.help', 'plate'),
          'the help text runs under the HELP button')


def slots_help(shot, ns, faults):
    if not of(ns, 'bar.help_text', 'text') and not of(ns, 'help.box', 'text'):
        faults.append('%s: the slot page shows no help' % shot)


def slots(shot, ns, faults):
    # Without the help, the chosen slot's dancers stand in the bar, clear of its top line (2
    # above its buttons' plates).
    confirm, dancers = of(ns, 'bar.confirm', 'plate'), of(ns, 'bar.dancer')
    if confirm and dancers:
        line = confirm[0]['box'][1] - 2
        for d in dancers:
            if d['box'][1] - line < 3:
                faults.append('%s: a dancer stands on the bar\'s top line (y %d): %s' % (shot, line, name(d)))
    elif confirm:
        faults.append('%s: the chosen slot\'s dancers are not shown' % shot)


def words_of(*roles):
    def check(shot, ns, faults):
        if not [n for n in ns if n['kind'] == 'text' and n['role'].startswith(roles)]:
            faults.append('%s: no words of %s' % (shot, ' or '.join(roles)))
    return check


def play(shot, ns, faults):
    # The beat bar below or beside the step prompts, the figures clear of the HUD.
    bar, steps = of(ns, 'practice.bar', 'plate'), of(ns, 'hud.beat') + of(ns, 'hud.step')
    if not bar or not steps:
        faults.append('%s: no beat bar or no step prompts: %s' % (shot, [name(n) for n in ns]))
    apart(faults, shot, bar, steps, 'the beat bar covers the step prompts')
    apart(faults, shot, of(ns, 'hud.stock'), of(ns, 'practice.stats', 'text'), 'the HUD covers the figures')
    words_of('practice.stats')(shot, ns, faults)


def result(shot, ns, faults):
    # The highlight holds the word it marks (RETRY, the first choice).
    cursor = of(ns, 'practice.cursor')
    retry = [n for n in of(ns, 'practice.result', 'text') if n.get('text') == 'RETRY']
    if not cursor or not retry:
        faults.append('%s: no highlight or no RETRY: %s' % (shot, [name(n) for n in ns]))
    elif not inside(retry[0]['box'], cursor[0]['box']):
        faults.append('%s: the highlight %s does not hold %s' % (shot, cursor[0]['box'], name(retry[0])))


def level_select(folder, faults):
    # The level select while the round's start is called: the banner stands clear of it.
    called = 0
    for i in range(1, 13):
        ns = load(folder, 'level%d' % i)
        ns = drawn(ns) if ns else []
        banners, words = of(ns, 'hud.banner', 'text'), of(ns, 'practice.level', 'text')
        if banners and words:
            called += 1
            apart(faults, 'level%d' % i, banners, words, 'the banner stands on the level select')
    if called == 0:
        faults.append('level: no picture shows the level select and a banner')


# Every picture a part takes, and what it must hold besides (None: only the looks of every picture).
SCREENS = {
    'menus': {
        'title': None, 'menu_main': None, 'menu_main_help': None, 'options_back': options_back,
        'page_game': None, 'page_game_steps': page_game_steps, 'page_sound': None, 'calibration': None,
        'page_controls': None, 'page_display': None, 'slots_help': slots_help, 'slots': slots,
        'name_entry': words_of('name_entry', 'slots.grid'), 'rename_leave': None, 'rename_to': None, 'versus': None,
        'versus_help': None,
        **{'manual_%d' % p: words_of('manual.text', 'manual.item', 'manual.key') for p in range(1, 7)},
    },
    'practice': {
        'play': play, 'practice_pause': None, 'result': result,
    },
    # The tutorial's pages up to its last (FINAL); the two a secret chain opens are not reached.
    'tutorial': {'select_tutorial': None, **{'tutorial_%d' % p: words_of('tutorial') for p in range(11)}},
    'dview': {'dance_view': None, 'dance_view_pause': None},
}


def load(folder, shot):
    path = os.path.join(folder, shot + '.json')
    if not os.path.exists(path):
        return None
    with open(path, encoding='utf-8') as f:
        return json.load(f)


def check(folder, part):
    """Every picture of one run: its looks, and what its screen must hold."""
    faults = []
    for shot, must in SCREENS[part].items():
        doc = load(folder, shot)
        if doc is None:
            faults.append('%s: no picture taken' % shot)
            continue
        if must:
            must(shot, drawn(doc), faults)
    if part == 'practice':
        level_select(folder, faults)
    for entry in sorted(os.listdir(folder)):
        if entry.endswith('.json'):
            with open(os.path.join(folder, entry), encoding='utf-8') as f:
                faults += over(entry[:-5], json.load(f))
    return faults


def faces_folder(program):
    """The text faces' folder: those beside the program, else DejaVu's standing in; None without."""
    beside = os.path.join(os.path.dirname(program), 'fonts')
    if all(os.path.exists(os.path.join(beside, f)) for f in FACES):
        return beside, 'the faces beside the program'
    if all(os.path.exists(os.path.join(DEJAVU, f)) for f in FACES.values()):
        return None, 'DejaVu standing in for the faces'
    return False, None


def walk(program, script, work, shape, part, faces):
    """One run of the walk's part in work: with the text faces or with an empty fonts folder."""
    fonts = os.path.join(work, 'fonts')
    os.makedirs(fonts)
    if faces is not False:
        for face, stand_in in FACES.items():
            os.symlink(os.path.join(faces, face) if faces else os.path.join(DEJAVU, stand_in),
                       os.path.join(fonts, face))
    w, h = shape.split('x')
    with open(os.path.join(work, 'settings.txt'), 'w') as f:
        f.write('# zobranavelisk settings\nwindow %s %s\n' % (w, h))
    env = {k: v for k, v in os.environ.items() if k in ('PATH', 'DISPLAY', 'XAUTHORITY', 'ASAN_OPTIONS', 'UBSAN_OPTIONS',
                                                      'LSAN_OPTIONS', 'LIBGL_ALWAYS_SOFTWARE', 'GALLIUM_DRIVER')}
    env.update({'HOME': work, 'XDG_CONFIG_HOME': os.path.join(work, 'c'), 'XDG_DATA_HOME': os.path.join(work, 'd'),
                'XDG_STATE_HOME': os.path.join(work, 's'), 'XDG_RUNTIME_DIR': work,
                'SDL_AUDIO_DRIVER': 'dummy', 'MIVO_SHOT_WINDOW': '1', 'MIVO_RENDERER': 'software',
                'MIVO_FONTS': fonts, 'MIVO_LOOK_PART': part})
    if 'DISPLAY' not in env:
        env['SDL_VIDEODRIVER'] = 'offscreen'
    pack = os.path.join(os.path.dirname(program), 'game.mivopak')
    run = subprocess.run([program, '--settings', os.path.join(work, 'settings.txt'), '--pack', pack, '--speed', 'max',
                          *PARTS[part], '--auto', script], cwd=work, env=env, stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE, text=True, errors='replace')
    faults = []
    if run.returncode != 0 or 'auto: FAIL' in run.stderr:
        faults.append('the walk ended with %d: %s' % (run.returncode, run.stderr[-3000:]))
    return faults + check(work, part)


def main(program, script, shapes):
    work = tempfile.mkdtemp(prefix='look.')
    program, script = os.path.abspath(program), os.path.abspath(script)
    faces, said = faces_folder(program)
    modes = [('faces', faces), ('no faces', False)] if faces is not False else [('no faces', False)]
    if faces is False:
        print('look: SKIPPED the half with the text faces: no faces beside the program and no DejaVu faces in %s '
              '(Debian\'s fonts-dejavu-core)' % DEJAVU)
    else:
        print('look: with the text faces (%s) and without them' % said)
    try:
        runs = [(shape, mode, part, f) for shape in shapes for mode, f in modes for part in PARTS]
        jobs = max(1, int(os.environ.get('MIVO_LOOK_JOBS', '3')))
        faults = []
        with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
            futures = []
            for shape, mode, part, f in runs:
                folder = os.path.join(work, shape, mode.replace(' ', '_'), part)
                os.makedirs(folder)
                futures.append(((shape, mode), pool.submit(walk, program, script, folder, shape, part, f)))
            for (shape, mode), future in futures:
                faults += ['%s %s: %s' % (shape, mode, fault) for fault in future.result()]
        known, seen = [], set()
        for fault in faults:
            why = next((i for i, (pattern, _) in enumerate(KNOWN_FAULTS) if re.search(pattern, fault)), None)
            if why is None:
                print('look: ' + fault)
            else:
                known.append('look: known (%s): %s' % (KNOWN_FAULTS[why][1], fault))
                seen.add(why)
        for line in known:
            print(line)
        for i, (_, why) in enumerate(KNOWN_FAULTS):
            if i not in seen:
                print('look: a known fault no longer seen (remove its line): %s' % why)
        failing = len(faults) - len(known)
        print('look: %d faults, %d of them known, over %d runs' % (failing + len(known), len(known), len(runs)))
        return 1 if failing else 0
    finally:
        # MIVO_LOOK_KEEP names a folder that receives every run's pictures and boxes, to look at.
        keep = os.environ.get('MIVO_LOOK_KEEP')
        if keep:
            shutil.rmtree(keep, ignore_errors=True)
            shutil.copytree(work, keep, symlinks=True)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    if len(sys.argv) < 3 or any(s not in SHAPES for s in sys.argv[3:]):
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    sys.exit(main(sys.argv[1], sys.argv[2], sys.argv[3:] or list(SHAPES)))
