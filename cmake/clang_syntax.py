#!/usr/bin/env python3
# Compiles the chosen folders' sources with clang++ -fsyntax-only and the
# flags the build gives them (read from its compile_commands.json), so that
# code only gcc builds still meets clang's warnings as errors.
# Usage: clang_syntax.py <compile_commands.json> <jobs> <folder>...
import json
import os
import shlex
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

# gcc's options that clang does not take.
GCC_ONLY = ("-Wshadow=local",)


def clang_command(entry):
    args = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    while args and os.path.basename(args[0]) in ("ccache", "sccache"):
        args = args[1:]
    out = ["clang++", "-fsyntax-only"]
    skip = False
    for a in args[1:]:
        if skip:
            skip = False
            continue
        if a == "-o":
            skip = True
            continue
        if a == "-c" or a in GCC_ONLY or a.startswith("-fsanitize") or a == "-fno-sanitize-recover=undefined":
            continue
        out.append(a)
    return out


def main():
    database, jobs, folders = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    prefixes = [os.path.join(root, f.rstrip("/")) + os.sep for f in folders]
    with open(database) as f:
        entries = json.load(f)
    chosen, seen = [], set()
    for e in entries:
        path = os.path.normpath(os.path.join(e["directory"], e["file"]))
        if path in seen or "_autogen" in path or not any(path.startswith(p) for p in prefixes):
            continue
        seen.add(path)
        chosen.append((path, e))
    if not chosen:
        print("clang syntax check: no sources of " + " ".join(folders) + " in " + database, file=sys.stderr)
        return 2

    def check(item):
        path, e = item
        r = subprocess.run(clang_command(e), cwd=e["directory"], capture_output=True, text=True)
        return path, r.returncode, r.stdout + r.stderr

    failed = 0
    with ThreadPoolExecutor(max_workers=max(1, jobs)) as pool:
        for path, rc, output in pool.map(check, chosen):
            if rc != 0:
                failed += 1
                sys.stderr.write(output)
    print(f"clang syntax check of {' '.join(folders)}: {len(chosen)} files, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
