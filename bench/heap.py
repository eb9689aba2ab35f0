"""Bytes the C heap has handed out and not taken back (glibc's mallinfo2):
what native code keeps, which the interpreter's own counters do not see."""

import ctypes


class MallInfo2(ctypes.Structure):
    _fields_ = [(name, ctypes.c_size_t) for name in
                ("arena", "ordblks", "smblks", "hblks", "hblkhd", "usmblks", "fsmblks", "uordblks", "fordblks",
                 "keepcost")]


_mallinfo2 = ctypes.CDLL(None).mallinfo2
_mallinfo2.restype = MallInfo2


def allocated():
    """Bytes in use: small blocks plus mapped ones."""
    info = _mallinfo2()
    return info.uordblks + info.hblkhd
