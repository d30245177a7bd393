"""What a screen reader learns of Moravel, through AT-SPI.

    atspi.py find WINDOW ROLE NAME    exit 0 when WINDOW (a top-level window's
                                      name) holds a ROLE named NAME ('*' in
                                      NAME: any text around it)
    atspi.py press WINDOW NAME        presses the push button NAME of WINDOW
                                      as a screen reader does (its action)
    atspi.py value WINDOW ROLE        prints the current value of the first
                                      ROLE in WINDOW (a progress bar)
    atspi.py dump [WINDOW]            prints the tree, for failure messages
"""
import fnmatch
import sys

import pyatspi


def app():
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        a = desktop.getChildAtIndex(i)
        if a is not None and a.name == "Moravel":
            return a
    return None


def windows(name):
    a = app()
    if a is None:
        return []
    return [w for w in (a.getChildAtIndex(i) for i in range(a.childCount)) if w is not None and w.name == name]


def walk(node, depth=0):
    yield node, depth
    if depth > 12:
        return
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            yield from walk(child, depth + 1)


def matches(node, role, name):
    try:
        return node.getRoleName() == role and fnmatch.fnmatchcase(node.name or "", name)
    except Exception:
        return False


def main(argv):
    if not argv:
        print(__doc__)
        return 2
    command = argv[0]
    if command == "find" and len(argv) == 4:
        return 0 if any(matches(n, argv[2], argv[3]) for w in windows(argv[1]) for n, _ in walk(w)) else 1
    if command == "press" and len(argv) == 3:
        for w in windows(argv[1]):
            for n, _ in walk(w):
                if matches(n, "push button", argv[2]):
                    n.queryAction().doAction(0)
                    return 0
        return 1
    if command == "value" and len(argv) == 3:
        for w in windows(argv[1]):
            for n, _ in walk(w):
                if matches(n, argv[2], "*"):
                    print(int(n.queryValue().currentValue))
                    return 0
        return 1
    if command == "dump":
        a = app()
        if a is None:
            print("no application named Moravel on the accessibility bus")
            return 1
        for w in (a.getChildAtIndex(i) for i in range(a.childCount)):
            if w is None or (len(argv) > 1 and w.name != argv[1]):
                continue
            for n, depth in walk(w):
                if n.getRoleName() != "table cell":
                    print("  " * depth + "[%s] %r" % (n.getRoleName(), n.name))
        return 0
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
