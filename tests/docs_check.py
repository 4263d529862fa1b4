#!/usr/bin/env python3
"""What tests/docs.sh checks beyond running the documents' commands.

docs_check.py compare EXPECTED ACTUAL
    Whether the output file ACTUAL is the sample EXPECTED: a JSON sample
    (one starting with "{") compared after parsing both, other samples line
    by line; "..." in a line or a JSON string stands for any text, and the
    entries of a listing (lines starting "  counted" or "  not counted",
    JSON "entries") come in the directory's order, so in any order.
    Prints the difference and exits 1 where they differ.
docs_check.py facts CHECK DOCUMENT...
    Whether every fendrako-check option the DOCUMENTs name exists (in
    CHECK --help), and every list of exit statuses in them names exactly
    those of --help: the plain list and the one of --format=nagios.
docs_check.py internals SOURCE_DIR DOCUMENT
    Whether DOCUMENT (the README, for those who use the programs) names no
    test of the suite and no function or type of the sources.
docs_check.py windows DOCUMENT...
    Whether every paragraph naming Program Files\\fendrako names the folder
    of 64-bit Windows too, and every Group Policy step that adds the logon
    script says where fendrako.exe goes.
"""
import json
import pathlib
import re
import shutil
import subprocess
import sys

LISTED = re.compile(r"^  (not )?counted ")


def line_matches(expected, actual):
    pattern = ".*".join(re.escape(part) for part in expected.split("..."))
    return re.fullmatch(pattern, actual) is not None


def same_json(expected, actual):
    if isinstance(expected, str) and isinstance(actual, str):
        return line_matches(expected, actual)
    if isinstance(expected, dict) and isinstance(actual, dict):
        return expected.keys() == actual.keys() and all(
            same_json(value, actual[key]) for key, value in expected.items())
    if isinstance(expected, list) and isinstance(actual, list):
        return len(expected) == len(actual) and all(map(same_json, expected, actual))
    return type(expected) is type(actual) and expected == actual


def in_listed_order(value):
    """The JSON value with every "entries" list sorted by name."""
    if isinstance(value, dict):
        return {key: sorted(map(in_listed_order, item), key=lambda entry: entry.get("name", ""))
                if key == "entries" else in_listed_order(item) for key, item in value.items()}
    if isinstance(value, list):
        return [in_listed_order(item) for item in value]
    return value


def in_name_order(lines):
    """The lines with each run of listed entries sorted."""
    result, run = [], []
    for line in lines + [None]:
        if line is not None and LISTED.match(line):
            run.append(line)
            continue
        result += sorted(run)
        run = []
        if line is not None:
            result.append(line)
    return result


def compare(expected_file, actual_file):
    expected = pathlib.Path(expected_file).read_text()
    actual = pathlib.Path(actual_file).read_text()
    if expected.lstrip().startswith("{"):
        try:
            same = same_json(in_listed_order(json.loads(expected)), in_listed_order(json.loads(actual)))
        except json.JSONDecodeError as error:
            print(f"not JSON: {error}")
            return 1
    else:
        expected_lines = in_name_order(expected.splitlines())
        actual_lines = in_name_order(actual.splitlines())
        same = len(expected_lines) == len(actual_lines) and all(
            map(line_matches, expected_lines, actual_lines))
    if not same:
        print(f"printed:\n{actual}instead of:\n{expected}")
    return 0 if same else 1


def sentence_from(text, start):
    """The text from start to the end of its sentence (a full stop outside
    brackets before a capital or a new paragraph)."""
    depth = 0
    for index in range(start, len(text)):
        char = text[index]
        depth += {"(": 1, ")": -1}.get(char, 0)
        if text.startswith("\n\n", index):
            return text[start:index]
        if depth <= 0 and char == "." and re.match(r"\s+[A-Z]|\s*$", text[index + 1:index + 3]):
            return text[start:index]
    return text[start:]


def statuses_in(list_text):
    """The statuses of a list such as "0 no box, 1 a box would show"."""
    return {int(number) for number in re.findall(r"(?:^|[:,;]\s*)(\d+)\s", list_text)}


def exit_lists(text):
    """Each list of exit statuses in text, as (kind, statuses): kind "plain"
    for "Exit status: ..." and "Exit code: ...", "nagios" for a list of
    the plugin's states (0 OK, ...)."""
    lists = []
    for match in re.finditer(r"Exit (?:status|code): ", text):
        lists.append(("plain", statuses_in(sentence_from(text, match.end()))))
    for match in re.finditer(r"(?i)(?:exit (?:status|code):? |the plugin's: )(?=0 OK)", text):
        lists.append(("nagios", statuses_in(sentence_from(text, match.end()))))
    return lists


def readable(path):
    """A document's text, the manual page's escapes and requests undone."""
    text = pathlib.Path(path).read_text()
    if path.endswith(".1.in"):
        text = text.replace("\\-", "-").replace("\\e", "\\")
        # The exit statuses of the manual page are a .TP list of their own.
        section = re.search(r"^\.SH EXIT STATUS\n(.*?)(?=^\.SH )", text, re.M | re.S)
        if section:
            plain = re.findall(r"^\.TP\n\.B (\d+)\n", section.group(1), re.M)
            text += "\n\nExit status: " + ", ".join(f"{status} a status" for status in plain) + ".\n"
        text = re.sub(r"^\.[A-Z]+ ?", "", text, flags=re.M)
    # Reflowed: lines of a paragraph joined, indentation dropped.
    return re.sub(r"(?<!\n)[ \t]*\n[ \t]*(?!\n)", " ", text)


