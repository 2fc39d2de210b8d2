"""The version for pyproject.toml, from the one place it is written: the
C library's public header."""

import pathlib
import re

from setuptools import setup

header = pathlib.Path(__file__).parent / "resample/include/pointup/pointup.h"
parts = dict(re.findall(r"^#define POINTUP_VERSION_(MAJOR|MINOR|PATCH) (\d+)$",
                        header.read_text(), re.MULTILINE))
setup(version="%s.%s.%s" % (parts["MAJOR"], parts["MINOR"], parts["PATCH"]))
