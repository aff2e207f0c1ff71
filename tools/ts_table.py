#!/usr/bin/env python3
"""Writes the core's translation table (src/text/translation_table.h) from Qt Linguist files.

Usage: ts_table.py OUTPUT.cpp korvane_en.ts [korvane_xx.ts ...]
The language is the part of the file name after "korvane_". Only finished translations go in:
an unfinished one would show an unchecked text on air.
"""
import os
import sys
import xml.etree.ElementTree as ET


def c_string(text):
    out = []
    for ch in text:
        if ch == "\\":
            out.append("\\\\")
        elif ch == '"':
            out.append('\\"')
        elif ch == "\n":
            out.append("\\n")
        elif ch == "\t":
            out.append("\\t")
        elif ch == "?":
            out.append("\\?")  # no trigraphs
        else:
            out.append(ch)
    return '"' + "".join(out) + '"'


def entries(path):
    language = os.path.basename(path)[len("korvane_"):-len(".ts")]
    root = ET.parse(path).getroot()
    for context in root.iter("context"):
        name = context.findtext("name") or ""
        for message in context.iter("message"):
            source = message.findtext("source")
            translation = message.find("translation")
            if source is None or translation is None:
                continue
            if translation.get("type") in ("unfinished", "vanished", "obsolete"):
                continue
            if not translation.text:
                continue
            yield language, name, source, translation.text


def main():
    output, sources = sys.argv[1], sys.argv[2:]
    rows = [e for path in sources for e in entries(path)]
    lines = ['#include "text/translation_table.h"', "", "namespace {", "",
             "const TranslationEntry kEntries[] = {"]
    for language, context, source, translation in rows:
        lines.append("    {%s, %s, %s, %s}," % tuple(map(c_string,
                                                       (language, context, source, translation))))
    if not rows:
        lines.append('    {"", "", "", ""},')
    lines += ["};", "", "}  // namespace", "",
              "std::span<const TranslationEntry> translation_entries() {",
              "    return std::span<const TranslationEntry>(kEntries, %d);" % len(rows),
              "}", ""]
    text = "\n".join(lines)
    try:
        with open(output, encoding="utf-8") as f:
            if f.read() == text:
                return
    except FileNotFoundError:
        pass
    with open(output, "w", encoding="utf-8") as f:
        f.write(text)


if __name__ == "__main__":
    main()
