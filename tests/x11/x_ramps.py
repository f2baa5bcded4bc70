#!/usr/bin/env python3
"""The gamma ramps that the X server of DISPLAY holds, one line each, read
through the client libraries themselves (by ctypes, so that no header is
needed): the XF86VidMode ramp of the default screen, and each connected
output's CRTC ramp through XRandR.

    vidmode ENTRIES R,G,B R,G,B ...
    randr OUTPUT ENTRIES R,G,B R,G,B ...

Exits 1 when DISPLAY cannot be opened; a line is left out where the
server has no such ramp (no XF86VidMode, no RandR 1.2)."""

import ctypes
import ctypes.util
import sys


def library(name):
    path = ctypes.util.find_library(name)
    return ctypes.CDLL(path) if path else None


class XRRScreenResources(ctypes.Structure):
    _fields_ = [
        ("timestamp", ctypes.c_ulong),
        ("configTimestamp", ctypes.c_ulong),
        ("ncrtc", ctypes.c_int),
        ("crtcs", ctypes.POINTER(ctypes.c_ulong)),
        ("noutput", ctypes.c_int),
        ("outputs", ctypes.POINTER(ctypes.c_ulong)),
        ("nmode", ctypes.c_int),
        ("modes", ctypes.c_void_p),
    ]


class XRROutputInfo(ctypes.Structure):
    _fields_ = [
        ("timestamp", ctypes.c_ulong),
        ("crtc", ctypes.c_ulong),
        ("name", ctypes.c_char_p),
        ("nameLen", ctypes.c_int),
        # The rest is not read here.
    ]


class XRRCrtcGamma(ctypes.Structure):
    _fields_ = [
        ("size", ctypes.c_int),
        ("red", ctypes.POINTER(ctypes.c_ushort)),
        ("green", ctypes.POINTER(ctypes.c_ushort)),
        ("blue", ctypes.POINTER(ctypes.c_ushort)),
    ]


def entries(red, green, blue, size):
    return " ".join(f"{red[i]},{green[i]},{blue[i]}" for i in range(size))


def vidmode_line(x11, display):
    vm = library("Xxf86vm")
    if vm is None:
        return None
    event, error, size = ctypes.c_int(), ctypes.c_int(), ctypes.c_int()
    if not vm.XF86VidModeQueryExtension(display, ctypes.byref(event), ctypes.byref(error)):
        return None
    screen = x11.XDefaultScreen(display)
    if not vm.XF86VidModeGetGammaRampSize(display, screen, ctypes.byref(size)) or size.value <= 0:
        return None
    channels = [(ctypes.c_ushort * size.value)() for _ in range(3)]
    if not vm.XF86VidModeGetGammaRamp(display, screen, size, *channels):
        return None
    return f"vidmode {size.value} {entries(*channels, size.value)}"


def randr_lines(x11, display):
    xrandr = library("Xrandr")
    if xrandr is None:
        return []
    xrandr.XRRGetScreenResourcesCurrent.restype = ctypes.POINTER(XRRScreenResources)
    xrandr.XRRGetOutputInfo.restype = ctypes.POINTER(XRROutputInfo)
    xrandr.XRRGetCrtcGamma.restype = ctypes.POINTER(XRRCrtcGamma)
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    root = x11.XDefaultRootWindow(display)
    resources = xrandr.XRRGetScreenResourcesCurrent(display, ctypes.c_ulong(root))
    lines = []
    if not resources:
        return lines
    for i in range(resources.contents.noutput):
        info = xrandr.XRRGetOutputInfo(display, resources, ctypes.c_ulong(resources.contents.outputs[i]))
        if info and info.contents.crtc:
            name = info.contents.name[: info.contents.nameLen].decode("utf-8", "replace")
            gamma = xrandr.XRRGetCrtcGamma(display, ctypes.c_ulong(info.contents.crtc))
            if gamma:
                g = gamma.contents
                lines.append(f"randr {name} {g.size} {entries(g.red, g.green, g.blue, g.size)}")
                xrandr.XRRFreeGamma(gamma)
        if info:
            xrandr.XRRFreeOutputInfo(info)
    xrandr.XRRFreeScreenResources(resources)
    return lines


def main():
    x11 = library("X11")
    if x11 is None:
        print("x_ramps: no libX11", file=sys.stderr)
        return 1
    x11.XOpenDisplay.restype = ctypes.c_void_p
    display = ctypes.c_void_p(x11.XOpenDisplay(None))
    if not display:
        print("x_ramps: cannot open DISPLAY", file=sys.stderr)
        return 1
    line = vidmode_line(x11, display)
    if line:
        print(line)
    for line in randr_lines(x11, display):
        print(line)
    x11.XCloseDisplay(display)
    return 0


if __name__ == "__main__":
    sys.exit(main())
