#!/usr/bin/env python3
"""Collects the corpus of real .docx, .odt and .rtf files from unpacked source
packages (Debian bookworm source tarballs) into files/ and writes MANIFEST.tsv:
file, source package, path inside the package, licence.

Usage: collect_corpus.py UNPACKED_SOURCES_DIR CORPUS_DIR

Only test documents of office-file libraries and document converters are taken,
small ones first; the same bytes are taken once."""
import hashlib
import os
import re
import sys

# (folder in the unpacked sources, package name, licence, folders to take from,
#  per-extension limit or None for all, largest file size)
SOURCES = [
    ("pandoc-2.17.1.1", "pandoc 2.17.1.1 (Debian source package pandoc)", "GPL-2+", ["test"], None, 100_000),
    ("apache-poi-4.0.1", "Apache POI 4.0.1 (Debian source package libapache-poi-java)", "Apache-2.0",
     ["test-data"], None, 100_000),
    ("unrtf-0.21.10", "GNU UnRTF 0.21.10 (Debian source package unrtf)", "GPL-3+", ["tests"], None, 100_000),
    ("AbiWord-release-3.0.5", "AbiWord 3.0.5 (Debian source package abiword)", "GPL-2+", ["test"], None, 100_000),
    ("odfpy-release-1.4.2", "odfpy 1.4.2 (Debian source package python-odf)", "Apache-2.0 OR GPL-2+",
     ["tests"], None, 100_000),
    ("libreoffice-7.4.7.2", "LibreOffice 7.4.7 (Debian source package libreoffice)", "MPL-2.0",
     ["sw/qa/extras/rtfimport", "sw/qa/extras/rtfexport", "sw/qa/extras/ooxmlexport", "sw/qa/extras/odfexport",
      "sw/qa/extras/odfimport", "sw/qa/extras/ooxmlimport"],
     {".rtf": 45, ".docx": 25, ".odt": 25}, 16_000),
]
EXTENSIONS = (".docx", ".odt", ".rtf")


def main():
    sources, corpus = sys.argv[1], sys.argv[2]
    files = os.path.join(corpus, "files")
    os.makedirs(files, exist_ok=True)
    seen = set()
    rows = []
    for folder, package, licence, subdirs, limits, largest in SOURCES:
        found = []
        for sub in subdirs:
            for root, _, names in os.walk(os.path.join(sources, folder, sub)):
                for name in names:
                    path = os.path.join(root, name)
                    if name.lower().endswith(EXTENSIONS) and os.path.getsize(path) <= largest:
                        found.append(path)
        found.sort(key=lambda p: (os.path.getsize(p), p))
        taken = {}
        for path in found:
            ext = os.path.splitext(path)[1].lower()
            if limits is not None and taken.get(ext, 0) >= limits.get(ext, 0):
                continue
            data = open(path, "rb").read()
            digest = hashlib.sha256(data).hexdigest()
            if digest in seen:
                continue
            seen.add(digest)
            taken[ext] = taken.get(ext, 0) + 1
            inner = os.path.relpath(path, os.path.join(sources, folder))
            short = folder.split("-")[0].lower()
            stem = re.sub(r"[^A-Za-z0-9._-]+", "_", os.path.splitext(inner)[0].replace("/", "_"))
            target = f"{short}_{stem}{ext}"
            with open(os.path.join(files, target), "wb") as out:
                out.write(data)
            rows.append((target, package, inner, licence))
    rows.sort()
    with open(os.path.join(corpus, "MANIFEST.tsv"), "w", encoding="utf-8") as manifest:
        manifest.write("file\tsource package\tpath in the package\tlicence\n")
        for row in rows:
            manifest.write("\t".join(row) + "\n")
    print(len(rows), "files")


if __name__ == "__main__":
    main()
