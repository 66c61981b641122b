# tr_normalise.py -- an independent model of how a menu text is spelled for the game's capital
# letter fonts, built on Unicode decomposition: each letter is split into its base letter and
# combining mark; the fonts know the marks grave, acute, circumflex, tilde, diaeresis and
# cedilla (written as a mark character after the capital) and have no accented Y; letters
# without a decomposition are spelled by hand. Reads texts (UTF-8, one per line) on standard
# input and prints each spelled text as hex ("-" for an empty one).
import sys
import unicodedata

MARKS = {"0300": "`", "0301": "}", "0302": "^", "0303": "{", "0308": "~", "0327": "|"}
PLAIN = {"Æ": "AE", "ß": "SS", "Ø": "O", "Ð": "D", "Þ": "P", "æ": "AE", "ø": "O", "ð": "D", "þ": "P"}
STOP = 509


def spell(ch):
    cp = ord(ch)
    if cp < 0x80:
        return ch.upper() if "a" <= ch <= "z" else ch
    if cp < 0xC0 or cp > 0xFF or ch in "×÷":
        return ""
    if ch in PLAIN:
        return PLAIN[ch]
    parts = unicodedata.decomposition(ch).split()
    base = chr(int(parts[0], 16)).upper()
    mark = MARKS.get(parts[1], "") if len(parts) > 1 and base != "Y" else ""
    return base + mark


for line in sys.stdin.buffer.read().decode("utf-8").split("\n"):
    if not line:
        continue
    out = ""
    for ch in line:
        if len(out.encode("latin-1")) >= STOP:
            break
        out += spell(ch)
    print(out.encode("latin-1").hex() or "-")
