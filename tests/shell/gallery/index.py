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
a picture that is not the window's size is shown in the window's shape. Every recorded text of
the game's lettering is read as well, with the TrueType faces beside the program or without
(the texts a face drew, which the recorder marks, are left out: their letters take their pen's
fraction of a pixel): each copy of a letter or digit in one font at one height must have one
form in a picture (letter_forms), and each text must read alike on every back end at one window
size (letters_unlike). Exit status 1 when a picture is blank, a box leaves the view, two letters
are drawn alike, copies of a letter differ, a text reads otherwise on another back end, a touch
control covers a prompt or stands otherwise on another back end, a list's control lacks room or
stands over a row or the bar, or no picture held the letters to check.

    python3 index.py DIR"""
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


def near(a, b, by=24):
    """Whether two colours differ by less than `by` in every channel."""
    return abs(a[0] - b[0]) < by and abs(a[1] - b[1]) < by and abs(a[2] - b[2]) < by


def text_ink(w, h, bpp, rows, box, scale_x, scale_y, top):
    """The ink of one recorded text's box in the picture as rows of booleans, None for a box of
    less than 2 x 2 pixels or without ink. The ink is the pixels of the letters' own colour,
    found from the text's sides (the box's rows left and right of it, two pixels to three units
    away: a letter can stand a pixel or two out of its box): the commonest colour there is the
    ground (a plate, a scene). Of the other colours that fill a twentieth of the box and more of
    it than of the sides by a twentieth (a scene's other shades and a pole behind the text fill
    both alike; the sides' columns of one colour not the ground's, a frame's side bars, are left
    out of the sides), the ink is the one that stands farthest from the ground: the letters
    stand out from it more than an outline or shadow round them does (an outline taken for the
    ink joins the whole text into one piece, cut otherwise wherever it is drawn a pixel higher).
    A frame drawn close round a text lies above and below it, not at its sides."""
    x0, y0 = max(0, int(box[0] * scale_x + 0.5)), max(0, int((box[1] - top) * scale_y + 0.5))
    x1, y1 = min(w, int(box[2] * scale_x + 0.5)), min(h, int((box[3] - top) * scale_y + 0.5))
    if x1 - x0 < 2 or y1 - y0 < 2:
        return None
    def colour(x, y):
        return tuple(rows[y][x * bpp:x * bpp + 3])
    sides, inside = {}, {}
    reach = max(4, int(3 * scale_x + 0.5))
    columns = [[colour(x, y) for y in range(y0, y1)] for x in list(range(max(0, x0 - 2 - reach), max(0, x0 - 2))) +
               list(range(min(w, x1 + 2), min(w, x1 + 2 + reach)))]
    for column in columns:
        for c in column:
            sides[c] = sides.get(c, 0) + 1
    grid = [[colour(x, y) for x in range(x0, x1)] for y in range(y0, y1)]
    for line in grid:
        for c in line:
            inside[c] = inside.get(c, 0) + 1
    ground = max(sides or inside, key=(sides or inside).get)
    # A frame's side bar or a cursor beside the text: a column of the sides of one colour, not the
    # ground's, is no ground.
    for column in columns:
        if len(set(column)) == 1 and not near(column[0], ground):
            sides[column[0]] -= len(column)
    n_sides, n_in = max(1, sum(sides.values())), sum(inside.values())
    def apart(c):
        return sum(abs(c[i] - ground[i]) for i in range(3))
    level = None
    for c, k in inside.items():
        if 20 * k < n_in or near(c, ground) or k / n_in - sides.get(c, 0) / n_sides < 1 / 20:
            continue
        if level is None or (apart(c), c) > (apart(level), level):
            level = c
    if level is None:
        return None
    return [[near(c, level) for c in line] for line in grid]


def column_runs(ink):
    """The runs of inked columns of a text's ink, as (first, end) pairs: one a letter where the
    letters stand apart."""
    inked = [any(line[i] for line in ink) for i in range(len(ink[0]))]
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
    return runs


def text_letters(ink, text):
    """The letters of one recorded text as (character, form) pairs, or None when its ink
    (text_ink) does not part into one piece per letter (letters that touch, two-piece marks, a
    text drawn over); the pieces are runs of inked columns. A letter's form is its ink cut to its
    own bounds with repeated neighbouring rows and columns folded into one: a lettering drawn
    larger than its units repeats some of their rows and columns, so every copy of a letter keeps
    one form at any size, while one drawn on fewer pixels than its units loses different columns
    at different places and its copies differ."""
    if ink is None:
        return None
    runs = column_runs(ink)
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


def ink_shape(ink, least=1):
    """What stays of a text's ink at any size it is drawn legibly: its pieces (8-connected) from
    left to right, each with its holes (4-connected ground inside it) of at least `least` pixels
    (half a unit's: a diagonal stroke drawn at a scale between whole pixels shuts off a pixel or
    two of ground where it meets another, at other places on other back ends). Letters drawn on
    too few pixels run together and their holes fill, the blob a text becomes; a face's letters,
    whose forms follow their pen's fraction of a pixel, keep it."""
    if ink is None:
        return None
    hgt, wid = len(ink), len(ink[0])
    label = [[-1] * wid for _ in range(hgt)]
    pieces = []
    for y in range(hgt):
        for x in range(wid):
            if not ink[y][x] or label[y][x] >= 0:
                continue
            n = len(pieces)
            label[y][x] = n
            stack, cells = [(x, y)], []
            while stack:
                cx, cy = stack.pop()
                cells.append((cx, cy))
                for dy in (-1, 0, 1):
                    for dx in (-1, 0, 1):
                        nx, ny = cx + dx, cy + dy
                        if 0 <= nx < wid and 0 <= ny < hgt and ink[ny][nx] and label[ny][nx] < 0:
                            label[ny][nx] = n
                            stack.append((nx, ny))
            pieces.append(cells)
    # The ground's regions that touch no edge of the box are holes, each in the piece round it.
    holes = [0] * len(pieces)
    seen = [[False] * wid for _ in range(hgt)]
    for y in range(hgt):
        for x in range(wid):
            if ink[y][x] or seen[y][x]:
                continue
            seen[y][x] = True
            stack, edge, around, size = [(x, y)], False, set(), 0
            while stack:
                cx, cy = stack.pop()
                size += 1
                for nx, ny in ((cx + 1, cy), (cx - 1, cy), (cx, cy + 1), (cx, cy - 1)):
                    if not (0 <= nx < wid and 0 <= ny < hgt):
                        edge = True
                    elif ink[ny][nx]:
                        around.add(label[ny][nx])
                    elif not seen[ny][nx]:
                        seen[ny][nx] = True
                        stack.append((nx, ny))
            if not edge and len(around) == 1 and size >= least:
                holes[around.pop()] += 1
    order = sorted(range(len(pieces)), key=lambda i: min(c[0] for c in pieces[i]))
    return tuple(holes[i] for i in order)


