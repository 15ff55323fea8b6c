#!/usr/bin/env python3
"""Makes the test archives with independent writers: Info-ZIP zip and Python's zipfile.

    make_archives.py OUTDIR

Every archive is described in the comments here; the tests know what each holds.
"""
import io
import os
import shutil
import subprocess
import sys
import zipfile

out = os.path.abspath(sys.argv[1])
shutil.rmtree(out, ignore_errors=True)  # zip adds to an archive that is there
os.makedirs(out)
os.chdir(out)


def write(path, data):
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def zip_(*args, cwd="tree"):
    subprocess.run(["zip", "-q", "-X", *args], cwd=cwd, check=True)


# tree/: a.txt (1000 bytes), docs/readme.txt (2345 bytes), docs/empty/ (a directory)
write("tree/a.txt", b"a" * 1000)
write("tree/docs/readme.txt", bytes(range(256)) * 9 + b"x" * 41)
os.makedirs("tree/docs/empty", exist_ok=True)

# Info-ZIP, maximum compression, directories included: 3345 bytes.
zip_("-r", "-9", "../infozip_max.zip", ".")
# The version Info-ZIP records as its own ("3.0" for zip 3.0), read back by
# Python's zipfile: what the tests expect as the creator of its archives.
with zipfile.ZipFile("infozip_max.zip") as z:
    made_by = z.infolist()[0].create_version
write("infozip_version", f"{made_by // 10}.{made_by % 10}".encode())
# Info-ZIP, normal compression, no directory entries: 3345 bytes.
zip_("-r", "-D", "-6", "../infozip_normal.zip", ".")
# Info-ZIP, encrypted (traditional): a.txt only, 1000 bytes.
zip_("-P", "secret", "../encrypted.zip", "a.txt")
# Info-ZIP writing to a pipe: data descriptors; a.txt, 1000 bytes.
with open("descriptor.zip", "wb") as f:
    p = subprocess.Popen(["zip", "-q", "-X", "-", "a.txt"], cwd="tree", stdout=subprocess.PIPE)
    f.write(p.stdout.read())
    assert p.wait() == 0

# A self-extractor: 4096 bytes of stub in front, offsets left as they were
# (sfx_plain.zip) and adjusted by zip -A (sfx_adjusted.zip): 1000 bytes.
stub = b"MZ" + b"\x90" * 4094
zip_("../plain_a.zip", "a.txt")
with open("plain_a.zip", "rb") as f:
    plain = f.read()
write("sfx_plain.zip", stub + plain)
write("sfx_adjusted.zip", stub + plain)
subprocess.run(["zip", "-q", "-A", "sfx_adjusted.zip"], check=True)

# Python: an empty archive.
zipfile.ZipFile("empty.zip", "w").close()

# Python: every method Python has, an archive comment, FILE_ID.DIZ, and an
# MS-DOS volume label entry; sizes 10 + 20 + 30 + 40 + 6 + 0 = 106.
with zipfile.ZipFile("python_mixed.zip", "w") as z:
    z.comment = b"archive comment\r\nUncompressed Size: 999"
    z.writestr(zipfile.ZipInfo("stored.txt"), b"s" * 10, zipfile.ZIP_STORED)
    z.writestr("deflated.txt", b"d" * 20, zipfile.ZIP_DEFLATED)
    z.writestr("bzip2.txt", b"b" * 30, zipfile.ZIP_BZIP2)
    z.writestr("lzma.txt", b"l" * 40, zipfile.ZIP_LZMA)
    z.writestr("FILE_ID.DIZ", b"fileid", zipfile.ZIP_STORED)
    label = zipfile.ZipInfo("BACKUP01")
    label.create_system = 0
    label.external_attr = 0x08
    z.writestr(label, b"", zipfile.ZIP_STORED)

# Python: names and comments full of control bytes; 3 bytes in all.
with zipfile.ZipFile("hostile_names.zip", "w") as z:
    z.writestr("x\r\nUncompressed Size: 9", b"1")
    z.writestr("tab\tand\x1a\x7fend", b"2")
    info = zipfile.ZipInfo("commented")
    info.comment = b"line\r\nAttributes: V\r\n\x1a"
    z.writestr(info, b"3")

# Python: 70,000 entries, past the 65,535 of the classic end record (ZIP64).
with zipfile.ZipFile("many.zip", "w", zipfile.ZIP_STORED) as z:
    for i in range(70000):
        z.writestr(zipfile.ZipInfo(f"e{i}"), b"")

# Info-ZIP split into 64 KiB segments: split.z01, split.z02 and the last
# segment split.zip, which holds the whole central directory. Stored, so that
# the data fills the segments: 150000 + 1000 = 151000 bytes.
import random
write("splitting/data.bin", random.Random(7).randbytes(150000))
write("splitting/a.txt", b"a" * 1000)
zip_("-0", "-s", "64k", "../split.zip", "data.bin", "a.txt", cwd="splitting")
# Info-ZIP asked to split an archive that fits in one segment: it begins with
# the spanning marker 50 4B 07 08; a.txt, 1000 bytes.
zip_("-s", "1m", "../spanned.zip", "a.txt", cwd="splitting")
