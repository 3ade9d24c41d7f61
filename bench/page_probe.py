"""Runs scripts in the page of tunewright-probed (the window built with its
test probe): each script is a file in the probe folder (TUNEWRIGHT_TEST_PROBE_DIR),
its answer the JSON file the window writes beside it."""
import json
import os
import time


class Probe:
    def __init__(self, folder):
        self.folder, self.n = folder, 0

    def run(self, body, attempts=300):
        for _ in range(attempts):
            self.n += 1
            path = os.path.join(self.folder, "p%d" % self.n)
            with open(path + ".tmp", "w") as script:
                script.write("if (document.readyState === 'loading' || !window.tunewright) throw new Error('not yet');"
                             + body)
            os.rename(path + ".tmp", path + ".js")
            for _ in range(200):
                if os.path.exists(path + ".json"):
                    with open(path + ".json") as answer:
                        return json.load(answer)
                if os.path.exists(path + ".error"):
                    break
                time.sleep(0.02)
        raise RuntimeError("the page never answered")