def text_reads(doc, w, h, bpp, rows):
    """The recorded texts of a picture as the check reads them: for each text drawn whole (nothing
    drawn after it overlaps it, not cut at an edge, ASCII), its identity across back ends (the
    recorder's key, the text, the box), its font, its height, whether a TrueType face drew it (the
    recorder marks those "face"), its ink's shape (ink_shape) and, for the game's lettering, its
    letters (text_letters: None when its ink does not part into one piece per letter)."""
    vx0, vy0, vx1, vy1 = doc['view']
    if vx1 <= vx0 or vy1 <= vy0:
        return []
    scale_x, scale_y = w / (vx1 - vx0), h / (vy1 - vy0)
    nodes = doc['ui']['nodes']
    drawn = [(i, n['box']) for i, n in enumerate(nodes) if n['kind'] in ('text', 'plate', 'icon', 'mark')]
    out = []
    for i, n in enumerate(nodes):
        text = n.get('text') or ''
        if n['kind'] != 'text' or not text or n.get('cut') or not text.isascii():
            continue
        # A text that something drawn after it overlaps (a page over the menu, a touch control)
        # does not show its letters whole.
        x0, y0, x1, y1 = n['box']
        if any(j > i and b[0] < x1 and x0 < b[2] and b[1] < y1 and y0 < b[3] for j, b in drawn):
            continue
        face = bool(n.get('face'))
        ink = text_ink(w, h, bpp, rows, n['box'], scale_x, scale_y, vy0)
        out.append({'id': (n.get('key', ''), text, tuple(n['box'])), 'font': n.get('font', 0), 'height': y1 - y0,
                    'text': text, 'face': face, 'shape': ink_shape(ink, max(1, int(scale_x * scale_y / 2))),
                    'letters': None if face else text_letters(ink, text)})
    return out


