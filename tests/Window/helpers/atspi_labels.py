#!/usr/bin/python3
"""Prints, as one JSON list, the texts of the labels that the application with
process id PID exposes through AT-SPI; waits up to SECONDS for at least one."""
import json
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def labels(node, depth=0, found=None):
    found = [] if found is None else found
    if node is None or depth > 40:
        return found
    try:
        if node.get_role_name() == "label" and node.get_name():
            found.append(node.get_name())
        for i in range(node.get_child_count()):
            labels(node.get_child_at_index(i), depth + 1, found)
    except Exception:  # nodes can vanish while they are read
        pass
    return found


def main():
    pid, seconds = int(sys.argv[1]), float(sys.argv[2])
    deadline = time.time() + seconds
    texts = []
    while time.time() < deadline and not texts:
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            try:
                if app is not None and app.get_process_id() == pid:
                    texts = labels(app)
            except Exception:
                pass
        if not texts:
            time.sleep(0.2)
    print(json.dumps(texts))


main()
