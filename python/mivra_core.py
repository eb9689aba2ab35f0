"""Loader for the core module.

The core module lives in the same shared library as ``mivra_content._lib``.
Loading that very file under the name ``mivra_core`` gives the core module
without a second copy of the library, so both modules share their types.
``mivra_content/__init__.py`` is not run for this.
"""

import importlib.machinery
import importlib.util
import os
import sys


def _load():
    package = importlib.util.find_spec("mivra_content")
    if package is None or not package.submodule_search_locations:
        raise ImportError("mivra_content is not installed")
    for folder in package.submodule_search_locations:
        for suffix in importlib.machinery.EXTENSION_SUFFIXES:
            path = os.path.join(folder, "_lib" + suffix)
            if os.path.isfile(path):
                loader = importlib.machinery.ExtensionFileLoader("mivra_core", path)
                module_spec = importlib.util.spec_from_file_location(
                    "mivra_core", path, loader=loader
                )
                module = loader.create_module(module_spec)
                loader.exec_module(module)
                return module
    raise ImportError("cannot find the mivra_content._lib library")


sys.modules[__name__] = _load()
