#!/usr/bin/env python3
"""Runs end-to-end tests of the real program by id (module.Class.test), or lists the ids.

    run_e2e.py --list
    QUELT_BINARY=build/quelt run_e2e.py test_send.SendFormats.test_basic
"""

import os
import sys
import unittest

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
MODULES = ["test_send", "test_receive", "test_faults", "test_names", "test_hard_stops", "test_scale",
           "test_drivers", "test_scale_bounds", "test_scale_network", "test_headless", "test_stops",
           "test_virtual", "test_run_texts", "test_run_echo", "test_network", "test_docs", "test_completion",
           "test_scale_window", "test_capture", "test_send_script", "test_readme",
           "test_screenshots", "test_send_counts", "test_modbus", "test_fleet", "test_read"]


def ids(suite):
    for item in suite:
        if isinstance(item, unittest.TestSuite):
            yield from ids(item)
        else:
            yield item.id()


def main(argv):
    loader = unittest.TestLoader()
    if argv[1:] == ["--list"]:
        for test_id in ids(loader.loadTestsFromNames(MODULES)):
            print(test_id)
        return 0
    suite = loader.loadTestsFromNames(argv[1:] or MODULES)
    result = unittest.TextTestRunner(verbosity=2, stream=sys.stdout).run(suite)
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
