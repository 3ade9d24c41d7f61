#!/usr/bin/env python3
"""Types partial tunewright command lines with TAB into interactive bash and
zsh on a pseudo-terminal and checks the words each line ran with.

`tunewright` in the shells is a function that prints its arguments one per
line in brackets, except for `config keys` asked by a completion (not on the
terminal), which it hands to the real program: the names come from this build.

Usage: completion_test.py COMPLETIONS_DIR TUNEWRIGHT
"""
import os
import pty
import re
import select
import shutil
import sys
import tempfile
import time

completions, program = (os.path.abspath(argument) for argument in sys.argv[1:3])

# (what is typed, "\t" where TAB is pressed; the words tunewright then gets)
CASES = [
    ("analyze Music/De\t", ["analyze", "Music/Deep House Mix.mp3"]),
    ("analyze Mu\tDe\t", ["analyze", "Music/Deep House Mix.mp3"]),
    ("analyze --json Music/\t", ["analyze", "--json", "Music/Deep House Mix.mp3"]),
    ("config k\t", ["config", "keys"]),
    ("config set recommendationC\t4", ["config", "set", "recommendationCount", "4"]),
    ("setlist --format c\t", ["setlist", "--format", "csv"]),
    ("now-pl\t--json", ["now-playing", "--json"]),
    ("identify Music/De\t", ["identify", "Music/Deep House Mix.mp3"]),
    ("fingerprint Mu\t", ["fingerprint", "Music/"]),
]

PROMPT = "READY> "
# Set in two quoted halves, so the echo of the assignment is no prompt.
SET_PROMPT = "PS1='READ''Y> '"
STUB = ('tunewright() { if [ "$1 $2" = "config keys" ] && [ ! -t 1 ]; then "%s" config keys; '
        'else printf "ARG[%%s]\\n" "$@"; fi; }' % program)


def shell_setup(shell, root):
    if shell == "bash":
        return ["bash", "--norc", "--noprofile", "-i"], [
            SET_PROMPT,
            "bind 'set bell-style none'",
            "source '%s/tunewright.bash'" % completions,
            STUB,
        ]
    return ["zsh", "-f", "-i"], [
        SET_PROMPT,
        "fpath=('%s' $fpath)" % completions,
        "autoload -Uz compinit && compinit -u -d '%s/zcompdump'" % root,
        STUB,
    ]


class Terminal:
    def __init__(self, argv, cwd, env):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.chdir(cwd)
            os.execvpe(argv[0], argv, env)
        self.seen = ""

    def read_until(self, marker, count, limit=20.0):
        """Reads until `marker` has been seen `count` times in all."""
        end = time.monotonic() + limit
        while self.seen.count(marker) < count:
            left = end - time.monotonic()
            if left <= 0:
                raise TimeoutError("no %r (#%d) in:\n%s" % (marker, count, self.seen))
            ready, _, _ = select.select([self.fd], [], [], left)
            if ready:
                try:
                    data = os.read(self.fd, 4096)
                except OSError:
                    data = b""
                if not data:
                    raise EOFError("the shell ended:\n" + self.seen)
                self.seen += data.decode("utf-8", "replace")

    def send(self, text):
        os.write(self.fd, text.encode())

    def close(self):
        try:
            os.write(self.fd, b"exit\n")
        except OSError:
            pass
        os.waitpid(self.pid, 0)
        os.close(self.fd)


def words_of(output):
    """The words the stub printed (a terminal's control sequences may stand before them)."""
    return re.findall(r"ARG\[([^\]\r\n]*)\]", output)


def run(shell):
    root = tempfile.mkdtemp(prefix="tunewright-completion-")
    failures = []
    try:
        os.makedirs(os.path.join(root, "Music"))
        open(os.path.join(root, "Music", "Deep House Mix.mp3"), "w").close()
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": root, "TERM": "vt100",
               "XDG_CONFIG_HOME": os.path.join(root, "config"), "LANG": "C.UTF-8"}
        argv, setup = shell_setup(shell, root)
        terminal = Terminal(argv, root, env)
        prompts = 0
        try:
            for line in setup:
                terminal.send(line + "\n")
                prompts += 1
                terminal.read_until(PROMPT, prompts)
            for index, (typed, expected) in enumerate(CASES):
                marker = "--- case %d ---" % index
                terminal.send("echo '%s'\n" % marker)
                prompts += 1
                terminal.read_until(PROMPT, prompts)
                start = len(terminal.seen)
                # The line editor takes typed-ahead keys in order, each TAB's completion first.
                terminal.send("tunewright " + typed + "\n")
                prompts += 1
                terminal.read_until(PROMPT, prompts)
                got = words_of(terminal.seen[start:])
                # zsh takes back a completed folder's slash when the line ends there
                if [w.rstrip("/") for w in got] != [w.rstrip("/") for w in expected]:
                    failures.append("%s: typed %r, ran with %r, wanted %r" % (shell, typed, got, expected))
        finally:
            terminal.close()
    finally:
        shutil.rmtree(root, ignore_errors=True)
    return failures


def main():
    failures = []
    for shell in ("bash", "zsh"):
        if shutil.which(shell) is None:
            failures.append("%s is not installed (scripts/setup-tests.sh installs it)" % shell)
            continue
        failures += run(shell)
    for failure in failures:
        print(failure)
    print("%d passed, %d failed" % (2 * len(CASES) - len(failures), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
