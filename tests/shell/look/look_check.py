"""The program's look from the outside: the real program walks the demo pack's screens under
look.lua, taking each picture as the window shows it with the UI recorder's boxes beside it, and
each picture's boxes are checked for a row, a word or a mark drawn over another: the menu help
against the options menu's rows, the bottom bar's HELP button against the help text beside it,
a slot's dancers against the bar's top line, the practice's beat bar against the step prompts,
the round's banner against the practice level select, the HUD's attack stock against the
practice figures and the result's highlight against its word. The help a row asks for (the game
page's ENTERED STEPS, the slot page's) must be there.

The walk runs twice at once: with the text faces (a fonts folder of Debian's DejaVu faces stands
in for the faces tools/fetch-fonts fetches) and without them (an empty fonts folder: the built-in
fonts alone, as on a machine without tools/fetch-fonts and in CI). Every picture of both is also
checked for a text or plate cut by the view and a word drawn over another word.

    python3 look_check.py <program> <look.lua>

MIVO_LOOK_KEEP=DIR keeps both walks' pictures and recorded boxes in DIR.

Prints every fault; exit status 1 when there is one."""
import json
import os
import shutil
import subprocess
import sys
import tempfile

FACES = {'Chango-Regular.ttf': 'DejaVuSans-Bold.ttf', 'RubikMonoOne-Regular.ttf': 'DejaVuSansMono-Bold.ttf',
         'PressStart2P-Regular.ttf': 'DejaVuSansMono.ttf'}
DEJAVU = '/usr/share/fonts/truetype/dejavu'


def overlap(a, b):
    """Whether two boxes [x0, y0, x1, y1) share a pixel."""
    return a[0] < b[2] and b[0] < a[2] and a[1] < b[3] and b[1] < a[3]


def inside(a, b):
    return b[0] <= a[0] and b[1] <= a[1] and a[2] <= b[2] and a[3] <= b[3]


def nodes(folder, name):
    path = os.path.join(folder, name + '.json')
    if not os.path.exists(path):
        return None
    with open(path, encoding='utf-8') as f:
        return [n for n in json.load(f)['ui']['nodes'] if n['kind'] != 'group']


def of(ns, role, kind=None):
    return [n for n in ns if n['role'] == role and (kind is None or n['kind'] == kind)]


def name(n):
    return '%s %s %s' % (n['role'], n.get('text', '') or n['kind'], n['box'])


def apart(faults, shot, these, those, what):
    for a in these:
        for b in those:
            if overlap(a['box'], b['box']):
                faults.append('%s: %s: %s over %s' % (shot, what, name(a), name(b)))


def every_picture(faults, folder, mode):
    """On every picture taken: no text or plate leaves the view, and no word is drawn over
    another word (the same text twice, its shadow, is one word)."""
    for entry in sorted(os.listdir(folder)):
        if not entry.endswith('.json'):
            continue
        shot = entry[:-5]
        with open(os.path.join(folder, entry), encoding='utf-8') as f:
            doc = json.load(f)
        view = doc.get('view')
        ns = [n for n in doc['ui']['nodes'] if n['kind'] != 'group']
        texts = [n for n in ns if n['kind'] == 'text' and n['box'][0] < n['box'][2] and n['box'][1] < n['box'][3]]
        if view:
            for n in ns:
                if n['kind'] in ('text', 'plate') and n['box'][0] < n['box'][2] and not inside(n['box'], view):
                    faults.append('%s (%s): cut by the view %s: %s' % (shot, mode, view, name(n)))
        for i, a in enumerate(texts):
            for b in texts[i + 1:]:
                if a.get('text') != b.get('text') and overlap(a['box'], b['box']):
                    faults.append('%s (%s): a word over another: %s over %s' % (shot, mode, name(a), name(b)))


