"""The picture gallery's index and check: every PNG below DIR (DIR/<back end>/<W>x<H>/<name>.png)
is read back; a picture of one colour is blank, and every text and plate box that the UI recorder
wrote beside it (<name>.json: the view's rectangle and the recorder's nodes) must lie inside that
view. Writes DIR/index.html, the pictures of one name side by side with their sizes and back
ends and any fault under each; a picture that is not the window's size (OpenGL's frame) is shown
in the window's shape. Exit status 1 when a picture is blank or a box leaves the view.

    python3 index.py DIR"""
import html, json, os, sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'smoke'))
from check_png import colours, read_png  # noqa: E402

CHECKED = ('text', 'plate')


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


def look(dir_, rel):
    """One picture: its size, its colour count, its box count and its faults."""
    w, h, bpp, rows = read_png(os.path.join(dir_, rel))
    count = len(colours(w, bpp, rows))
    faults = [] if count > 1 else ['a blank picture (one colour)']
    boxes = None
    side = os.path.join(dir_, rel[:-4] + '.json')
    if os.path.exists(side):
        boxes = sum(1 for n in json.load(open(side))['ui']['nodes'] if n['kind'] in CHECKED)
        faults += boxes_outside(side)
    return {'w': w, 'h': h, 'colours': count, 'boxes': boxes, 'faults': faults}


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
            # A picture that is not the window's (OpenGL's frame, which its window scales) is
            # shown in the window's shape, as the player sees it.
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
    print('gallery: %d pictures of %d screens, %d faults, %s' % (total, len(shots), faults,
                                                                 os.path.join(dir_, 'index.html')))
    return 1 if faults or not total else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1]))
