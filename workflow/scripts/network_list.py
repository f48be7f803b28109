#!/usr/bin/env python3
"""Writes a copy of a respred network list whose weight-file names are
absolute, so that the list works from whatever folder a job runs in.

respred opens the names of a list relative to its working folder. Each entry's
first word is resolved against BASE (by default the current folder) and the
rest of the line (the ensemble weight and anything after it) is kept as it
is. Comment lines ("#" first), lines of at most one character, names already
absolute and names starting with "$" (an environment reference that respred
expands where it runs) are copied unchanged.

Usage: network_list.py [--base DIR] LIST OUT
"""
import argparse
import os
import sys

# respred keeps a weight-file name in 255 characters.
MAX_NAME = 255


class ListError(Exception):
    pass


def entries(list_path):
    """Yields (line, name) for every line of the list; name is None for the
    lines respred skips."""
    try:
        with open(list_path, encoding="utf-8", errors="surrogateescape") as f:
            for line in f:
                words = line.split()
                if line.startswith("#") or len(line) <= 1 or not words:
                    yield line, None
                else:
                    yield line, words[0]
    except OSError as e:
        raise ListError(f"Cannot read the network list {list_path}: {e.strerror}") from e


def resolve(name, base):
    """The absolute name of one entry, or the entry itself when respred
    expands it or it is absolute already."""
    if name.startswith("$") or os.path.isabs(name):
        return name
    return os.path.normpath(os.path.join(os.path.abspath(base), name))


def weight_files(list_path, base):
    """The absolute names of the list's weight files (those without "$")."""
    return [resolve(n, base) for _, n in entries(list_path) if n is not None and "$" not in n]


def absolute_list(list_path, base):
    """The text of the list with absolute names; ListError when a name
    cannot serve respred (missing file, white space, too long)."""
    out = []
    for line, name in entries(list_path):
        if name is None:
            out.append(line)
            continue
        full = resolve(name, base)
        if any(c.isspace() for c in full):
            raise ListError(f"The weight file name {full} holds white space, which respred cannot read in a list")
        if len(full.encode("utf-8", "surrogateescape")) > MAX_NAME:
            raise ListError(f"The weight file name {full} is longer than {MAX_NAME} characters")
        if "$" not in full and not os.path.isfile(full):
            raise ListError(f"The weight file {full} named in {list_path} does not exist")
        rest = line.lstrip()[len(name):]
        out.append(full + rest)
    if out and not out[-1].endswith("\n"):
        out[-1] += "\n"
    return "".join(out)


def main(argv):
    p = argparse.ArgumentParser(description="Writes a network list with absolute weight-file names.")
    p.add_argument("--base", default=".", help="the folder the list's names are relative to (default: the current one)")
    p.add_argument("list")
    p.add_argument("out")
    a = p.parse_args(argv)
    try:
        text = absolute_list(a.list, a.base)
    except ListError as e:
        print(f"Error. {e}", file=sys.stderr)
        return 1
    tmp = a.out + ".part"
    with open(tmp, "w", encoding="utf-8", errors="surrogateescape") as f:
        f.write(text)
    os.replace(tmp, a.out)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
