"""The picture gallery's index and check: every PNG below DIR (DIR/<back end>/<W>x<H>/<name>.png)
is read back; a picture of one colour is blank, and every text and plate box that the UI recorder
wrote beside it (<name>.json: the view's rectangle and the recorder's nodes) must lie inside that
view. Where the recorder boxed single letters and digits (the name entry's grid), each must have
ink and no two may be drawn as one picture: every letter reads as itself. Where the recorder
boxed the touch controls and the step prompts, no control may cover a prompt, and the controls
must stand alike (2 units of slack) on every back end at one window size; a list page's controls
(the apply band and its word) need room of their own, clear of its rows and of the bottom bar
(controls_over). Writes DIR/index.html,
the pictures of one name side by side with their sizes and back ends and any fault under each;
a picture that is not the window's size is shown in the window's shape. Every recorded text is
read as well: each copy of a letter or digit in one font at one height must have one form
(letter_forms), unless --faces says the program drew its texts with the TrueType faces, whose
letters differ with their pen's fraction of a pixel. Exit status 1 when a picture is blank, a box
leaves the view, two letters are drawn alike, copies of a letter differ, a touch control covers a
prompt or stands otherwise on another back end, a list's control lacks room or stands over a row
or the bar, or no picture held the letters to check.

    python3 index.py [--faces] DIR"""
import html, json, os, sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'smoke'))
from check_png import colours, read_png  # noqa: E402

CHECKED = ('text', 'plate')
# The recorded boxes of single letters and digits that the letter check compares: the name
# entry's grid holds every capital and digit of the lettering, each in a box of its own; the
# plain slot page (no game lettering) records the grid a row a text in the fixed-width built-in
# font, whose letters stand in equal cells of the row's box.
LETTER_ROLES = ('name_entry.cell',)
LETTER_ROW_ROLES = ('slots.grid',)


def boxes_outside(path):
    """The recorded texts and plates of a picture that leave its view, as short lines."""
    doc = json.load(open(path))
    vx0, vy0, vx1, vy1 = doc['view']
    out = []
    for n in doc['ui']['nodes']:
        if n['kind'] not in CHECKED:
            continue
        x0, y0, x1, y1 = n['box']
        if x0 >= x1 or y0 >= y1:
            continue
        if x0 < vx0 or y0 < vy0 or x1 > vx1 or y1 > vy1:
            label = n.get('text') or n['role']
            out.append('%s "%s" at [%d, %d, %d, %d] outside [%d, %d, %d, %d]' %
                       (n['kind'], label, x0, y0, x1, y1, vx0, vy0, vx1, vy1))
    return out


def letter_ink(w, bpp, rows, box, scale_x, scale_y, top):
    """A letter's ink (pixels brighter than the dark ground) inside its recorded box, cut to
    the ink's own bounding box: a tuple of row strings, () when there is none."""
    x0, y0 = int(box[0] * scale_x), int((box[1] - top) * scale_y)
    x1, y1 = int(box[2] * scale_x + 0.999), int((box[3] - top) * scale_y + 0.999)
    on = []
    for y in range(max(y0, 0), min(y1, len(rows))):
        row = rows[y]
        line = ''
        for x in range(max(x0, 0), min(x1, w)):
            r, g, b = row[x * bpp], row[x * bpp + 1], row[x * bpp + 2]
            line += '#' if (r * 3 + g * 6 + b) // 10 >= 96 else '.'
        on.append(line)
    ys = [i for i, line in enumerate(on) if '#' in line]
    if not ys:
        return ()
    xs = [i for line in on for i, ch in enumerate(line) if ch == '#']
    return tuple(line[min(xs):max(xs) + 1] for line in on[ys[0]:ys[-1] + 1])


def letters_alike(path, w, h, bpp, rows):
    """Faults of the letter check: a recorded letter or digit without ink, or two different ones
    drawn as one picture (each letter must read as itself)."""
    doc = json.load(open(path))
    vx0, vy0, vx1, vy1 = doc['view']
    if vx1 <= vx0 or vy1 <= vy0:
        return [], 0
    scale_x, scale_y = w / (vx1 - vx0), h / (vy1 - vy0)
    seen = {}
    for n in doc['ui']['nodes']:
        text = n.get('text') or ''
        if n['role'] in LETTER_ROLES and len(text) == 1 and text.isalnum() and text not in seen:
            seen[text] = letter_ink(w, bpp, rows, n['box'], scale_x, scale_y, vy0)
        elif n['role'] in LETTER_ROW_ROLES and text:
            x0, y0, x1, y1 = n['box']
            cell = (x1 - x0) / len(text)
            for i, c in enumerate(text):
                if c.isalnum() and len(c.encode()) == 1 and c not in seen:
                    box = [x0 + i * cell, y0, x0 + (i + 1) * cell, y1]
                    seen[c] = letter_ink(w, bpp, rows, box, scale_x, scale_y, vy0)
    out = ['letter %s drawn without ink' % c for c, ink in sorted(seen.items()) if not ink]
    by_picture = {}
    for c, ink in sorted(seen.items()):
        if ink:
            by_picture.setdefault(ink, []).append(c)
    out += ['letters %s drawn alike' % ' '.join(cs) for cs in by_picture.values() if len(cs) > 1]
    return out, len(seen)


