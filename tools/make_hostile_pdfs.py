#!/usr/bin/python3
"""Writes the PDFs that cost far more to read than their size, under tests/fixtures/reader/pdf/:

  - inflates_far.pdf: one page whose content stream (129 MiB of spaces) is compressed to about
    130 KB: more than the reader decodes for one document;
  - nested_forms.pdf: one page that draws a form ten times, which draws the next form ten times,
    eight levels deep, the last drawing one character: 100 million characters from 2 KB;
  - large_image_with_text.pdf: a scan with a text layer, whose image (129 MiB of grey pixels,
    Flate-compressed) the text layer never decodes: it must read like any other PDF.

Only Python's standard library is needed:

    /usr/bin/python3 tools/make_hostile_pdfs.py
"""

import zlib
from pathlib import Path

OUT = Path(__file__).resolve().parent.parent / "tests" / "fixtures" / "reader" / "pdf"
MIB = 1024 * 1024


def pdf(objects):
    """A PDF of the given object bodies (numbered from 1, the first is the catalogue)."""
    out = b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n"
    offsets = []
    for number, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for offset in offsets:
        out += b"%010d 00000 n \n" % offset
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    return out


def stream(data, entries=b""):
    return b"<< /Length %d %s >>\nstream\n" % (len(data), entries) + data + b"\nendstream"


def compressed(data):
    return zlib.compress(data, 9)


CATALOG = b"<< /Type /Catalog /Pages 2 0 R >>"
PAGES = b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>"
FONT = b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"


def inflates_far():
    content = b"BT /F1 12 Tf 72 720 Td (far) Tj ET" + b" " * (129 * MIB)
    return pdf([
        CATALOG, PAGES,
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
        b"/Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>",
        stream(compressed(content), b"/Filter /FlateDecode"),
        FONT,
    ])


def nested_forms(depth=8):
    objects = [
        CATALOG, PAGES,
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
        b"/Resources << /Font << /F1 5 0 R >> /XObject << /X 6 0 R >> >> /Contents 4 0 R >>",
        stream(b"/X Do"),
        FONT,
    ]
    for level in range(depth):
        number = 6 + level
        if level < depth - 1:
            body = b"/X Do " * 10
            resources = b"/Resources << /XObject << /X %d 0 R >> >>" % (number + 1)
        else:
            body = b"BT /F1 12 Tf 72 720 Td (x) Tj ET"
            resources = b"/Resources << /Font << /F1 5 0 R >> >>"
        objects.append(stream(body, b"/Type /XObject /Subtype /Form /BBox [0 0 612 792] " + resources))
    return pdf(objects)


def large_image_with_text():
    width, height = 12288, 11008  # 129 MiB of 8-bit grey
    pixels = compressed(b"\x80" * (width * height))
    content = b"q 612 0 0 792 0 0 cm /Im Do Q BT /F1 12 Tf 72 720 Td (scanned text layer) Tj ET"
    return pdf([
        CATALOG, PAGES,
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
        b"/Resources << /Font << /F1 5 0 R >> /XObject << /Im 6 0 R >> >> /Contents 4 0 R >>",
        stream(content),
        FONT,
        stream(pixels, b"/Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceGray "
                       b"/BitsPerComponent 8 /Filter /FlateDecode" % (width, height)),
    ])


def main():
    for name, make in [("inflates_far.pdf", inflates_far), ("nested_forms.pdf", nested_forms),
                       ("large_image_with_text.pdf", large_image_with_text)]:
        data = make()
        (OUT / name).write_bytes(data)
        print(f"{name}: {len(data)} bytes")


if __name__ == "__main__":
    main()
