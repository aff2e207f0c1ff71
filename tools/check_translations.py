#!/usr/bin/env python3
"""Checks that every operator text in src/ has a translation in each translations/*.ts.

Usage: check_translations.py SOURCE_DIR LUPDATE LRELEASE

Two ways a text can be missing, both listed:
- a Chinese string literal that is not marked for translation at all (not inside tr(),
  QCoreApplication::translate(), korvane_text() or a ..._NOOP mark), so lupdate never sees it;
  a line whose comment (or the comment on the line above) says "not a text:" holds data (a settings value, a device's name) and is
  left out;
- a marked text without a finished translation, as lupdate reads the sources now (not as the
  .ts file in the tree holds them) and lrelease counts it.
Exit code 0 when there is none.
"""
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

HAN = re.compile(r"[\u3400-\u9fff]")
EXEMPT = "not a text:"


def literals(text):
    """(line number, literal's text, line) of each string literal, comments left out; literals
    written next to each other are one, as the compiler (and lupdate) joins them."""
    pending = None
    for line, value, whole, start, end in single_literals(text):
        if pending and text[pending[4]:start].strip() == "":
            pending = (pending[0], pending[1] + value, pending[2] + whole, pending[3], end)
            continue
        if pending:
            yield pending[:3]
        pending = (line, value, whole, start, end)
    if pending:
        yield pending[:3]


def single_literals(text):
    i, n, line = 0, len(text), 1
    lines = text.split("\n")
    while i < n:
        ch = text[i]
        if ch == "\n":
            line += 1
            i += 1
        elif text.startswith("//", i):
            j = text.find("\n", i)
            i = n if j < 0 else j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            line += text.count("\n", i, j)
            i = j
        elif ch == "'":
            j = i + 1
            while j < n and text[j] != "'":
                j += 2 if text[j] == "\\" else 1
            i = j + 1
        elif ch == "R" and text.startswith('R"', i) and not (i and (text[i - 1].isalnum() or text[i - 1] == "_")) \
                or (text.startswith('u8R"', i)):
            start = text.index('"', i) + 1
            paren = text.index("(", start)
            delimiter = ")" + text[start:paren] + '"'
            end = text.index(delimiter, paren)
            yield line, text[paren + 1:end], "\n".join(lines[max(0, line - 2):line]), i, end + len(delimiter)
            line += text.count("\n", i, end)
            i = end + len(delimiter)
        elif ch == '"':
            j, chars = i + 1, []
            while j < n and text[j] != '"':
                if text[j] == "\\":
                    chars.append(text[j:j + 2])
                    j += 2
                else:
                    chars.append(text[j])
                    j += 1
            raw = "".join(chars)
            value = raw.replace('\\"', '"').replace("\\n", "\n").replace("\\\\", "\\")
            yield line, value, "\n".join(lines[max(0, line - 2):line]), i, j + 1
            i = j + 1
        else:
            i += 1


def ts_messages(path):
    """(context, source, finished) of each message lupdate wrote."""
    for context in ET.parse(path).getroot().iter("context"):
        name = context.findtext("name") or ""
        for message in context.iter("message"):
            translation = message.find("translation")
            finished = translation is not None and translation.get("type") is None \
                and bool(translation.text)
            yield name, message.findtext("source") or "", finished


def main():
    source_dir, lupdate, lrelease = sys.argv[1:4]
    root = os.path.dirname(os.path.abspath(source_dir.rstrip("/")))
    problems = []
    with tempfile.TemporaryDirectory() as work:
        copies = []
        for ts in sorted(glob.glob(os.path.join(root, "translations", "korvane_*.ts"))):
            copy = os.path.join(work, os.path.basename(ts))
            shutil.copy(ts, copy)
            copies.append(copy)
        if not copies:
            print("no translations/korvane_*.ts")
            return 1
        env = dict(os.environ, LUPDATE=lupdate)
        subprocess.run([os.path.join(root, "scripts", "update-translations")] + copies,
                       check=True, env=env, cwd=root)
        marked = set()
        for copy in copies:
            for context, source, finished in ts_messages(copy):
                marked.add(source)
                if not finished:
                    problems.append("%s: not translated: [%s] %s"
                                    % (os.path.basename(copy), context, source))
            done = subprocess.run([lrelease, copy, "-qm", os.path.join(work, "out.qm")],
                                  capture_output=True, text=True, check=True)
            counts = re.search(r"(\d+) unfinished", done.stdout)
            untranslated = re.search(r"Ignored (\d+) untranslated", done.stdout)
            print("%s: %s" % (os.path.basename(copy), " ".join(done.stdout.split())))
            if (counts and int(counts.group(1))) or (untranslated and int(untranslated.group(1))):
                problems.append("%s: lrelease reports texts unfinished" % os.path.basename(copy))
    for path in sorted(glob.glob(os.path.join(source_dir, "**", "*.[ch]*"), recursive=True)):
        if not path.endswith((".cpp", ".h")):
            continue
        with open(path, encoding="utf-8") as f:
            text = f.read()
        for line, value, whole in literals(text):
            if not HAN.search(value) or EXEMPT in whole:
                continue
            if value not in marked:
                problems.append("%s:%d: not marked for translation: %s"
                                % (os.path.relpath(path, root), line, value.split("\n")[0]))
    for problem in problems:
        print(problem)
    print("%d untranslated" % len(problems))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