def letter_forms(reads):
    """Faults of the lettering's letters across a picture's texts (text_reads; the faces' are left
    out: their letters take their pen's fraction of a pixel): every copy of a letter or digit in
    one font at one height must have one form (text_letters); the count of letters compared."""
    forms = {}
    count = 0
    for t in reads:
        if t['face']:
            continue
        for c, form in t['letters'] or ():
            if c.isalnum():
                count += 1
                forms.setdefault((t['font'], t['height'], c), {}).setdefault(form, []).append(t['text'])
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


def reading(t):
    """A text as compared between back ends: its ink's shape and, for the game's lettering, its
    letters' forms (None where they do not part)."""
    forms = None if t['face'] or t['letters'] is None else tuple(form for _, form in t['letters'])
    return t['shape'], t['face'] or t['letters'] is not None, forms


def unlike_why(t, o):
    """How text t reads otherwise than o, in words."""
    def shape(s):
        if s is None:
            return 'no ink'
        return '%d pieces, %s holes' % (len(s), '+'.join(str(k) for k in s))
    if t['shape'] != o['shape']:
        return 'its ink makes %s here, %s there' % (shape(t['shape']), shape(o['shape']))
    if not t['face'] and (t['letters'] is None) != (o['letters'] is None):
        return 'its ink %s into its letters here and %s there' % (
            'does not part' if t['letters'] is None else 'parts', 'parts' if o['letters'] is not None else 'does not')
    diff = [c for (c, a), (_, b) in zip(t['letters'] or (), o['letters'] or ()) if a != b]
    return 'letter%s %s drawn in other forms' % ('s' if len(diff) > 1 else '', ' '.join(diff))


def letters_unlike(shots):
    """Faults of one text read otherwise on one back end than on another at one window size (the
    same text of the same element in the same box; text_reads): letters that run together or lose
    their holes where too few pixels draw them (the ink's shape, the faces' texts too), or the
    lettering's letters drawn in other forms. The reading most back ends share stands; where none
    is shared by two, every one is at fault. Added to the pictures that read otherwise."""
    for row in shots.values():
        by_size = {}
        for (back, size), (_, info) in row.items():
            by_size.setdefault(size, []).append((back, info))
        for pictures in by_size.values():
            texts = {}
            for back, info in pictures:
                for t in info['reads']:
                    texts.setdefault(t['id'], []).append((back, info, t))
            groups = []
            for tid, seen in sorted(texts.items(), key=lambda kv: (kv[0][1], kv[0][2])):
                # A face renders its letters at the pixels it draws on: its texts are compared
                # between back ends whose 2-D drawing had as many pixels, and one drawn on fewer
                # pixels than its units (density_faults) with each of those.
                if any(t['face'] for _, _, t in seen):
                    dens = {}
                    for c in seen:
                        if not c[1]['sparse']:
                            dens.setdefault(tuple(c[1]['pixels'] or ()), []).append(c)
                    groups += [(tid, g) for g in dens.values()]
                    for c in seen:
                        if c[1]['sparse']:
                            others = [o for o in seen if not o[1]['sparse']]
                            if others and all(reading(o[2]) != reading(c[2]) for o in others):
                                c[1]['faults'].append('"%s" (font %d, %d high, a face) reads otherwise than on %s: %s' %
                                                      (tid[1], c[2]['font'], c[2]['height'], others[0][0],
                                                       unlike_why(c[2], others[0][2])))
                else:
                    groups.append((tid, seen))
            for (_, text, _), seen in groups:
                counts = {}
                for _, _, t in seen:
                    counts[reading(t)] = counts.get(reading(t), 0) + 1
                if len(counts) < 2:
                    continue
                best = max(counts.values())
                shared = [k for k, v in counts.items() if v == best]
                standing = shared[0] if len(shared) == 1 and best > 1 else None
                for back, info, t in seen:
                    if standing is not None and reading(t) == standing:
                        continue
                    back_o, _, o = next(c for c in seen if reading(c[2]) != reading(t) and
                                        (standing is None or reading(c[2]) == standing))
                    info['faults'].append('"%s" (font %d, %d high%s) reads otherwise than on %s: %s' %
                                          (text, t['font'], t['height'], ', a face' if t['face'] else '', back_o,
                                           unlike_why(t, o)))


