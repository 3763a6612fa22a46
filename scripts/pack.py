"""Writes a zip or tar.gz archive that depends only on its files' bytes:
entries sorted by name, every time stamp set to SOURCE_DATE_EPOCH, owner and
group 0, fixed permissions, no gzip time or name.

usage: pack.py ARCHIVE TOP_FOLDER FILE[=NAME_IN_ARCHIVE]..."""
import gzip
import io
import os
import sys
import tarfile
import time
import zipfile


def main(archive, top, *items):
    epoch = int(os.environ["SOURCE_DATE_EPOCH"])
    entries = []
    for item in items:
        path, _, name = item.partition("=")
        entries.append((f"{top}/{name or os.path.basename(path)}", path))
    entries.sort()
    if archive.endswith(".zip"):
        stamp = time.gmtime(max(epoch, 315532800))[:6]  # zip dates start in 1980
        with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as z:
            for name, path in entries:
                info = zipfile.ZipInfo(name, stamp)
                info.external_attr = 0o644 << 16
                info.create_system = 3
                info.compress_type = zipfile.ZIP_DEFLATED
                with open(path, "rb") as f:
                    z.writestr(info, f.read(), compresslevel=9)
    elif archive.endswith(".tar.gz"):
        raw = io.BytesIO()
        with tarfile.open(fileobj=raw, mode="w", format=tarfile.PAX_FORMAT) as t:
            for name, path in entries:
                info = tarfile.TarInfo(name)
                info.size = os.path.getsize(path)
                info.mtime = epoch
                info.mode = 0o644
                info.uid = info.gid = 0
                info.uname = info.gname = ""
                with open(path, "rb") as f:
                    t.addfile(info, f)
        with open(archive, "wb") as out:
            with gzip.GzipFile(filename="", mode="wb", fileobj=out, mtime=0, compresslevel=9) as g:
                g.write(raw.getvalue())
    else:
        sys.exit(f"pack.py: unknown archive type: {archive}")


if __name__ == "__main__":
    main(*sys.argv[1:])
