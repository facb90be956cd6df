#!/usr/bin/env python3
"""Structure-preserving mutations of SVG files, for the SVG reader's fuzz target.

Byte mutations rarely keep an SVG well formed, so they seldom reach the reader's deep paths
(references, masks, filters). These mutations keep the XML whole and change what the reader
follows: they point references at other ids (and at the element's own ancestors, making
cycles), move elements into clip paths, masks, patterns and markers, nest copies, set
transforms to zero or huge scales, regions off the canvas and lengths to extremes.

  fuzz/svg_xml_mutate.py OUT_DIR COUNT SEED_FILE... [--seed N]

writes COUNT mutated files into OUT_DIR (named by their index). Replay them through the target:
  build-san/fuzz/svg_reader_fuzz OUT_DIR

As an AFL++ custom mutator (AFL_PYTHON_MODULE=svg_xml_mutate, PYTHONPATH=fuzz) it offers
init/fuzz; inputs that do not parse are passed through with a byte flip.
"""
import copy
import random
import sys
import xml.etree.ElementTree as ET
from pathlib import Path

SVG_NS = "http://www.w3.org/2000/svg"
XLINK = "{http://www.w3.org/1999/xlink}href"
REFERENCE_ATTRS = ["clip-path", "mask", "fill", "stroke", "filter", "marker-start", "marker-mid", "marker-end"]
HREF_ATTRS = ["href", XLINK]
CONTAINERS = ["clipPath", "mask", "pattern", "marker", "g", "symbol", "defs", "svg", "switch", "a"]
TRANSFORMS = ["scale(0)", "matrix(0 0 0 0 0 0)", "scale(1e30)", "scale(1e-30)", "rotate(90) scale(0 1)",
              "translate(1e9 1e9)", "skewX(90)", "scale(-1)", "matrix(1 0 0 1 nan 0)", "scale(3e38)"]
LENGTHS = ["0", "-1", "100", "1e9", "-1e9", "1e-9", "50%", "200%", "nan", "inf", "1e38", "3.4e38"]
REGION_ATTRS = ["x", "y", "width", "height", "r", "rx", "ry", "cx", "cy", "stdDeviation", "dx", "dy",
                "markerWidth", "markerHeight", "refX", "refY"]
UNITS = [("maskUnits", "userSpaceOnUse"), ("maskUnits", "objectBoundingBox"),
         ("maskContentUnits", "objectBoundingBox"), ("clipPathUnits", "objectBoundingBox"),
         ("patternUnits", "userSpaceOnUse"), ("patternContentUnits", "objectBoundingBox"),
         ("gradientUnits", "userSpaceOnUse"), ("mask-type", "alpha"), ("filterUnits", "userSpaceOnUse"),
         ("primitiveUnits", "objectBoundingBox"), ("overflow", "visible"), ("display", "none")]


def local(tag):
    return tag.rsplit("}", 1)[-1] if isinstance(tag, str) else ""


def elements(root):
    return [e for e in root.iter() if isinstance(e.tag, str)]


def parents(root):
    return {child: parent for parent in root.iter() for child in parent}


def ensure_ids(root, rng, count=3):
    for e in rng.sample(elements(root), min(count, len(elements(root)))):
        if "id" not in e.attrib:
            e.set("id", "x%d" % rng.randrange(1000))


def ids(root):
    return [e.get("id") for e in elements(root) if e.get("id")]


