"""Compiler launcher for the no-Python check, whose sources are compiled
with -fsyntax-only: runs the compile command given as arguments and, on
success, leaves the empty object file that the build tool expects, so that
an unchanged source is not checked again."""

import subprocess
import sys

command = sys.argv[1:]
status = subprocess.call(command)
if status == 0 and "-o" in command:
    open(command[command.index("-o") + 1], "wb").close()
sys.exit(status)
