#!/usr/bin/env python3
"""End-to-end tests of corvanta-desktop on the GTK backend. One case per process:
    e2e_test.py --program PATH --cert PATH --update-key PATH --case NAME   (or --list)
Each case gets its own display, bus, desktop stand-ins, demo workspace and home folder. The cases live in
cases/, one module per feature; what they share is in helpers.py and the session in harness.py."""
import argparse
import os
import sys
import traceback

import cases
import helpers
from harness import Session, enter_namespace, in_namespace, namespaces_work, set_up_namespace


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program")
    parser.add_argument("--cert")
    parser.add_argument("--case")
    parser.add_argument("--list", action="store_true")
    parser.add_argument("--keep", action="store_true", help="keep the session's folder")
    parser.add_argument("--update-key", help="the demo build's minisign secret key (the update cases)")
    args = parser.parse_args()
    registry = cases.load_all()
    if args.list:
        print("\n".join(registry))
        return 0
    helpers.UPDATE_KEY = args.update_key
    if namespaces_work() and not in_namespace():
        return enter_namespace(sys.argv)
    if in_namespace():
        set_up_namespace()
    fn, plan = registry[args.case]
    session = Session(os.path.abspath(args.program), args.cert, plan, keep=args.keep)
    failed = True
    try:
        session.start()
        fn(session)
        failed = False
    except Exception:
        traceback.print_exc()
    finally:
        session.close(failed=failed)
    print(f"{0 if failed else 1} passed, {1 if failed else 0} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
