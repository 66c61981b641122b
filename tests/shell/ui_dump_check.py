#!/usr/bin/env python3
"""Checks a --ui-dump document and prints its text nodes.

Read with python3's json: ids are the node indices; the root has no parent and every other node
is listed exactly once among its parent's children (and names that parent); path keys are
unique; every text that is not blank has ink, and every ink box lies within 2 pixels of its
node's box. Prints one line per text node,
"key<TAB>x0<TAB>y0<TAB>text", in node order; exits 1 with the first fault on standard error.
"""
import json
import sys


def fail(message):
    sys.stderr.write(message + "\n")
    sys.exit(1)


def main(path):
    with open(path, encoding="utf-8") as f:
        doc = json.load(f)
    nodes = doc["nodes"]
    root = doc["root"]
    if not 0 <= root < len(nodes):
        fail("root %d outside the nodes" % root)
    for i, n in enumerate(nodes):
        if n["id"] != i:
            fail("node %d has id %d" % (i, n["id"]))
    seen = {}
    for i, n in enumerate(nodes):
        for c in n.get("children", []):
            if not 0 <= c < len(nodes) or nodes[c]["parent"] != i:
                fail("child %d of %d does not name it as its parent" % (c, i))
            if c in seen:
                fail("node %d listed under %d and %d" % (c, seen[c], i))
            seen[c] = i
    for i, n in enumerate(nodes):
        if i == root:
            if n["parent"] != -1:
                fail("the root has a parent")
        elif seen.get(i) != n["parent"]:
            fail("node %d is not among its parent's children" % i)
    keys = [n["key"] for n in nodes]
    if len(set(keys)) != len(keys):
        dup = sorted(k for k in set(keys) if keys.count(k) > 1)
        fail("repeated keys: %s" % dup[:4])
    for n in nodes:
        if n["kind"] == "text" and n["text"].strip() and "ink" not in n:
            fail("text %s of %s put no ink" % (n["text"], n["key"]))
        if "ink" not in n:
            continue
        x0, y0, x1, y1 = n["box"]
        a0, b0, a1, b1 = n["ink"]
        if a0 < x0 - 2 or b0 < y0 - 2 or a1 > x1 + 2 or b1 > y1 + 2:
            fail("ink %s of %s outside its box %s" % (n["ink"], n["key"], n["box"]))
    for n in nodes:
        if n["kind"] == "text":
            print("%s\t%d\t%d\t%s" % (n["key"], n["box"][0], n["box"][1], n["text"]))


if __name__ == "__main__":
    main(sys.argv[1])
