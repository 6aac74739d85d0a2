"""Vector sources of Solvane.exe's pictures, drawn by tools/draw-icons.py.

Every picture is a function of a Painter `p` in a 32 x 32 unit space (x right, y down); p.size is
the pixel size being drawn, so small sizes can drop detail. ICONS maps a file name to (picture,
sizes); BITMAPS are the 16 x 16 state bitmaps of the tree; PROGRAM_ICON is Solvane's own."""

YELLOW_BACK = ("v", "#F2C24B", "#D99A1E")
YELLOW_FRONT = ("v", "#FFE9A0", "#F5C344")
FOLDER_EDGE = "#9A6A12"
PAGE = ("v", "#FFFFFF", "#E4E9F0")
PAGE_EDGE = "#5E6673"
RED = "#D3201F"
GREEN = ("v", "#6BD16B", "#2E912E")
GREEN_EDGE = "#1D5F1D"


def folder(p, open_=False):
    p.poly([(1, 6), (12, 6), (14.5, 9), (31, 9), (31, 27), (1, 27)], YELLOW_BACK, FOLDER_EDGE)
    if open_:
        p.poly([(6, 14), (32, 14), (27, 27), (1, 27)], YELLOW_FRONT, FOLDER_EDGE)
    else:
        p.poly([(1, 13), (31, 13), (31, 27), (1, 27)], YELLOW_FRONT, FOLDER_EDGE)


def cross(p, cx=23, cy=22, r=7):
    """The red cross of deleted things, on a white halo so that it reads on any picture."""
    w = max(4.0, p.px(2))
    for (x0, y0, x1, y1) in ((cx - r, cy - r, cx + r, cy + r), (cx + r, cy - r, cx - r, cy + r)):
        p.line(x0, y0, x1, y1, w + p.px(2), "#FFFFFF")
    for (x0, y0, x1, y1) in ((cx - r, cy - r, cx + r, cy + r), (cx + r, cy - r, cx - r, cy + r)):
        p.line(x0, y0, x1, y1, w, RED)


def page(p, x0=5, x1=27, y0=1, y1=31, lines=True):
    fold = 7
    p.poly([(x0, y0), (x1 - fold, y0), (x1, y0 + fold), (x1, y1), (x0, y1)], PAGE, PAGE_EDGE)
    p.poly([(x1 - fold, y0), (x1, y0 + fold), (x1 - fold, y0 + fold)], "#C9D1DC", PAGE_EDGE)
    if lines:
        step = 4
        y = y0 + 11
        while y + 2 <= y1 - 3:
            p.rect(x0 + 4, y, x1 - 4, y + 2, "#9AA6B8")
            y += step


def deleted_file(p):
    page(p)
    cross(p)


def file_(p):
    page(p)


def deleted_folder(p):
    folder(p)
    cross(p)


def deleted_folder_open(p):
    folder(p, open_=True)
    cross(p)


def folder_closed(p):
    folder(p)


def folder_open(p):
    folder(p, open_=True)


def hard_disk(p):
    """A logical drive: the classic drive box with its green light."""
    p.poly([(1, 15), (6, 9), (31, 9), (27, 15)], ("v", "#F4F6F8", "#C9CED6"), "#4B5058")
    p.poly([(27, 15), (31, 9), (31, 20), (27, 26)], ("v", "#9CA3AD", "#6F7782"), "#4B5058")
    p.rect(1, 15, 27, 26, ("v", "#D9DDE3", "#9AA1AB"), "#4B5058")
    p.rect(4, 20, 17, 22, "#5A616B")
    p.rect(21, 19, 25, 22, "#2FD12F", "#176617")


def physical_drive(p):
    """A whole drive: the grey case of a disk seen from above, platter and arm."""
    p.rect(4, 1, 28, 31, ("v", "#B4BAC2", "#868D97"), "#3F444B")
    p.ellipse(16, 13, 10, 10, ("v", "#F2F4F7", "#BFC5CE"), "#5B626C")
    p.ellipse(16, 13, 2.5, 2.5, "#6C737E")
    p.line(24, 27, 18.5, 15, max(2.0, p.px(1)), "#30353B")
    p.ellipse(24, 27, 2.5, 2.5, "#30353B")
    if p.size >= 32:
        for x, y in ((6.5, 3.5), (25.5, 3.5), (6.5, 28.5)):
            p.ellipse(x, y, 1, 1, "#50565E")


