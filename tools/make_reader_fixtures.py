#!/usr/bin/python3
"""Regenerates the document-reader fixtures under tests/fixtures/reader/ and the benchmark
inputs under bench/fixtures/.

Every file is made by a real writer, so the tests see what users' files look like:
  - text files: Python's standard codecs (one file per encoding and line-ending style);
  - PDFs with a text layer: ReportLab with the IPAGothic font embedded;
  - the PDF whose kanji come out as Kangxi radicals: Qt's PDF writer with Noto Sans CJK JP
    (its ToUnicode map sends shared glyphs such as 氏 and 田 to U+2F52 and U+2F65);
  - scans: ImageMagick rendering Japanese text with Noto Sans CJK JP at 300 dpi;
  - broken files: truncated or forged copies of the above.

Run it with Debian's interpreter (ReportLab and PyQt6 are Debian packages, invisible to a pyenv
or virtual-environment python that may come first on PATH):

    /usr/bin/python3 tools/make_reader_fixtures.py

Packages that regenerate the fixtures (not needed to build or test):
    python3-reportlab fonts-ipafont-gothic python3-pyqt6 imagemagick fonts-noto-cjk poppler-utils
"""

import os
import shutil
import struct
import subprocess
import sys
import zlib
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
OUT = ROOT / "tests" / "fixtures" / "reader"
BENCH_OUT = ROOT / "bench" / "fixtures"
IPA_GOTHIC = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf"
NOTO_FAMILY = "Noto Sans CJK JP"
MAGICK_FONT = "Noto-Sans-CJK-JP"

SCAN_TEXT = (
    "診療情報提供書\n"
    "傷病名：高血圧症、2型糖尿病\n"
    "経過：2024年4月より当院に通院中です。\n"
    "血圧 138/82 mmHg、HbA1c 7.2%\n"
    "今後の加療をお願いいたします。"
)

# The head of the sample letter, smaller: a page whose layout analysis sorts blobs that tie, so a
# sort that is not stable reads its words differently (seen with the eng data).
LETTERHEAD_TEXT = (
    "診療情報提供書\n"
    "\n"
    "紹介先医療機関：みなと総合病院　精神科　御中\n"
    "令和6年4月15日\n"
    "\n"
    "紹介元：さくら台メンタルクリニック\n"
    "〒150-0041 東京都渋谷区神南1-2-3\n"
    "電話 03-1234-5678　FAX (03)1234-5679\n"
    "医師氏名：鈴木 一郎"
)

BENCH_LINES = [
    "傷病名：高血圧症、脂質異常症、2型糖尿病",
    "既往歴：虫垂炎（20歳時に手術）、喘息なし",
    "現病歴：健診で血糖高値を指摘され受診した。",
    "内服薬：メトホルミン 500mg 1日2回 朝夕食後",
    "検査所見：HbA1c 7.2%、LDL 142 mg/dL",
    "血圧は 138/82 mmHg、脈拍 72 回/分で整。",
    "食事療法と運動療法を継続するよう指導した。",
    "次回は三か月後に再検査を予定している。",
]


def write(path: Path, data: bytes) -> None:
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(data)


def check_decodes(data: bytes, expected: str, failing: list) -> None:
    """Asserts which codecs accept the bytes, so a fixture shows the decoding order it claims."""
    for codec in failing:
        try:
            data.decode(codec)
        except UnicodeDecodeError:
            continue
        sys.exit(f"fixture bytes unexpectedly decode as {codec}")
    if expected:
        data.decode(expected)


