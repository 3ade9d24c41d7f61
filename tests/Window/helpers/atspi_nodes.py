#!/usr/bin/python3
"""Prints, as one JSON list, every node that the application with process id
PID exposes through AT-SPI: its role, name and states. Waits up to SECONDS for
a node named NAME (the page's content has arrived)."""
import json
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def nodes(node, depth=0, found=None):
    found = [] if found is None else found
    if node is None or depth > 60:
        return found
    try:
        states = node.get_state_set()
        found.append({"role": node.get_role_name(), "name": node.get_name() or "",
                      "states": sorted(Atspi.StateType(s).value_nick for s in range(Atspi.StateType.LAST_DEFINED)
                                       if states.contains(Atspi.StateType(s)))})
        for i in range(node.get_child_count()):
            nodes(node.get_child_at_index(i), depth + 1, found)
    except Exception:  # nodes can vanish while they are read
        pass
    return found


def main():
    pid, seconds, wanted = int(sys.argv[1]), float(sys.argv[2]), sys.argv[3]
    deadline = time.time() + seconds
    found = []
    while time.time() < deadline:
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            try:
                if app is not None and app.get_process_id() == pid:
                    found = nodes(app)
            except Exception:
                pass
        if any(n["name"] == wanted for n in found):
            break
        time.sleep(0.2)
    print(json.dumps(found))


main()