def mutate_tree(root, rng):
    ensure_ids(root, rng)
    all_ids = ids(root)
    nodes = elements(root)
    up = parents(root)
    choice = rng.randrange(9)
    e = rng.choice(nodes)
    if choice == 0 and all_ids:  # a reference to any id
        e.set(rng.choice(REFERENCE_ATTRS), "url(#%s)" % rng.choice(all_ids))
    elif choice == 1:  # a reference to an ancestor's id: a cycle when the reader follows it
        chain, p = [], e
        while p in up:
            p = up[p]
            chain.append(p)
        target = rng.choice(chain + [e])
        if not target.get("id"):
            target.set("id", "cyc%d" % rng.randrange(1000))
        if rng.randrange(2):
            e.set(rng.choice(REFERENCE_ATTRS), "url(#%s)" % target.get("id"))
        else:
            e.set(rng.choice(HREF_ATTRS), "#" + target.get("id"))
    elif choice == 2 and all_ids:  # `use` or an href chain
        use = ET.SubElement(rng.choice([n for n in nodes if local(n.tag) in CONTAINERS] or [root]),
                            "{%s}use" % SVG_NS)
        use.set("href", "#" + rng.choice(all_ids))
    elif choice == 3:  # a transform of zero or huge scale
        e.set("transform", rng.choice(TRANSFORMS))
    elif choice == 4:  # a region or length at an extreme
        e.set(rng.choice(REGION_ATTRS), rng.choice(LENGTHS))
    elif choice == 5:  # units and types that change how regions are measured
        name, value = rng.choice(UNITS)
        e.set(name, value)
    elif choice == 6 and e is not root:  # move an element into a container elsewhere
        containers = [n for n in nodes if local(n.tag) in CONTAINERS and n is not e and n not in e.iter()]
        if containers and e in up:
            up[e].remove(e)
            rng.choice(containers).append(e)
    elif choice == 7 and e is not root:  # nest copies: deep groups of opacity and clips
        wrapper = e
        for _ in range(rng.randrange(1, 40)):
            g = ET.Element("{%s}g" % SVG_NS)
            g.set("opacity", rng.choice(["0", ".5", "1"]))
            if all_ids and rng.randrange(2):
                g.set(rng.choice(["clip-path", "mask"]), "url(#%s)" % rng.choice(all_ids))
            if rng.randrange(3) == 0:
                g.set("transform", rng.choice(TRANSFORMS))
            g.append(wrapper)
            wrapper = g
        if e in up:
            parent = up[e]
            index = list(parent).index(e)
            parent.remove(e)
            parent.insert(index, wrapper)
    else:  # a new container of a referenced kind around copies of shapes
        kind = rng.choice(["clipPath", "mask", "pattern", "marker", "filter"])
        c = ET.SubElement(root, "{%s}%s" % (SVG_NS, kind))
        c.set("id", "n%d" % rng.randrange(1000))
        if kind == "filter":
            fe = ET.SubElement(c, "{%s}%s" % (SVG_NS, rng.choice(["feImage", "feGaussianBlur", "feTile", "feOffset"])))
            if all_ids:
                fe.set("href", "#" + rng.choice(all_ids))
            fe.set("stdDeviation", rng.choice(LENGTHS))
        else:
            for shape in rng.sample(nodes, min(2, len(nodes))):
                if shape is not root and local(shape.tag) not in ("svg",):
                    c.append(copy.deepcopy(shape))
        rng.choice(nodes).set(rng.choice(REFERENCE_ATTRS), "url(#%s)" % c.get("id"))


def mutate_bytes(data, rng, rounds=None):
    try:
        root = ET.fromstring(data)
    except (ET.ParseError, RecursionError):
        if not data:
            return b"<svg/>"
        i = rng.randrange(len(data))
        return data[:i] + bytes([rng.randrange(256)]) + data[i + 1:]
    for _ in range(rounds or rng.randrange(1, 6)):
        try:
            mutate_tree(root, rng)
        except (ValueError, RecursionError):
            break
    ET.register_namespace("", SVG_NS)
    ET.register_namespace("xlink", "http://www.w3.org/1999/xlink")
    try:
        return ET.tostring(root)
    except RecursionError:  # files nested too deep for the serializer pass through whole
        return data


# AFL++ custom mutator interface.
_rng = random.Random()


def init(seed):
    _rng.seed(seed)


def fuzz(buf, add_buf, max_size):
    out = mutate_bytes(bytes(buf), _rng)
    return bytearray(out[:max_size])


def deinit():
    # AFL++ 4.04 refuses a module without it.
    pass


def main(argv):
    args = [a for a in argv if not a.startswith("--seed")]
    seed = next((int(a.split("=", 1)[1]) for a in argv if a.startswith("--seed=")), 1)
    if len(args) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    out, count, seeds = Path(args[0]), int(args[1]), [Path(p) for p in args[2:]]
    out.mkdir(parents=True, exist_ok=True)
    rng = random.Random(seed)
    sources = []
    for s in seeds:
        sources += [p for p in s.iterdir() if p.is_file()] if s.is_dir() else [s]
    texts = [p.read_bytes() for p in sources if p.stat().st_size < 65536]
    texts = [t for t in texts if t.lstrip().startswith(b"<")]
    for i in range(count):
        (out / ("%06d" % i)).write_bytes(mutate_bytes(rng.choice(texts), rng))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