def computer(p):
    p.rect(2, 2, 30, 22, ("v", "#5A626D", "#2E343B"), "#1E2227")
    p.rect(4.5, 4.5, 27.5, 19.5, ("v", "#73B8F0", "#1F5FAE"))
    p.poly([(13, 22), (19, 22), (20.5, 26.5), (11.5, 26.5)], "#6A717B")
    p.rect(7, 26, 25, 30, ("v", "#A7AEB8", "#6A717B"), "#2E343B")


def binoculars(p, dx=0.0, dy=0.0):
    dark = ("v", "#4A525C", "#1E2227")
    p.rect(11 + dx, 13 + dy, 19 + dx, 25 + dy, dark, "#111418")
    p.rect(23 + dx, 13 + dy, 31 + dx, 25 + dy, dark, "#111418")
    p.rect(18 + dx, 15 + dy, 24 + dx, 21 + dy, "#30363E")
    p.ellipse(15 + dx, 26 + dy, 5, 5, "#2A3038", "#111418")
    p.ellipse(27 + dx, 26 + dy, 5, 5, "#2A3038", "#111418")
    p.ellipse(15 + dx, 26 + dy, 2.8, 2.8, ("v", "#BFE3FF", "#4C9BE0"))
    p.ellipse(27 + dx, 26 + dy, 2.8, 2.8, ("v", "#BFE3FF", "#4C9BE0"))


def search_result(p):
    page(p, 1, 21, 1, 27)
    binoculars(p, 0, 0)


def arrow(p, mirror=False):
    def m(pts):
        return [(32 - x, y) for x, y in pts] if mirror else pts
    p.ellipse(16, 16, 15, 15, GREEN, GREEN_EDGE)
    p.poly(m([(6, 16), (15, 7), (15, 12), (26, 12), (26, 20), (15, 20), (15, 25)]), "#FFFFFF")


def back(p):
    arrow(p)


def forward(p):
    arrow(p, mirror=True)


def up(p):
    folder(p)
    p.poly([(22, 1), (31, 10), (26, 10), (26, 19), (18, 19), (18, 10), (13, 10)], GREEN, GREEN_EDGE)


def undelete(p):
    page(p, 1, 21, 1, 29)
    # a green arrow coming back out of the page
    p.ellipse(22, 22, 9.5, 9.5, GREEN, GREEN_EDGE)
    p.poly([(16, 21), (22, 15), (22, 19), (28, 19), (28, 24), (22, 24), (22, 28)], "#FFFFFF")


def magnifier(p):
    p.line(19, 19, 28.5, 28.5, 5.5, ("v", "#8A5A2B", "#4E3115"))
    p.ellipse(12.5, 12.5, 10.5, 10.5, ("v", "#7A828C", "#3A4048"))
    p.ellipse(12.5, 12.5, 7.5, 7.5, ("v", "#E8F5FF", "#8CC5F0"))
    p.ellipse(10, 9.5, 2.5, 2, "#FFFFFF")


def wizard(p):
    p.line(5, 28, 20, 13, 4.5, "#22262B")
    p.line(20, 13, 25, 8, 4.5, "#F4F4F4")
    p.line(5, 28, 25, 8, p.px(1), "#000000", caps=False)
    p.star(25, 24, 6, "#F5C400")
    p.star(10, 8, 5, "#F5C400")
    if p.size >= 32:
        p.star(28, 4, 3, "#FFE36B")


def picture(p):
    p.rect(2, 4, 30, 28, ("v", "#8FD0FF", "#E3F3FF"), "#3F444B")
    p.ellipse(22, 11, 3.5, 3.5, "#FFD21F")
    p.poly([(3, 27), (3, 21), (11, 13), (19, 22), (23, 18), (29, 24), (29, 27)], ("v", "#63C25A", "#2E7D2A"))