def make_text_files() -> None:
    d = OUT / "text"
    write(d / "utf8.txt", "患者：田中太郎\n診断：高血圧症\n".encode("utf-8"))
    write(d / "utf8_bom.txt", "\ufeff紹介状\n".encode("utf-8"))
    write(d / "crlf.txt", "一行目\r\n二行目\r\n".encode("utf-8"))
    write(d / "lone_cr.txt", "一行目\r二行目\r三行目".encode("utf-8"))
    sjis = "受付 10時〜12時\n".encode("shift_jis")
    assert b"\x81\x60" in sjis
    check_decodes(sjis, "shift_jis", ["utf-8"])
    write(d / "shift_jis_wave_dash.txt", sjis)
    cp932 = "①頭痛 ②発熱\n".encode("cp932")
    check_decodes(cp932, "cp932", ["utf-8", "shift_jis"])
    write(d / "cp932_circled.txt", cp932)
    euc_as_sjis = "田中太郎です。".encode("euc_jp")
    check_decodes(euc_as_sjis, "shift_jis", ["utf-8"])
    write(d / "euc_jp_valid_sjis.txt", euc_as_sjis)
    euc_only = "患者の年齢".encode("euc_jp")
    check_decodes(euc_only, "euc_jp", ["utf-8", "shift_jis", "cp932"])
    write(d / "euc_jp.txt", euc_only)
    iso = "田中太郎です。".encode("iso2022_jp")
    check_decodes(iso, "utf-8", [])
    write(d / "iso2022jp.txt", iso)
    write(d / "utf16_bom.txt", "田中".encode("utf-16"))
    cafe = b"caf\xe9"
    check_decodes(cafe, "", ["utf-8", "shift_jis", "cp932", "euc_jp", "iso2022_jp"])
    write(d / "cafe_latin1.txt", cafe)
    write(d / "one_line.txt", "紹介状の本文です。\n".encode("utf-8"))


def reportlab_canvas(path: Path, **kwargs):
    from reportlab.pdfbase import pdfmetrics
    from reportlab.pdfbase.ttfonts import TTFont
    from reportlab.pdfgen import canvas

    if "IPAGothic" not in pdfmetrics.getRegisteredFontNames():
        pdfmetrics.registerFont(TTFont("IPAGothic", IPA_GOTHIC))
    path.parent.mkdir(parents=True, exist_ok=True)
    c = canvas.Canvas(str(path), invariant=1, **kwargs)
    c.setFont("IPAGothic", 14)
    return c


def pdf_pages(path: Path, pages: list, **kwargs) -> None:
    """One line of text per page at the top; None leaves the page empty."""
    c = reportlab_canvas(path, **kwargs)
    for lines in pages:
        c.setFont("IPAGothic", 14)
        y = 800
        for line in lines or []:
            c.drawString(72, y, line)
            y -= 22
        c.showPage()
    c.save()