def facts(check, documents):
    help_text = subprocess.run([check, "--help"], capture_output=True, text=True, check=True).stdout
    options = set(re.findall(r"^  (--[a-z][a-z-]*)", help_text, re.M))
    known = dict(exit_lists(readable_help(help_text)))
    failures = 0
    for document in documents:
        text = readable(document)
        named = options_in(check_parts(document, pathlib.Path(document).read_text()))
        for option in sorted(named - options):
            print(f"FAIL: {document} names {option}, which fendrako-check --help does not list")
            failures += 1
        lists = exit_lists(text)
        for kind, statuses in lists:
            if statuses != known[kind]:
                print(f"FAIL: {document} lists the exit statuses {sorted(statuses)}"
                      f"{' of --format=nagios' if kind == 'nagios' else ''}, --help {sorted(known[kind])}")
                failures += 1
        if not any(kind == "plain" for kind, _ in lists) and not document.endswith("DEVELOPING.md"):
            print(f"FAIL: {document} names no exit statuses (\"Exit status: ...\")")
            failures += 1
    return 1 if failures else 0


# Not a dotted name such as another program's --collector.textfile.directories.
OPTION = re.compile(r"(?<![\w-])(--[a-z][a-z-]*[a-z])(?![\w.-]*\.\w)")


def options_in(text):
    """The options text names for fendrako-check: all but those of a command
    line or `code` that starts with another program."""
    named = set()
    for span in re.findall(r"`([^`]*)`", text):
        if re.match(r"(\$ |sudo )?(fendrako-check(\.exe)?\b|--)", span):
            named |= set(OPTION.findall(span))
    for line in re.sub(r"`[^`]*`", "", text).splitlines():
        first = line.split()[0] if line.split() else ""
        if not re.fullmatch(r"fendrako-check(\.exe)?", first) and shutil.which(first):
            continue
        named |= set(OPTION.findall(line))
    return named


def readable_help(help_text):
    """--help's exit statuses, the plain list and the plugin's apart."""
    text = re.sub(r"\s*\n\s*", " ", help_text)
    text = text.replace("; with --format=nagios ", ". With --format=nagios exit status ")
    return text


def check_parts(document, text):
    """The parts of a document that speak of fendrako-check: all of its
    manual page; elsewhere its sections and every other sentence naming it."""
    if document.endswith("fendrako-check.1.in"):
        return text
    parts, in_section = [], False
    for paragraph in re.split(r"\n\s*\n", text):
        if re.match(r"#+ |\S.* [-=]{3,}$", paragraph.strip()):
            in_section = "fendrako-check" in paragraph
        if in_section:
            parts.append(paragraph)
        else:
            parts += [sentence for sentence in re.split(r"(?<=[.;])\s+(?=[A-Z`(])", paragraph)
                      if "fendrako-check" in sentence]
    return "\n\n".join(parts)


def internals(source_dir, document):
    root = pathlib.Path(source_dir)
    names = set()
    for cmake in root.rglob("CMakeLists.txt"):
        names |= {name for name in re.findall(r"add_test\(NAME ([A-Za-z0-9_]+)", cmake.read_text())
                  if "_" in name}
    for source in root.rglob("*.cc"):
        names |= set(re.findall(r"^TEST(?:_F|_P)?\((\w+),", source.read_text(), re.M))
    for header in root.glob("*/*.h"):
        if header.parts[-2] in ("build", "fuzz"):
            continue
        names |= set(re.findall(r"\b([A-Z][A-Za-z0-9]*[a-z][A-Za-z0-9]*)\(", header.read_text()))
        names |= set(re.findall(r"^(?:struct|enum class|enum|class) ([A-Z]\w+)", header.read_text(),
                                re.M))
    text = pathlib.Path(document).read_text()
    failures = 0
    for name in sorted(set(re.findall(r"`([A-Za-z_][A-Za-z0-9_]*)`", text)) & names):
        print(f"FAIL: {document} names `{name}`, a test or a part of the sources:"
              " that belongs in docs/DEVELOPING.md")
        failures += 1
    return 1 if failures else 0


def windows(documents):
    failures = 0
    for document in documents:
        for paragraph in re.split(r"\n\s*\n", pathlib.Path(document).read_text()):
            flat = re.sub(r"\s+", " ", paragraph)
            if re.search(r"Program Files\\+fendrako", flat) and "(x86)" not in flat:
                print(f"FAIL: {document}: names Program Files\\fendrako without the (x86) folder"
                      f" of 64-bit Windows: {flat[:70]}...")
                failures += 1
            for step in re.findall(r"Logon: [Aa]dd.*?(?=\s\d\.\s|$)", flat):
                if "fendrako.exe" not in step:
                    print(f"FAIL: {document}: the logon script step says nothing of fendrako.exe:"
                          f" {step[:70]}...")
                    failures += 1
    return 1 if failures else 0


if __name__ == "__main__":
    command, arguments = sys.argv[1], sys.argv[2:]
    if command == "compare":
        sys.exit(compare(*arguments))
    if command == "facts":
        sys.exit(facts(arguments[0], arguments[1:]))
    if command == "internals":
        sys.exit(internals(*arguments))
    if command == "windows":
        sys.exit(windows(arguments))
    sys.exit(f"no command {command}")
