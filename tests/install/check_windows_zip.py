"""Makes the Windows zip of the cross-build with CPack and checks what the
editor's users unpack: the module as built, the script, the install text
and the licence, in one folder, and nothing else.

    check_windows_zip.py BUILD_DIR SCRATCH_DIR VERSION MODULE SOURCE_DIR
"""

import glob
import os
import shutil
import subprocess
import sys
import zipfile

build, scratch, version, module, source = sys.argv[1:]
shutil.rmtree(scratch, ignore_errors=True)
os.makedirs(scratch)
subprocess.run(["cpack", "-G", "ZIP", "--config", os.path.join(build, "CPackConfig.cmake"),
                "-B", scratch], check=True, stdout=subprocess.DEVNULL)
zips = glob.glob(os.path.join(scratch, "*.zip"))
folder = "Velbrook-%s-win64" % version
assert [os.path.basename(z) for z in zips] == [folder + ".zip"], zips


def read(path):
    with open(path, "rb") as file:
        return file.read()


expected = {
    "Velbrook64.8bf": read(module),
    "velbrook-resize.jsx": read(os.path.join(source, "scripts", "velbrook-resize.jsx")),
    # With Windows line ends, whichever the checkout has.
    "INSTALL.txt": read(os.path.join(source, "packaging", "windows", "INSTALL.txt"))
    .replace(b"\r\n", b"\n").replace(b"\n", b"\r\n"),
    "LICENSE.txt": read(os.path.join(source, "LICENSE")),
}
with zipfile.ZipFile(zips[0]) as archive:
    names = sorted(n for n in archive.namelist() if not n.endswith("/"))
    assert names == sorted(folder + "/" + n for n in expected), names
    for name, data in expected.items():
        assert archive.read(folder + "/" + name) == data, name
print(os.path.basename(zips[0]) + ": " + ", ".join(sorted(expected)))