def density_faults(doc):
    """A fault when the view's 2-D drawing (the HUD, the menus, the pages) landed on fewer pixels
    than the view has units either way (the flat layer's or the frame's, as the program wrote
    them beside the boxes): every letter of it is drawn on fewer pixels than its units and loses
    columns or lines, whatever draws it."""
    pix = doc.get('pixels')
    vx0, vy0, vx1, vy1 = doc['view']
    if not pix or vx1 <= vx0 or vy1 <= vy0:
        return []
    if pix[0] < vx1 - vx0 or pix[1] < vy1 - vy0:
        return ['the 2-D drawing on %d x %d pixels for a view of %d x %d units: its letters lose columns or lines' %
                (pix[0], pix[1], vx1 - vx0, vy1 - vy0)]
    return []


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


def look(dir_, rel):
    """One picture: its size, its colour count, its box count, its faults and its lettering's
    texts as read (compared with the other back ends' by letters_unlike)."""
    w, h, bpp, rows = read_png(os.path.join(dir_, rel))
    count = len(colours(w, bpp, rows))
    faults = [] if count > 1 else ['a blank picture (one colour)']
    boxes = None
    letters = forms = 0
    touch = []
    reads = []
    faced = 0
    pixels, sparse = None, False
    side = os.path.join(dir_, rel[:-4] + '.json')
    if os.path.exists(side):
        doc = json.load(open(side))
        boxes = sum(1 for n in doc['ui']['nodes'] if n['kind'] in CHECKED)
        faults += boxes_outside(side)
        alike, letters = letters_alike(side, w, h, bpp, rows)
        faults += alike
        thin = density_faults(doc)
        faults += thin
        pixels = doc.get('pixels')
        sparse = bool(thin)
        reads = text_reads(doc, w, h, bpp, rows)
        faced = sum(1 for n in doc['ui']['nodes'] if n['kind'] == 'text' and n.get('face'))
        unlike, forms = letter_forms(reads)
        faults += unlike
        faults += prompts_covered(doc)
        faults += controls_over(doc)
        touch = touch_boxes(doc)
    return {'w': w, 'h': h, 'colours': count, 'boxes': boxes, 'faults': faults, 'letters': letters,
            'forms': forms, 'touch': touch, 'reads': reads, 'faced': faced, 'pixels': pixels,
            'sparse': sparse}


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


def main(dir_):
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
            shots.setdefault(name, {})[(back, size)] = (rel, look(dir_, rel))
    def order(c):
        w, _, h = c[1].partition('x')
        back = ['software', 'gl', 'vk'].index(c[0]) if c[0] in ('software', 'gl', 'vk') else 9
        return back, int(w) * int(h) if w.isdigit() and h.isdigit() else 0, c[1]
    touch_unlike(shots)
    letters_unlike(shots)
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
    # The forms of the lettering's letters: compared in every picture of recorded texts, with the
    # text faces beside the program or without (the texts a face drew are left out: a face's
    # letters take their pen's fraction of a pixel).
    formed = sum(1 for row in shots.values() for _, info in row.values() if info['forms'])
    if total and not formed:
        print('gallery: no picture held letters whose forms could be compared', file=sys.stderr)
        faults += 1
    faced = sum(info['faced'] for row in shots.values() for _, info in row.values())
    print('gallery: %d pictures of %d screens, %d faults, letters checked in %d, letter forms compared in %d and '
          'between back ends (%d texts of the faces left out), %s' %
          (total, len(shots), faults, lettered, formed, faced, os.path.join(dir_, 'index.html')))
    return 1 if faults or not total else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[-1]))