def check(folder, mode='faces'):
    faults = []

    def need(shot):
        ns = nodes(folder, shot)
        if ns is None:
            faults.append('%s: no picture taken' % shot)
        return ns or []

    # The options menu on its BACK row, the menu help shown: the help box stands below the rows.
    ns = need('options_back')
    frames = of(ns, 'menu.frame', 'plate')
    if not frames or not of(ns, 'help.box', 'plate'):
        faults.append('options_back: no rows or no help box: %s' % [name(n) for n in ns])
    apart(faults, 'options_back', of(ns, 'help.box', 'plate'), frames, 'the help box covers a row')
    # The game page on ENTERED STEPS: its own help, beside the bar's HELP button.
    ns = need('page_game')
    text = ' '.join(n.get('text', '') for n in of(ns, 'bar.help_text', 'text') + of(ns, 'help.box', 'text'))
    if 'entered' not in text:
        faults.append('page_game: ENTERED STEPS has no help of its own: "%s"' % text)
    apart(faults, 'page_game', of(ns, 'bar.help_text', 'text'), of(ns, 'bar.help', 'plate'),
          'the help text runs under the HELP button')
    # The slot page has help; without it, its slot's dancers stand inside the bar.
    ns = need('slots_help')
    if not of(ns, 'bar.help_text', 'text') and not of(ns, 'help.box', 'text'):
        faults.append('slots_help: the slot page shows no help')
    ns = need('slots')
    confirm = of(ns, 'bar.confirm', 'plate')
    dancers = of(ns, 'bar.dancer', 'text')
    if confirm and dancers:
        # The bar's top line lies 2 above its buttons' plates.
        line = confirm[0]['box'][1] - 2
        for d in dancers:
            if d['box'][1] - line < 3:
                faults.append('slots: a dancer stands on the bar\'s top line (y %d): %s' % (line, name(d)))
    elif confirm:
        faults.append('slots: the chosen slot\'s dancers are not shown')
    # The practice's level select while the round's start is called.
    called = 0
    for i in range(1, 13):
        ns = nodes(folder, 'level%d' % i) or []
        banners, words = of(ns, 'hud.banner', 'text'), of(ns, 'practice.level', 'text')
        if banners and words:
            called += 1
            apart(faults, 'level%d' % i, banners, words, 'the banner stands on the level select')
    if called == 0:
        faults.append('level: no picture shows the level select and a banner')
    # Practice play: the beat bar below or beside the step prompts, the figures clear of the HUD.
    ns = need('play')
    bar = of(ns, 'practice.bar', 'plate')
    steps = of(ns, 'hud.beat') + of(ns, 'hud.step')
    if not bar or not steps:
        faults.append('play: no beat bar or no step prompts: %s' % [name(n) for n in ns])
    apart(faults, 'play', bar, steps, 'the beat bar covers the step prompts')
    apart(faults, 'play', of(ns, 'hud.stock'), of(ns, 'practice.stats', 'text'), 'the HUD covers the figures')
    # The result: the highlight holds the word it marks (RETRY, the first choice).
    ns = need('result')
    cursor = of(ns, 'practice.cursor')
    retry = [n for n in of(ns, 'practice.result', 'text') if n.get('text') == 'RETRY']
    if not cursor or not retry:
        faults.append('result: no highlight or no RETRY: %s' % [name(n) for n in ns])
    elif not inside(retry[0]['box'], cursor[0]['box']):
        faults.append('result: the highlight %s does not hold %s' % (cursor[0]['box'], name(retry[0])))
    # The manual shows its words, on each of the two pages taken.
    for shot in ('manual', 'manual_next'):
        if not of(need(shot), 'manual.text', 'text') and not of(need(shot), 'manual.item', 'text'):
            faults.append('%s: the manual shows no words' % shot)
    # The tutorial's first page: its words and its press line.
    ns = need('tutorial')
    if not [n for n in ns if n['kind'] == 'text' and n['role'].startswith('tutorial')]:
        faults.append('tutorial: the page shows no words')
    # The practice's own words, every one of its screens.
    for shot, role in (('play', 'practice.stats'), ('result', 'practice.result')):
        if not of(need(shot), role, 'text'):
            faults.append('%s: no words of %s' % (shot, role))
    every_picture(faults, folder, mode)
    return ['%s: %s' % (mode, f) for f in faults]


def walk(program, script, work, faces):
    """Starts the walk in work, with the text faces (DejaVu standing in) or with an empty fonts
    folder (the built-in fonts alone, as a machine without tools/fetch-fonts and as CI)."""
    fonts = os.path.join(work, 'fonts')
    os.makedirs(fonts)
    if faces:
        for face, stand_in in FACES.items():
            os.symlink(os.path.join(DEJAVU, stand_in), os.path.join(fonts, face))
    with open(os.path.join(work, 'settings.txt'), 'w') as f:
        f.write('# zobranavelisk settings\nwindow 800 600\n')
    env = {k: v for k, v in os.environ.items() if k in ('PATH', 'DISPLAY', 'XAUTHORITY', 'ASAN_OPTIONS', 'UBSAN_OPTIONS',
                                                      'LSAN_OPTIONS', 'LIBGL_ALWAYS_SOFTWARE', 'GALLIUM_DRIVER')}
    env.update({'HOME': work, 'XDG_CONFIG_HOME': os.path.join(work, 'c'), 'XDG_DATA_HOME': os.path.join(work, 'd'),
                'XDG_STATE_HOME': os.path.join(work, 's'), 'XDG_RUNTIME_DIR': work,
                'SDL_AUDIO_DRIVER': 'dummy', 'MIVO_SHOT_WINDOW': '1', 'MIVO_RENDERER': 'software',
                'MIVO_FONTS': fonts})
    if 'DISPLAY' not in env:
        env['SDL_VIDEODRIVER'] = 'offscreen'
    pack = os.path.join(os.path.dirname(os.path.abspath(program)), 'game.mivopak')
    return subprocess.Popen([program, '--settings', os.path.join(work, 'settings.txt'), '--pack', pack, '--speed',
                             'max', '--auto', os.path.abspath(script)], cwd=work, env=env, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True)


def main(program, script):
    work = tempfile.mkdtemp(prefix='look.')
    program = os.path.abspath(program)
    try:
        # Both walks at once: the run takes the time of one.
        runs = []
        for mode, faces in (('faces', True), ('no faces', False)):
            folder = os.path.join(work, mode.replace(' ', '_'))
            os.makedirs(folder)
            runs.append((mode, folder, walk(program, script, folder, faces)))
        faults = []
        for mode, folder, run in runs:
            _, err = run.communicate()
            if run.returncode != 0 or 'auto: FAIL' in err:
                faults.append('%s: the walk ended with %d: %s' % (mode, run.returncode, err[-3000:]))
            faults += check(folder, mode)
        for fault in faults:
            print('look: ' + fault)
        print('look: %d faults' % len(faults))
        return 1 if faults else 0
    finally:
        # MIVO_LOOK_KEEP names a folder that receives both walks' pictures and boxes, to look at.
        keep = os.environ.get('MIVO_LOOK_KEEP')
        if keep:
            shutil.rmtree(keep, ignore_errors=True)
            shutil.copytree(work, keep, symlinks=True)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    sys.exit(main(sys.argv[1], sys.argv[2]))