def text_letters(w, h, bpp, rows, box, text, scale_x, scale_y, top):
    """The letters of one recorded text as (character, form) pairs, or None when its ink does not
    part into one piece per letter (letters that touch, two-piece marks, a text drawn over). The
    ink is every pixel of the text's box whose brightness stands apart from the box's commonest
    brightness (the ground); the pieces are runs of inked columns. A letter's form is its ink cut
    to its own bounds with repeated neighbouring rows and columns folded into one: a lettering
    drawn larger than its units repeats some of their rows and columns, so every copy of a letter
    keeps one form at any size, while one drawn on fewer pixels than its units loses different
    columns at different places and its copies differ."""
    x0, y0 = max(0, int(box[0] * scale_x + 0.5)), max(0, int((box[1] - top) * scale_y + 0.5))
    x1, y1 = min(w, int(box[2] * scale_x + 0.5)), min(h, int((box[3] - top) * scale_y + 0.5))
    if x1 - x0 < 2 or y1 - y0 < 2:
        return None
    grid = []
    counts = {}
    for y in range(y0, y1):
        row = rows[y]
        line = [(row[x * bpp] * 3 + row[x * bpp + 1] * 6 + row[x * bpp + 2]) // 10 for x in range(x0, x1)]
        grid.append(line)
        for v in line:
            counts[v] = counts.get(v, 0) + 1
    ground = max(counts, key=counts.get)
    ink = [[abs(v - ground) >= 48 for v in line] for line in grid]
    inked = [any(line[i] for line in ink) for i in range(x1 - x0)]
    runs, i = [], 0
    while i < len(inked):
        if inked[i]:
            j = i
            while j < len(inked) and inked[j]:
                j += 1
            runs.append((i, j))
            i = j
        else:
            i += 1
    chars = [c for c in text if c != ' ']
    if len(runs) != len(chars):
        return None
    out = []
    for c, (a, b) in zip(chars, runs):
        cut = [tuple(line[a:b]) for line in ink if any(line[a:b])]
        cut = [r for k, r in enumerate(cut) if k == 0 or r != cut[k - 1]]
        cols = list(zip(*cut))
        out.append((c, tuple(col for k, col in enumerate(cols) if k == 0 or col != cols[k - 1])))
    return out


def letter_forms(doc, w, h, bpp, rows):
    """Faults of the lettering's letters across a picture's recorded texts: every copy of a letter
    or digit in one font at one height must have one form (text_letters); the count of letters
    compared. Texts the faces draw are not compared (see main)."""
    vx0, vy0, vx1, vy1 = doc['view']
    if vx1 <= vx0 or vy1 <= vy0:
        return [], 0
    scale_x, scale_y = w / (vx1 - vx0), h / (vy1 - vy0)
    forms = {}
    count = 0
    nodes = doc['ui']['nodes']
    drawn = [(i, n['box']) for i, n in enumerate(nodes) if n['kind'] in ('text', 'plate', 'icon', 'mark')]
    for i, n in enumerate(nodes):
        text = n.get('text') or ''
        if n['kind'] != 'text' or not text or n.get('cut') or not text.isascii():
            continue
        # A text that something drawn after it overlaps (a page over the menu, a touch control)
        # does not show its letters whole.
        x0, y0, x1, y1 = n['box']
        if any(j > i and b[0] < x1 and x0 < b[2] and b[1] < y1 and y0 < b[3] for j, b in drawn):
            continue
        letters = text_letters(w, h, bpp, rows, n['box'], text, scale_x, scale_y, vy0)
        for c, form in letters or ():
            if c.isalnum():
                count += 1
                key = (n.get('font', 0), n['box'][3] - n['box'][1], c)
                forms.setdefault(key, {}).setdefault(form, []).append(text)
    out = []
    for (font, height, c), seen in sorted(forms.items()):
        if len(seen) > 1:
            out.append('letter %s (font %d, %d high) drawn in %d forms: %s' %
                       (c, font, height, len(seen), ' / '.join('"%s"' % texts[0] for texts in seen.values())))
    return out, count


# The controls a list page adds over its rows (the apply band and its word): each needs a box of
# its own, clear of the list's rows and of the bottom bar.
LIST_CONTROLS = ('band', 'band.apply')


def controls_over(doc):
    """A list page's controls without room of their own, or over a row or the bar, as short lines.
    The bar is the band that its recorded buttons span, across the view."""
    nodes = doc['ui']['nodes']
    rows = [n['box'] for n in nodes if n['role'] == 'list.row' and n['box'][1] < n['box'][3]]
    bar = [n['box'] for n in nodes if n['role'].startswith('bar.') and n['box'][1] < n['box'][3]]
    bar_y = (min(b[1] for b in bar), max(b[3] for b in bar)) if bar else None
    out = []
    for n in nodes:
        if n['role'] not in LIST_CONTROLS or n['kind'] == 'group':
            continue
        x0, y0, x1, y1 = n['box']
        label = '%s "%s"' % (n['kind'], n.get('text') or n['role'])
        if x0 >= x1 or y0 >= y1:
            out.append('%s has no room: [%d, %d, %d, %d]' % (label, x0, y0, x1, y1))
            continue
        for b in rows:
            if b[0] < x1 and x0 < b[2] and b[1] < y1 and y0 < b[3]:
                out.append('%s [%d, %d, %d, %d] over a row [%d, %d, %d, %d]' % ((label,) + tuple(n['box']) + tuple(b)))
        if bar_y and bar_y[0] < y1 and y0 < bar_y[1]:
            out.append('%s [%d, %d, %d, %d] over the bar (rows %d to %d)' % ((label,) + tuple(n['box']) + bar_y))
    return out


def touch_boxes(doc):
    """The touch controls' boxes that the recorder saw over the picture."""
    return [n['box'] for n in doc['ui']['nodes'] if n['role'] == 'touch.control']


def prompts_covered(doc):
    """The step prompts' bands that a touch control covers, as short lines: the HUD lifts its
    prompts clear of the controls on every back end."""
    out = []
    controls = touch_boxes(doc)
    for n in doc['ui']['nodes']:
        if n['role'] != 'hud.prompts':
            continue
        px0, py0, px1, py1 = n['box']
        for cx0, cy0, cx1, cy1 in controls:
            if px0 < cx1 and cx0 < px1 and py0 < cy1 and cy0 < py1:
                out.append('player %d\'s prompts [%d, %d, %d, %d] under a touch control [%d, %d, %d, %d]' %
                           (n.get('row', 0) + 1, px0, py0, px1, py1, cx0, cy0, cx1, cy1))
    return out


def look(dir_, rel, faces):
    """One picture: its size, its colour count, its box count and its faults; its letters' forms
    are compared unless the text faces drew it."""
    w, h, bpp, rows = read_png(os.path.join(dir_, rel))
    count = len(colours(w, bpp, rows))
    faults = [] if count > 1 else ['a blank picture (one colour)']
    boxes = None
    letters = forms = 0
    touch = []
    side = os.path.join(dir_, rel[:-4] + '.json')
    if os.path.exists(side):
        doc = json.load(open(side))
        boxes = sum(1 for n in doc['ui']['nodes'] if n['kind'] in CHECKED)
        faults += boxes_outside(side)
        alike, letters = letters_alike(side, w, h, bpp, rows)
        faults += alike
        if not faces:
            unlike, forms = letter_forms(doc, w, h, bpp, rows)
            faults += unlike
        faults += prompts_covered(doc)
        faults += controls_over(doc)
        touch = touch_boxes(doc)
    return {'w': w, 'h': h, 'colours': count, 'boxes': boxes, 'faults': faults, 'letters': letters,
            'forms': forms, 'touch': touch}


def touch_unlike(shots):
    """Faults of the touch controls drawn at another size or place on one back end than on another
    at the same window size (2 units of slack), added to the pictures of the later back ends."""
    for name, row in shots.items():
        first = {}
        for (back, size), (rel, info) in sorted(row.items(), key=lambda c: ['software', 'gl', 'vk'].index(c[0][0])
                                                 if c[0][0] in ('software', 'gl', 'vk') else 9):
            boxes = sorted(info['touch'])
            if not boxes:
                continue
            if size not in first:
                first[size] = (back, boxes)
                continue
            back0, boxes0 = first[size]
            alike = len(boxes) == len(boxes0) and all(abs(a - b) <= 2 for p, q in zip(boxes, boxes0)
                                                          for a, b in zip(p, q))
            if not alike:
                info['faults'].append('the touch controls %s stand otherwise than on %s %s' % (boxes, back0, boxes0))


def main(dir_, faces):
    shots = {}
    for root, _, files in os.walk(dir_):
        for f in sorted(files):
            if not f.endswith('.png'):
                continue
            rel = os.path.relpath(os.path.join(root, f), dir_)
            parts = rel.split(os.sep)
            if len(parts) != 3:
                continue
            back, size, name = parts[0], parts[1], parts[2][:-4]
            shots.setdefault(name, {})[(back, size)] = (rel, look(dir_, rel, faces))
    def order(c):
        w, _, h = c[1].partition('x')
        back = ['software', 'gl', 'vk'].index(c[0]) if c[0] in ('software', 'gl', 'vk') else 9
        return back, int(w) * int(h) if w.isdigit() and h.isdigit() else 0, c[1]
    touch_unlike(shots)
    columns = sorted({c for row in shots.values() for c in row}, key=order)
    faults = 0
    page = ['<!doctype html><meta charset="utf-8"><title>Gallery</title>',
            '<style>body{font:13px sans-serif;background:#1b1d24;color:#ddd}td{vertical-align:top;padding:6px}'
            'img{max-width:360px;border:1px solid #444;display:block}.bad{color:#f66}.name{font-weight:bold}</style>',
            '<h1>Gallery</h1><table><tr><th></th>']
    page += ['<th>%s<br>%s</th>' % (html.escape(b), html.escape(s)) for b, s in columns]
    page.append('</tr>')
    for name in sorted(shots):
        page.append('<tr><td class="name">%s</td>' % html.escape(name))
        for c in columns:
            if c not in shots[name]:
                page.append('<td>-</td>')
                continue
            rel, info = shots[name][c]
            faults += len(info['faults'])
            for fault in info['faults']:
                print('gallery: %s: %s' % (rel, fault), file=sys.stderr)
            note = '%d x %d, %s, %d colours' % (info['w'], info['h'], c[0], info['colours'])
            if info['boxes'] is not None:
                note += ', %d boxes' % info['boxes']
            # A picture that is not the window's size (the frame, where the window could not be
            # read) is shown in the window's shape, as the player sees it.
            shape = ''
            ww, _, wh = c[1].partition('x')
            if ww.isdigit() and wh.isdigit() and (info['w'], info['h']) != (int(ww), int(wh)):
                shape = ' style="width:360px;height:auto;aspect-ratio:%s / %s"' % (ww, wh)
                note += ", the frame shown in the window's shape"
            bad = ''.join('<div class="bad">%s</div>' % html.escape(f) for f in info['faults'])
            page.append('<td><a href="%s"><img src="%s" alt="%s"%s></a>%s%s</td>' %
                        (html.escape(rel), html.escape(rel), html.escape(name), shape, html.escape(note), bad))
        page.append('</tr>')
    page.append('</table>')
    with open(os.path.join(dir_, 'index.html'), 'w') as f:
        f.write('\n'.join(page) + '\n')
    total = sum(len(v) for v in shots.values())
    # The letter check needs a picture with the letters in it (the name entry).
    lettered = sum(1 for row in shots.values() for _, info in row.values() if info['letters'])
    if total and not lettered:
        print('gallery: no picture holds the lettering\'s letters one by one: the letter check did not run',
              file=sys.stderr)
        faults += 1
    # The forms of the lettering's letters: compared in every picture of recorded texts when the
    # program drew them with its own glyphs (a face's letters take their pen's fraction of a pixel).
    formed = sum(1 for row in shots.values() for _, info in row.values() if info['forms'])
    if total and not faces and not formed:
        print('gallery: no picture held letters whose forms could be compared', file=sys.stderr)
        faults += 1
    print('gallery: %d pictures of %d screens, %d faults, letters checked in %d, letter forms %s, %s' %
          (total, len(shots), faults, lettered,
           'not compared (the text faces drew them)' if faces else 'compared in %d' % formed,
           os.path.join(dir_, 'index.html')))
    return 1 if faults or not total else 0


if __name__ == '__main__':
    args = sys.argv[1:]
    sys.exit(main(args[-1], '--faces' in args[:-1]))
