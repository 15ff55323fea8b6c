#!/usr/bin/env python3
"""Makes the test archives with independent writers: Info-ZIP zip and Python's zipfile.

    make_archives.py OUTDIR

Every archive is described in the comments here; the tests know what each holds,
and keep the whole listing of most (listings/): every input is fixed, its
times, modes and order, so that each archive lists the same on every build.
"""
import calendar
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


def utc(*fields):
    return calendar.timegm((*fields, 0, 0, 0))


def fix(path, mode, when):
    """Fixes the mode and time zip records of a file or folder, whatever the umask and clock."""
    os.chmod(path, mode)
    os.utime(path, (when, when))


# zip records local time: UTC makes the recorded time the one fixed here.
ZIP_ENV = {**os.environ, "TZ": "UTC"}


def zip_(*args, cwd="tree"):
    subprocess.run(["zip", "-q", "-X", *args], cwd=cwd, check=True, env=ZIP_ENV)


# Each field of a time differs from the others, so that a swap shows.
PYTHON_TIME = (2019, 11, 23, 17, 45, 38)


def entry(name, **fields):
    """A Python entry of the fixed time (a plain name would take the clock's)."""
    info = zipfile.ZipInfo(name, date_time=PYTHON_TIME)
    for field, value in fields.items():
        setattr(info, field, value)
    return info


# tree/: a.txt (1000 bytes), docs/readme.txt (2345 bytes), docs/empty/ (a directory)
write("tree/a.txt", b"a" * 1000)
write("tree/docs/readme.txt", bytes(range(256)) * 9 + b"x" * 41)
os.makedirs("tree/docs/empty", exist_ok=True)
fix("tree/a.txt", 0o644, utc(2023, 10, 27, 14, 53, 42))
fix("tree/docs/readme.txt", 0o644, utc(2001, 2, 3, 4, 5, 6))
fix("tree/docs/empty", 0o755, utc(1999, 12, 31, 23, 59, 58))
fix("tree/docs", 0o755, utc(2010, 7, 8, 9, 10, 12))
# Named one by one: with -r zip takes the order the file system reads.
TREE = ["a.txt", "docs/", "docs/empty/", "docs/readme.txt"]

# Info-ZIP, maximum compression, directories included: 3345 bytes.
zip_("-9", "../infozip_max.zip", *TREE)
# The version Info-ZIP records as its own ("3.0" for zip 3.0), read back by
# Python's zipfile: what the tests expect as the creator of its archives.
with zipfile.ZipFile("infozip_max.zip") as z:
    made_by = z.infolist()[0].create_version
write("infozip_version", f"{made_by // 10}.{made_by % 10}".encode())
# Info-ZIP, normal compression, no directory entries: 3345 bytes.
zip_("-D", "-6", "../infozip_normal.zip", "a.txt", "docs/readme.txt")
# Info-ZIP, encrypted (traditional): a.txt only, 1000 bytes.
zip_("-P", "secret", "../encrypted.zip", "a.txt")
# Info-ZIP writing to a pipe: data descriptors; a.txt, 1000 bytes.
with open("descriptor.zip", "wb") as f:
    p = subprocess.Popen(
        ["zip", "-q", "-X", "-", "a.txt"], cwd="tree", stdout=subprocess.PIPE, env=ZIP_ENV
    )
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
subprocess.run(["zip", "-q", "-A", "sfx_adjusted.zip"], check=True, env=ZIP_ENV)

# Python: an empty archive.
zipfile.ZipFile("empty.zip", "w").close()

# Python: every method Python has, an archive comment, FILE_ID.DIZ, and an
# MS-DOS volume label entry; sizes 10 + 20 + 30 + 40 + 6 + 0 = 106.
with zipfile.ZipFile("python_mixed.zip", "w") as z:
    z.comment = b"archive comment\r\nUncompressed Size: 999"
    z.writestr(entry("stored.txt"), b"s" * 10, zipfile.ZIP_STORED)
    z.writestr(entry("deflated.txt"), b"d" * 20, zipfile.ZIP_DEFLATED)
    z.writestr(entry("bzip2.txt"), b"b" * 30, zipfile.ZIP_BZIP2)
    z.writestr(entry("lzma.txt"), b"l" * 40, zipfile.ZIP_LZMA)
    z.writestr(entry("FILE_ID.DIZ"), b"fileid", zipfile.ZIP_STORED)
    z.writestr(entry("BACKUP01", create_system=0, external_attr=0x08), b"", zipfile.ZIP_STORED)

# Python: names and comments full of control bytes; 3 bytes in all.
with zipfile.ZipFile("hostile_names.zip", "w") as z:
    z.writestr(entry("x\r\nUncompressed Size: 9"), b"1")
    z.writestr(entry("tab\tand\x1a\x7fend"), b"2")
    z.writestr(entry("commented", comment=b"line\r\nAttributes: V\r\n\x1a"), b"3")

# Python: 70,000 entries, past the 65,535 of the classic end record (ZIP64);
# ZipInfo's own time, 1980-01-01 00:00:00.
with zipfile.ZipFile("many.zip", "w", zipfile.ZIP_STORED) as z:
    for i in range(70000):
        z.writestr(zipfile.ZipInfo(f"e{i}"), b"")

# Info-ZIP split into 64 KiB segments: split.z01, split.z02 and the last
# segment split.zip, which holds the whole central directory. Stored, so that
# the data fills the segments: 150000 + 1000 = 151000 bytes.
import random
write("splitting/data.bin", random.Random(7).randbytes(150000))
write("splitting/a.txt", b"a" * 1000)
fix("splitting/data.bin", 0o644, utc(2037, 12, 31, 22, 58, 56))  # within 32-bit time_t
fix("splitting/a.txt", 0o644, utc(1980, 1, 1, 0, 0, 0))
zip_("-0", "-s", "64k", "../split.zip", "data.bin", "a.txt", cwd="splitting")
# Info-ZIP asked to split an archive that fits in one segment: it begins with
# the spanning marker 50 4B 07 08; a.txt, 1000 bytes.
zip_("-s", "1m", "../spanned.zip", "a.txt", cwd="splitting")
