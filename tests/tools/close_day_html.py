#!/usr/bin/env python3
"""Checks of close-day's report.html and of a screenshot of it.

    close_day_html.py page REPORT_HTML TEXT...
        The page is well-formed: every element is closed, in order (void
        elements written as <x/>); it holds no script and loads nothing from
        elsewhere; it has its headings and charts; each TEXT shows on the page
        as text (markup characters in record texts are escaped).
    close_day_html.py png SCREENSHOT
        The PNG is not blank: several colours, and a fair share of the pixels
        differ from the background.
Prints each problem and exits 1 when there is any.
"""
import html.parser
import struct
import sys
import zlib

problems = []

VOID = {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta",
        "source", "track", "wbr"}
HEADINGS = ["Смена", "Заказы", "Выручка", "Машины", "Пиццерии", "Товары", "По часам срока доставки"]


class Page(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.open = []
        self.tags = {}
        self.text = []
        self.headings = []
        self.in_heading = False

    def handle_starttag(self, tag, attrs):
        self.check_attrs(tag, attrs)
        self.tags[tag] = self.tags.get(tag, 0) + 1
        if tag in VOID:
            problems.append(f"line {self.getpos()[0]}: <{tag}> is not closed as <{tag}/>")
            return
        self.open.append(tag)
        self.in_heading = tag in ("h1", "h2")

    def handle_startendtag(self, tag, attrs):
        self.check_attrs(tag, attrs)
        self.tags[tag] = self.tags.get(tag, 0) + 1

    def handle_endtag(self, tag):
        if not self.open or self.open[-1] != tag:
            problems.append(f"line {self.getpos()[0]}: </{tag}> closes {self.open[-1:] or 'nothing'}")
            if tag in self.open:
                while self.open.pop() != tag:
                    pass
            return
        self.open.pop()
        if tag in ("h1", "h2"):
            self.in_heading = False

    def handle_data(self, data):
        self.text.append(data)
        if self.in_heading:
            self.headings.append(data)

    def check_attrs(self, tag, attrs):
        for name, value in attrs:
            v = (value or "").strip().lower()
            if name.startswith("on"):
                problems.append(f"<{tag}> has an event handler {name}")
            if name in ("src", "href", "xlink:href", "action", "srcset") or "url(" in v:
                problems.append(f"<{tag} {name}={value!r}> refers to something elsewhere")


def check_page(path, texts):
    with open(path, encoding="utf-8") as f:
        source = f.read()
    if not source.startswith("<!DOCTYPE html>"):
        problems.append("no <!DOCTYPE html> first")
    page = Page()
    page.feed(source)
    page.close()
    if page.open:
        problems.append(f"elements never closed: {page.open}")
    for tag in ("script", "iframe", "object", "embed", "link", "img"):
        if page.tags.get(tag):
            problems.append(f"the page has <{tag}>")
    if "@import" in source or "url(" in source:
        problems.append("the style loads something")
    for tag, least in (("html", 1), ("head", 1), ("body", 1), ("svg", 2), ("rect", 2), ("table", 4)):
        if page.tags.get(tag, 0) < least:
            problems.append(f"fewer than {least} <{tag}>: {page.tags.get(tag, 0)}")
    words = [h.split()[0] if h.startswith("Смена") else h for h in page.headings]
    if words != HEADINGS:
        problems.append(f"headings {page.headings}, want {HEADINGS}")
    text = "".join(page.text)
    for t in texts:
        if t not in text:
            problems.append(f"{t!r} is not on the page as text")


def pixels(path):
    """Rows of RGB(A) tuples of an 8-bit truecolour PNG, unfiltered."""
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG")
    pos, idat = 8, b""
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    if depth != 8 or colour not in (2, 6):
        raise ValueError(f"bit depth {depth}, colour type {colour}: not handled")
    bpp = 3 if colour == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * bpp
    prev = bytearray(stride)
    rows = []
    for y in range(height):
        f = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            a = line[x - bpp] if x >= bpp else 0
            b = prev[x]
            c = prev[x - bpp] if x >= bpp else 0
            if f == 1:
                line[x] = (line[x] + a) & 255
            elif f == 2:
                line[x] = (line[x] + b) & 255
            elif f == 3:
                line[x] = (line[x] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        prev = line
    return width, height, bpp, rows


def check_png(path):
    width, height, bpp, rows = pixels(path)
    counts = {}
    for row in rows:
        for x in range(0, len(row), bpp):
            px = row[x:x + 3]
            counts[px] = counts.get(px, 0) + 1
    background, most = max(counts.items(), key=lambda kv: kv[1])
    share = 1 - most / (width * height)
    if len(counts) < 3:
        problems.append(f"the screenshot has {len(counts)} colour(s)")
    if share < 0.01:
        problems.append(f"only {share:.2%} of the screenshot differs from its background")
    # The bars of the charts are in the page's blue.
    blue = sum(n for px, n in counts.items() if px[2] > 150 and px[0] < 90 and px[1] < 140)
    if blue < 200:
        problems.append(f"no bars on the screenshot ({blue} blue pixels)")


if sys.argv[1] == "page":
    check_page(sys.argv[2], sys.argv[3:])
elif sys.argv[1] == "png":
    check_png(sys.argv[2])
else:
    sys.exit(f"unknown check {sys.argv[1]}")
for p in problems:
    print("FAIL:", p, file=sys.stderr)
sys.exit(1 if problems else 0)
