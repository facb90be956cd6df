#!/usr/bin/env python3
"""The folder-layer check finds each kind of drift in a small tree of three areas."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
import folder_layers  # noqa: E402

README = """# Source layout

## Layers

| area | folder | holds | links |
|---|---|---|---|
| base | `base/` | the ground floor | (outside libraries only) |
| model | `model/` | the model | base |
| model_io | `model/io/` | the model's files | base, model |
| top | `top/` | the application | base, model, model_io |

## Rooms
| room | holds |
|---|---|
| `top/x/` | not an area row |
"""

AREAS = {
    "base": "quoril_area(base base UNITY DEPS LIBS fmt::fmt)",
    "model": "quoril_area(model model DEPS base)",
    "model/io": "quoril_area(model_io model/io DEPS base model\n            LIBS ZLIB::ZLIB)",
    "top": "quoril_area(top top SUBDIRS ${ROOMS} DEPS base model model_io)",
}

SOURCES = {
    "base/base.h": "#pragma once\n",
    "model/model.h": '#pragma once\n#include "base/base.h"\n',
    "model/io/model_io.cpp": '#include "model/model.h"\n#include "base/base.h"\n#include "beside.h"\n',
    "top/x/top.cpp": '#include "model/io/model_io.h"\n',
    "model/io/model_io.h": "#pragma once\n",
}


def make_tree(root, readme=README, areas=AREAS, sources=SOURCES):
    for folder, call in areas.items():
        os.makedirs(os.path.join(root, "src", folder), exist_ok=True)
        with open(os.path.join(root, "src", folder, "area.cmake"), "w") as f:
            f.write("# an area\n" + call + "\n")
    for path, text in sources.items():
        full = os.path.join(root, "src", path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w") as f:
            f.write(text)
    with open(os.path.join(root, "src", "README.md"), "w") as f:
        f.write(readme)


class FolderLayers(unittest.TestCase):
    def problems(self, **changes):
        with tempfile.TemporaryDirectory() as root:
            make_tree(root, **changes)
            return folder_layers.check(root)[0]

    def test_a_tree_that_keeps_its_layers_passes(self):
        self.assertEqual(self.problems(), [])

    def test_each_kind_of_drift_is_named(self):
        up = dict(SOURCES)
        up["base/base.h"] = '#pragma once\n#include "model/model.h"\n'
        unlinked = dict(AREAS)
        unlinked["model/io"] = "quoril_area(model_io model/io DEPS base)"
        unlinked_readme = README.replace("| model_io | `model/io/` | the model's files | base, model |",
                                         "| model_io | `model/io/` | the model's files | base |")
        split = README.replace("| model_io | `model/io/` | the model's files | base, model |\n", "").replace(
            "| top | `top/` | the application | base, model, model_io |",
            "| top | `top/` | the application | base, model |\n| model_io | `model/io/` | the model's files | base, model |")
        split_areas = dict(AREAS)
        split_areas["top"] = "quoril_area(top top DEPS base model)"
        split_sources = dict(SOURCES)
        split_sources["top/x/top.cpp"] = '#include "model/model.h"\n'
        moved = README.replace("`model/io/`", "`io/`")
        undeclared = README.replace("| top | `top/` | the application | base, model, model_io |\n", "")
        ghost = README.replace("| top |", "| gone | `gone/` | nothing | base |\n| top |")
        links_up = dict(AREAS)
        links_up["model"] = "quoril_area(model model DEPS base model_io)"
        links_up_readme = README.replace("| model | `model/` | the model | base |",
                                         "| model | `model/` | the model | base, model_io |")
        # Includes written indented inside a conditional, before or after the '#'.
        indented_up = dict(SOURCES)
        indented_up["base/base.h"] = '#pragma once\n#if X\n#  include "model/model.h"\n#endif\n'
        leading_up = dict(SOURCES)
        leading_up["base/base.h"] = '#pragma once\n#if X\n  #include "model/model.h"\n#endif\n'
        stale_links = README.replace("| top | `top/` | the application | base, model, model_io |",
                                     "| top | `top/` | the application | base |")
        cases = [
            ("an include up the table", dict(sources=up),
             "src/base/base.h:2: includes model/model.h: 'base' names 'model', which stands above it"),
            ("an include up the table indented after its '#'", dict(sources=indented_up),
             "src/base/base.h:3: includes model/model.h: 'base' names 'model', which stands above it"),
            ("an include up the table indented before its '#'", dict(sources=leading_up),
             "src/base/base.h:3: includes model/model.h: 'base' names 'model', which stands above it"),
            ("an include of an area not linked", dict(areas=unlinked, readme=unlinked_readme),
             "src/model/io/model_io.cpp:1: includes model/model.h: 'model_io' names 'model' without linking it"),
            ("a folder split in two bands", dict(readme=split, areas=split_areas, sources=split_sources),
             "'model_io' in src/model/ stands apart from the rest of src/model/"),
            ("a row with another folder", dict(readme=moved),
             "area 'model_io' lies in src/model/io/, the table says src/io/"),
            ("an area with no row", dict(readme=undeclared),
             "area 'top' (src/top/) has no row in src/README.md"),
            ("a row with no area", dict(readme=ghost), "row 'gone' names no declared area"),
            ("a link up the table", dict(areas=links_up, readme=links_up_readme),
             "'model' links 'model_io', which stands on a row above it"),
            ("a links column that drifted", dict(readme=stale_links),
             "the links of 'top' read 'base', its area links 'base, model, model_io'"),
        ]
        for name, change, expected in cases:
            with self.subTest(name):
                found = self.problems(**change)
                self.assertTrue(any(expected in p for p in found), f"{expected!r} not in {found}")

    def test_an_include_up_between_rooms_is_named(self):
        # The application's rooms are areas of their own inside top/, each linking the one
        # below it; a lower room including a higher one breaks the layers as any area would.
        readme = README.replace(
            "| top | `top/` | the application | base, model, model_io |\n",
            "| top | `top/` | the application | base, model, model_io |\n"
            "| top_low | `top/low/` | a lower room | top |\n"
            "| top_high | `top/high/` | a higher room | top_low |\n")
        areas = dict(AREAS)
        areas["top/low"] = "quoril_area(top_low top/low DEPS top)"
        areas["top/high"] = "quoril_area(top_high top/high DEPS top_low)"
        sources = dict(SOURCES)
        sources["top/low/low.h"] = "#pragma once\n"
        sources["top/high/high.cpp"] = '#include "top/low/low.h"\n#include "model/model.h"\n'
        self.assertEqual(self.problems(readme=readme, areas=areas, sources=sources), [])
        sources["top/low/low.cpp"] = '#include "top/high/high.h"\n'
        sources["top/high/high.h"] = "#pragma once\n"
        found = self.problems(readme=readme, areas=areas, sources=sources)
        self.assertIn("src/top/low/low.cpp:1: includes top/high/high.h: 'top_low' names 'top_high', "
                      "which stands above it", found)


if __name__ == "__main__":
    unittest.main()
