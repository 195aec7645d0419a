#!/usr/bin/env python3
"""Writes a ZIP archive for the update tests: make_zip.py OUT ENTRIES_JSON.

ENTRIES_JSON is a list of {"name": ..., "data": text, "link": false}; a link entry is stored
as a Unix symbolic link to data."""

import json
import sys
import zipfile

with zipfile.ZipFile(sys.argv[1], "w") as archive:
    for entry in json.loads(sys.argv[2]):
        info = zipfile.ZipInfo(entry["name"])
        info.create_system = 3
        info.external_attr = ((0o120777 if entry.get("link") else 0o100755) << 16)
        archive.writestr(info, entry.get("data", ""))