def make_pdfs(scan_png: Path) -> None:
    d = OUT / "pdf"
    pdf_pages(d / "123456_田中太郎_紹介状.pdf",
              [["紹介状：高血圧症の経過について"], None, ["以上、よろしくお願いいたします。"]])
    pdf_pages(d / "report.PDF", [["検査報告書"]])
    pdf_pages(d / "encrypted.pdf", [["秘密の内容"]], encrypt="secret")

    c = reportlab_canvas(d / "scan_only.pdf")
    c.drawImage(str(scan_png), 36, 500, width=520, height=200)
    c.showPage()
    c.save()

    good = (d / "report.PDF").read_bytes()
    write(d / "corrupt.pdf", good[: len(good) // 3])

    make_qt_pdf(d / "radicals_qt.pdf", "氏名 田中 太郎\n住所 東京都\n")

    lines = [f"{n:03d} {BENCH_LINES[n % len(BENCH_LINES)]}" for n in range(40)]
    pdf_pages(BENCH_OUT / "japanese_100_pages.pdf", [lines for _ in range(100)])


def make_qt_pdf(path: Path, text: str) -> None:
    """Writes the text with Qt's PDF writer; run in a child so Qt's offscreen platform is clean."""
    code = f"""
import sys
from PyQt6.QtCore import QMarginsF, QRectF, Qt
from PyQt6.QtGui import QFont, QGuiApplication, QPageSize, QPainter, QPdfWriter
app = QGuiApplication(sys.argv)
w = QPdfWriter({str(path)!r})
w.setPageSize(QPageSize(QPageSize.PageSizeId.A4))
w.setResolution(300)
w.setCreator("fixture")
p = QPainter(w)
f = QFont({NOTO_FAMILY!r})
f.setPointSize(14)
p.setFont(f)
p.drawText(QRectF(100, 100, 2000, 600), 0, {text!r})
p.end()
"""
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    subprocess.run([sys.executable, "-c", code], check=True, env=env)


def magick_scan(path: Path, text: str, quality: int = 0, pointsize: int = 12) -> None:
    """Renders the text in black on white at 300 dpi, grey, like a page from a scanner.
    The text goes in as an argument: ImageMagick's default policy refuses label:@file."""
    args = ["convert", "-density", "300", "-units", "PixelsPerInch", "-background", "white",
            "-fill", "black", "-font", MAGICK_FONT, "-pointsize", str(pointsize), "label:" + text,
            "-bordercolor", "white", "-border", "60", "-colorspace", "Gray", "-strip",
            "-density", "300", "-units", "PixelsPerInch"]
    if quality:
        args += ["-quality", str(quality)]
    else:
        args += ["-depth", "8"]
    path.parent.mkdir(parents=True, exist_ok=True)
    subprocess.run(args + [str(path)], check=True)


def png_chunk(kind: bytes, data: bytes) -> bytes:
    return (struct.pack(">I", len(data)) + kind + data
            + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))


def make_images() -> Path:
    d = OUT / "image"
    magick_scan(d / "scan.png", SCAN_TEXT)
    magick_scan(d / "scan.JPEG", SCAN_TEXT, quality=90)
    magick_scan(d / "letterhead.png", LETTERHEAD_TEXT, pointsize=10)
    png = (d / "scan.png").read_bytes()
    # A valid signature and header, then image data that is not deflate data at all.
    write(d / "corrupt.png", png[:33] + png_chunk(b"IDAT", bytes(range(256)) * 4)
          + png_chunk(b"IEND", b""))
    write(d / "truncated.png", png[: len(png) // 2])
    jpg = (d / "scan.JPEG").read_bytes()
    write(d / "truncated.jpg", jpg[: len(jpg) // 2])
    write(d / "not_an_image.png", "これは画像ではありません\n".encode("utf-8"))
    # A decompression bomb: a well-formed header promising 60000 x 60000 grey pixels
    # (3.6 gigapixels), followed by a little compressed data.
    ihdr = struct.pack(">IIBBBBB", 60000, 60000, 8, 0, 0, 0, 0)
    idat = zlib.compress(b"\x00" * 60001 * 4, 9)
    write(d / "bomb.png", b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", ihdr)
          + png_chunk(b"IDAT", idat) + png_chunk(b"IEND", b""))

    for n in range(8):
        lines = [BENCH_LINES[(n + k) % len(BENCH_LINES)] for k in range(len(BENCH_LINES))]
        magick_scan(BENCH_OUT / "ocr" / f"page{n + 1}.png", "\n".join(lines))
    return d / "scan.png"


def report_radicals() -> None:
    """Shows whether the Qt PDF really carries radical code points (the point of that fixture)."""
    if not shutil.which("pdftotext"):
        return
    out = subprocess.run(["pdftotext", str(OUT / "pdf" / "radicals_qt.pdf"), "-"],
                         capture_output=True, text=True, check=True).stdout
    found = sorted({f"U+{ord(ch):04X}" for ch in out if 0x2E80 <= ord(ch) <= 0x2FDF})
    print("radical code points in radicals_qt.pdf:", ", ".join(found) or "none")


def main() -> None:
    make_text_files()
    scan_png = make_images()
    make_pdfs(scan_png)
    report_radicals()


if __name__ == "__main__":
    main()
