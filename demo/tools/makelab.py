#!/usr/bin/env python3
"""Writes the bundled demo labyrinths (demo/labyrinths/*.txt).

Each level is a random maze (depth-first, fixed seed, so the files are
reproducible) with some extra openings, doors of every kind and things of
every kind scattered over it. The north-west corner of level 0 holds a fixed
entry hall that the end-to-end test walks; level 1 has its counterpart under
the stairs. Run from the repository root: demo/tools/makelab.py
The large labyrinth (large.txt) has a generator of its own, largelab.cpp.
"""
import random

DOORS = "0523467"          # door digits: 0 stands for picture 10
CHESTS = "23456780"        # chest digits: lock picture numbers, 0 for 10
THINGS = "TFMRE"           # trap, flag, monster, loot, exit


def maze(w, h, rnd):
    # sides[(x, y, 'E'|'S')] = char; default walls
    east = [[False] * (w + 1) for _ in range(h + 1)]   # open between (x,y) and (x+1,y)
    south = [[False] * (w + 1) for _ in range(h + 1)]  # open between (x,y) and (x,y+1)
    seen = [[False] * (w + 1) for _ in range(h + 1)]
    stack = [(1, 1)]
    seen[1][1] = True
    while stack:
        x, y = stack[-1]
        nbrs = [(dx, dy) for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1))
                if 1 <= x + dx <= w and 1 <= y + dy <= h and not seen[y + dy][x + dx]]
        if not nbrs:
            stack.pop()
            continue
        dx, dy = rnd.choice(nbrs)
        nx, ny = x + dx, y + dy
        if dx == 1: east[y][x] = True
        if dx == -1: east[y][nx] = True
        if dy == 1: south[y][x] = True
        if dy == -1: south[ny][x] = True
        seen[ny][nx] = True
        stack.append((nx, ny))
    # a few loops
    for _ in range(w * h // 8):
        x, y = rnd.randint(1, w - 1), rnd.randint(1, h - 1)
        if rnd.random() < 0.5: east[y][x] = True
        else: south[y][x] = True
    return east, south


class Level:
    def __init__(self, w, h, rnd):
        self.w, self.h = w, h
        self.east, self.south = maze(w, h, rnd)
        self.ech = {}   # (x,y) -> side char for the east side when open ('' or door digit)
        self.sch = {}
        self.thing = {}

    def side_e(self, x, y):
        if x >= self.w: return '|'
        if not self.east[y][x]: return '|'
        return self.ech.get((x, y), ' ')

    def side_s(self, y, x):
        if y >= self.h: return '-'
        if not self.south[y][x]: return '-'
        return self.sch.get((x, y), ' ')

    def lines(self):
        out = ['+' + '-+' * self.w]
        for y in range(1, self.h + 1):
            row = '|'
            for x in range(1, self.w + 1):
                row += self.thing.get((x, y), '.') + self.side_e(x, y)
            out.append(row)
            row = '+'
            for x in range(1, self.w + 1):
                row += self.side_s(y, x) + '+'
            out.append(row)
        return out


def scatter(level, rnd, reserved, stairs_down=(), stairs_up=()):
    free = [(x, y) for y in range(1, level.h + 1) for x in range(1, level.w + 1)
            if (x, y) not in reserved and (x, y) not in stairs_down and (x, y) not in stairs_up]
    rnd.shuffle(free)
    for c in stairs_down: level.thing[c] = 'D'
    for c in stairs_up: level.thing[c] = 'U'
    kinds = list(THINGS * 3) + list(CHESTS)
    for k, cell in zip(kinds, free):
        level.thing[cell] = k
    # doors on open sides outside the reserved area
    opens = [(x, y, 'e') for y in range(1, level.h + 1) for x in range(1, level.w)
             if level.east[y][x] and (x, y) not in reserved and (x + 1, y) not in reserved]
    opens += [(x, y, 's') for y in range(1, level.h) for x in range(1, level.w + 1)
              if level.south[y][x] and (x, y) not in reserved and (x, y + 1) not in reserved]
    rnd.shuffle(opens)
    for d, (x, y, k) in zip(list(DOORS * 3), opens):
        (level.ech if k == 'e' else level.sch)[(x, y)] = d


def hall(level, things, doors, walls=()):
    """Opens row 1 from x=1 to len(things) and places the hall's things."""
    for x, t in enumerate(things, start=1):
        if t != '.':
            level.thing[(x, 1)] = t
        if x < len(things):
            level.east[1][x] = True
            level.ech.pop((x, 1), None)
    for x, d in doors.items():
        level.ech[(x, 1)] = d
    for x in walls:
        level.east[1][x] = False


def make(number, name, size, levels, seed, path):
    rnd = random.Random(seed)
    lvls = [Level(size, size, rnd) for _ in range(levels)]
    # The entry hall on level 0, row 1: start, trap, flag, door 5, loot, chest 3,
    # monster, stairs down, exit, then open floor to x=12 where a wall ends it.
    hall_things = ".TF" + "R3MD" + "E...."
    hall(lvls[0], hall_things, doors={3: '5'}, walls=(12,))
    reserved0 = {(x, 1) for x in range(1, 13)}
    # Under the stairs on level 1: stairs up at (7,1), open to both sides.
    hall(lvls[1], "......U.....", doors={}, walls=(12,))
    reserved1 = {(x, 1) for x in range(1, 13)}
    # The hall must stay joined to the rest: open its south sides now and then,
    # always under the stairs, so that both ends of the stairs look alike.
    for lv in lvls[:2]:
        for x in (1, 6, 7, 9, 12):
            lv.south[1][x] = True
    stairs = []  # per level: cells with stairs down
    for l in range(levels - 1):
        cells = set()
        while len(cells) < 2:
            c = (rnd.randint(2, size - 1), rnd.randint(3, size - 1))
            cells.add(c)
        stairs.append(sorted(cells))
    for l, lv in enumerate(lvls):
        down = stairs[l] if l < levels - 1 else []
        up = stairs[l - 1] if l > 0 else []
        up = [c for c in up if c not in down]
        down = [c for c in down if c not in up]
        reserved = reserved0 if l == 0 else reserved1 if l == 1 else set()
        scatter(lv, rnd, reserved | set(stairs[l - 1] if l > 0 else []) | set(down), down, up)
    # the stairs must pair up exactly: clear mismatches
    for l in range(levels - 1):
        for c in stairs[l]:
            lvls[l].thing[c] = 'D'
            lvls[l + 1].thing[c] = 'U'
    with open(path, 'w', encoding='utf-8') as f:
        f.write(f"# {name}: a demo labyrinth, written by demo/tools/makelab.py\n")
        f.write(f"number {number}\nname {name}\nstart 0 1 1\n")
        for l, lv in enumerate(lvls):
            f.write(f"\nlevel {l}\n")
            f.write("\n".join(lv.lines()) + "\n")


if __name__ == "__main__":
    make(1, "Башня Хаоса", 30, 3, 1, "demo/labyrinths/small.txt")
    make(7, "Лабиринт Наемников", 40, 2, 7, "demo/labyrinths/medium.txt")
