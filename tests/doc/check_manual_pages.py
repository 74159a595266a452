#!/usr/bin/env python3
"""Checks the manual pages against the program's own help.

    check_manual_pages.py PROGRAM SOURCE_DIR PAGE_DIR

For `pelorin --help` and for every command it lists (but `help`), the page
SOURCE_DIR/pelorin.1.scd or SOURCE_DIR/pelorin-COMMAND.1.scd must exist and
its OPTIONS section must name exactly the options the help names (and -h,
--help, which every command takes). pelorin(1)
must describe every command and refer to each command's page; no page may
describe a command the program lacks. Every built page in PAGE_DIR must render
with man(1) without a warning.
"""
import os
import re
import subprocess
import sys

OPTION = re.compile(r"(?<![\w-])(--?[A-Za-z][\w-]*)")


def run(*args):
    result = subprocess.run(args, capture_output=True, text=True, timeout=60)
    if result.returncode != 0:
        raise SystemExit(f"{' '.join(args)} failed ({result.returncode}): {result.stderr}")
    return result.stdout


def help_options(text):
    """The options of a help text: on the lines indented by two spaces that
    start with a dash, every option up to the gap before the description."""
    options = set()
    for line in text.splitlines():
        if line.startswith("  -"):
            spec = re.split(r"\s{2,}", line.strip())[0]
            options.update(OPTION.findall(spec))
    return options


def help_commands(text):
    commands, inside = [], False
    for line in text.splitlines():
        if line == "Commands:":
            inside = True
        elif inside and (not line.startswith(" ") or not line.strip()):
            break
        elif inside:
            commands.append(line.split()[0])
    return commands


def section(source, title):
    """The lines of a scdoc page's section '# TITLE'."""
    lines, inside = [], False
    for line in source.splitlines():
        if line.startswith("# "):
            inside = line[2:].strip() == title
        elif inside:
            lines.append(line)
    return lines


def page_options(source):
    """Options defined in the OPTIONS section: the bold words of each entry
    line (a line that starts with '*-')."""
    options = set()
    for line in section(source, "OPTIONS"):
        if line.startswith("*-"):
            for bold in re.findall(r"\*([^*]+)\*", line):
                options.update(OPTION.findall(bold.replace("\\", "")))
    return options


def page_commands(source):
    """Commands defined in the COMMANDS section: the first bold word of each
    entry line."""
    commands = set()
    for line in section(source, "COMMANDS"):
        match = re.match(r"\*([a-z][\w-]*)\*", line)
        if match:
            commands.add(match.group(1))
    return commands


def main():
    program, source_dir, page_dir = sys.argv[1:4]
    failures = []

    def compare(what, page, program_options, documented):
        for option in sorted(program_options - documented):
            failures.append(f"{page}: {what} has {option}, the page does not")
        for option in sorted(documented - program_options):
            failures.append(f"{page}: the page has {option}, {what} does not")

    def read(name):
        path = os.path.join(source_dir, name)
        if not os.path.exists(path):
            return None
        with open(path, encoding="utf-8") as f:
            return f.read()

    top_help = run(program, "--help")
    commands = help_commands(top_help)
    if not commands:
        failures.append("pelorin --help lists no command")
    main_page = read("pelorin.1.scd")
    if main_page is None:
        raise SystemExit(f"missing {source_dir}/pelorin.1.scd")
    compare("pelorin --help", "pelorin.1.scd", help_options(top_help), page_options(main_page))
    for command in sorted(set(commands) - page_commands(main_page)):
        failures.append(f"pelorin.1.scd: no entry for the command '{command}' in COMMANDS")
    for command in sorted(page_commands(main_page) - set(commands)):
        failures.append(f"pelorin.1.scd: describes '{command}', which pelorin --help does not list")

    for command in commands:
        if command == "help":
            continue
        name = f"pelorin-{command}.1.scd"
        page = read(name)
        if page is None:
            failures.append(f"{name}: missing: the command '{command}' has no manual page")
            continue
        command_help = run(program, command, "--help")
        # Every command takes -h and --help (pelorin(1) says so), also when
        # its help does not list them.
        if run(program, command, "-h") != command_help:
            failures.append(f"pelorin {command} -h: not the same text as --help")
        compare(f"pelorin {command} --help", name, help_options(command_help) | {"-h", "--help"},
                page_options(page))
        if f"*pelorin-{command}*(1)" not in main_page:
            failures.append(f"pelorin.1.scd: does not refer to pelorin-{command}(1)")
    for name in sorted(os.listdir(source_dir)):
        match = re.fullmatch(r"pelorin-([\w-]+)\.1\.scd", name)
        if match and match.group(1) not in commands:
            failures.append(f"{name}: pelorin --help lists no command '{match.group(1)}'")

    # Every built page renders without a warning from man and groff.
    pages = sorted(p for p in os.listdir(page_dir) if re.fullmatch(r".+\.[1-9]", p))
    if not pages:
        failures.append(f"{page_dir}: no built page")
    for page in pages:
        result = subprocess.run(["man", "--warnings", "-E", "UTF-8", "-l", os.path.join(page_dir, page)],
                                capture_output=True, text=True, timeout=60,
                                env=dict(os.environ, MANWIDTH="80"))
        if result.returncode != 0 or result.stderr.strip():
            failures.append(f"{page}: man reports: {result.stderr.strip() or result.returncode}")
        elif "NAME" not in re.sub(r".\x08", "", result.stdout):
            failures.append(f"{page}: renders without a NAME section")

    for failure in failures:
        print(f"FAIL: {failure}")
    if failures:
        return 1
    print(f"{len(commands)} commands, {len(pages)} pages: options agree with --help")
    return 0


if __name__ == "__main__":
    sys.exit(main())
