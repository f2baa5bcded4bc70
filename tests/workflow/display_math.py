"""What the display workflow's tests make and read besides the tests' own
colorimetry (zel_testing.colour): the chart they measure, the .ti3 files a
measurement is kept in, and a profile's CIELAB as Pillow computes it."""

from PIL import Image, ImageCms


def chart():
    """White, black, 9-step ramps of each primary and of grey, a 3x3x3 grid."""
    rgbs = [(100, 100, 100), (0, 0, 0)]
    for step in range(1, 9):
        v = 12.5 * step
        rgbs += [(v, 0, 0), (0, v, 0), (0, 0, v)] + ([(v, v, v)] if step < 8 else [])
    for r in (10, 50, 90):
        for g in (20, 55, 85):
            for b in (15, 45, 95):
                rgbs.append((r, g, b))
    return [(str(i + 1), rgb) for i, rgb in enumerate(rgbs)]


def write_ti3(path, patches, instrument="test instrument"):
    """patches: (id, rgb in percent, absolute XYZ); the first is the white."""
    white = patches[0][2]
    assert patches[0][1] == (100, 100, 100)
    lines = ["CTI3", "", 'DESCRIPTOR "Calibration Target chart information 3"', 'DEVICE_CLASS "DISPLAY"',
             'COLOR_REP "RGB_XYZ"', f'INSTRUMENT "{instrument}"',
             'LUMINANCE_XYZ_CDM2 "%.6f %.6f %.6f"' % tuple(white), "", "NUMBER_OF_FIELDS 7", "BEGIN_DATA_FORMAT",
             "SAMPLE_ID RGB_R RGB_G RGB_B XYZ_X XYZ_Y XYZ_Z", "END_DATA_FORMAT", "",
             f"NUMBER_OF_SETS {len(patches)}", "BEGIN_DATA"]
    for sample, rgb, xyz in patches:
        scaled = [100 * v / white[1] for v in xyz]
        lines.append("%s %.6f %.6f %.6f %.8f %.8f %.8f" % (sample, *rgb, *scaled))
    lines.append("END_DATA")
    path.write_text("\n".join(lines) + "\n")


def measure(display, patches):
    return [(sample, rgb, display.show(rgb)) for sample, rgb in patches]


def read_cgats_rows(path):
    """The data rows of a CGATS file, each a list of its cells."""
    rows, inside = [], False
    for line in path.read_text().splitlines():
        if line.strip() == "BEGIN_DATA":
            inside = True
        elif line.strip() == "END_DATA":
            inside = False
        elif inside and line.strip():
            rows.append(line.split())
    return rows


def pillow_lab_d50(icc_path, samples):
    """Each 8-bit RGB sample through the profile to CIELAB D50 by Pillow's
    ImageCms (relative colorimetric), as L 0..100 and a, b."""
    to_lab = ImageCms.buildTransform(ImageCms.getOpenProfile(str(icc_path)), ImageCms.createProfile("LAB"), "RGB",
                                     "LAB", renderingIntent=ImageCms.Intent.RELATIVE_COLORIMETRIC)
    pixels = Image.frombytes("RGB", (len(samples), 1), bytes(v for rgb in samples for v in rgb))
    # Pillow's Lab is 8-bit: L scaled to 0..255, a and b offset by 128.
    return [(l8 * 100 / 255, a8 - 128, b8 - 128) for l8, a8, b8 in ImageCms.applyTransform(pixels, to_lab).getdata()]