# The state bitmaps of the tri-state tree: 16 x 16 on white.
def box(p, inner=None, edge="#1C5180"):
    p.rect(4, 4, 28, 28, "#FFFFFF", edge, width=1)
    if inner:
        inner(p)


def blank(p):
    pass


def empty_box(p):
    box(p)


def ticked_box(p):
    def tick(p):
        p.poly([(8, 15), (12, 19.5), (23, 8.5), (25.5, 11), (12, 24.5), (5.5, 17.5)], "#1E7A1E")
    box(p, tick)


def mixed_box(p):
    box(p, lambda p: p.rect(9, 9, 23, 23, ("v", "#8E959E", "#5F666F")))


def disabled_box(p):
    p.rect(4, 4, 28, 28, "#F0F0F0", "#A0A4A8", width=1)


# The file list's sort arrows for headers that draw none: a grey triangle on white (the program
# turns the white into the header's face colour).
def sort_up(p):
    p.poly([(9, 20), (23, 20), (16, 12)], "#707070")


def sort_down(p):
    p.poly([(9, 12), (23, 12), (16, 20)], "#707070")


def program(p):
    """Solvane: a drive with a magnifier over it, finding what was lost."""
    p.poly([(1, 17), (6, 11), (31, 11), (27, 17)], ("v", "#F4F6F8", "#C9CED6"), "#3C4147")
    p.poly([(27, 17), (31, 11), (31, 22), (27, 28)], ("v", "#8FA0B8", "#5B6B84"), "#3C4147")
    p.rect(1, 17, 27, 28, ("v", "#5C8FD6", "#1F4E96"), "#17386B")
    p.rect(21, 21, 25, 24, "#3BE03B", "#176617")
    p.line(14.5, 14.5, 21, 21, 4, ("v", "#6B4422", "#3B240E"))
    p.ellipse(10, 10, 9, 9, ("v", "#F0F3F7", "#8D96A3"), "#2C3238")
    p.ellipse(10, 10, 6.5, 6.5, ("v", "#FFFFFF", "#A8DAFF"))
    p.poly([(6, 9), (10, 5), (10, 8), (14, 8), (14, 11), (10, 11), (10, 14)], GREEN, GREEN_EDGE)


SMALL_AND_LARGE = (16, 32)
ICONS = {
    "computer": (computer, SMALL_AND_LARGE),                        # 244
    "physical-drive": (physical_drive, SMALL_AND_LARGE),            # 257
    "drive": (hard_disk, SMALL_AND_LARGE),                          # 258
    "folder-open": (folder_open, SMALL_AND_LARGE),                  # 263
    "folder": (folder_closed, SMALL_AND_LARGE),                     # 264
    "deleted-folder": (deleted_folder, SMALL_AND_LARGE),            # 265
    "deleted-folder-open": (deleted_folder_open, SMALL_AND_LARGE),  # 266
    "deleted-file": (deleted_file, SMALL_AND_LARGE),                # 267
    "file": (file_, SMALL_AND_LARGE),                               # 268
    "search-result": (search_result, SMALL_AND_LARGE),              # 269
    "back": (back, SMALL_AND_LARGE),                                # 232
    "forward": (forward, SMALL_AND_LARGE),                          # 233
    "up": (up, SMALL_AND_LARGE),                                    # 234
    "undelete": (undelete, SMALL_AND_LARGE),                        # 235
    "search": (magnifier, SMALL_AND_LARGE),                         # 236
    "wizard": (wizard, SMALL_AND_LARGE),                            # 246
    "preview": (picture, SMALL_AND_LARGE),                          # 261
}
BITMAPS = {
    "state-blank": blank,           # 249
    "state-ticked": ticked_box,     # 250
    "state-mixed": mixed_box,       # 251
    "state-disabled": disabled_box,  # 252
    "state-empty": empty_box,       # 253
    "sort-down": sort_down,         # 136
    "sort-up": sort_up,             # 137
}
PROGRAM_ICON = (program, (16, 24, 32, 48, 64, 256))
