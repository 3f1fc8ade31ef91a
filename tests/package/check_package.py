#!/usr/bin/env python3
"""Builds the Debian package of a GTK build with its own CPack configuration, in a folder of its own, and checks
what apt would install from it: the files, the dependencies, the desktop entry, and no path of the build.

    check_package.py BUILD_DIR"""
import subprocess
import sys
import tempfile
from pathlib import Path

APP_ID = "com.corvanta.workspace"
ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256, 512)
FILES = [
    "./usr/bin/corvanta-desktop",
    "./usr/lib/corvanta-desktop/web-process/libcorvanta-request-guard.so",
    "./usr/lib/corvanta-desktop/gio-modules/libcorvanta-shared-trust.so",
    f"./usr/share/applications/{APP_ID}.desktop",
    *(f"./usr/share/icons/hicolor/{n}x{n}/apps/{APP_ID}.png" for n in ICON_SIZES),
]
# The packages of the libraries the program links, as dpkg-shlibdeps names them on Debian 12, and the
# engine's sandbox.
DEPENDS = [
    "libwebkit2gtk-4.1-0",
    "libgtk-3-0",
    "libdbusmenu-glib4",
    "libsodium23",
    "libcurl4",
    "libzip4",
    "bubblewrap",
    "xdg-dbus-proxy",
]


def run(*args, **kw):
    return subprocess.run(args, check=True, capture_output=True, **kw).stdout


def main(argv):
    build = Path(argv[1]).resolve()
    failures = []
    with tempfile.TemporaryDirectory(prefix="corvanta-package-") as tmp:
        run("cpack", "-G", "DEB", "--config", str(build / "CPackConfig.cmake"), "-B", tmp)
        debs = list(Path(tmp).glob("corvanta-desktop_*.deb"))
        if len(debs) != 1:
            print(f"expected one package in {tmp}, found {debs}", file=sys.stderr)
            return 1
        deb = debs[0]
        listed = {line.split()[-1] for line in run("dpkg-deb", "-c", str(deb)).decode().splitlines()}
        failures += [f"the package lacks {name}" for name in FILES if name not in listed]

        depends = [
            d.strip().split()[0] for d in run("dpkg-deb", "-f", str(deb), "Depends").decode().split(",")
        ]
        failures += [
            f"the package does not depend on {name}: {depends}" for name in DEPENDS if name not in depends
        ]

        tree = Path(tmp) / "tree"
        run("dpkg-deb", "-x", str(deb), str(tree))
        entry = tree / f"usr/share/applications/{APP_ID}.desktop"
        report = subprocess.run(["desktop-file-validate", str(entry)], capture_output=True, text=True)
        if report.returncode != 0 or report.stdout.strip():
            failures.append(f"desktop-file-validate: {report.stdout}{report.stderr}")
        text = entry.read_text()
        for line in ('Exec="/usr/bin/corvanta-desktop" %u', f"Icon={APP_ID}", f"StartupWMClass={APP_ID}"):
            if line not in text.splitlines():
                failures.append(f"the desktop entry lacks {line!r}:\n{text}")
        # Nothing of the build folder may be looked up by the installed program.
        for name in FILES[:3]:
            if str(build).encode() in (tree / name).read_bytes():
                failures.append(f"{name} names the build folder {build}")
    for failure in failures:
        print(failure, file=sys.stderr)
    print(f"{deb.name}: {len(listed)} entries, depends on {', '.join(depends)}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
