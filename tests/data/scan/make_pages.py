#!/usr/bin/env python3
"""Writes the golden labyrinth pages of the scanner tests (Windows-1251)."""
import os

HERE = os.path.dirname(os.path.abspath(__file__))
IMG = 'http://img.example/labirint/'


def pic(name, click=None):
    onclick = f' onclick="javascript: {click}"' if click else ''
    return f'<IMG style="CURSOR: pointer"{onclick} src="{IMG}{name}" border=0>'


def title(level, x, y):
    return f'<DIV id=title name="title"><B>L-{level} ({x},{y})</B> Башня Хаоса</DIV>'


def hru(value):
    return f'<DIV id=hru name="hru">измотанность: {value}%</DIV>'


def block(n, content):
    return f'<DIV id=d{n} name="d{n}">{content}</DIV>'


def page(level=2, x=13, y=5, exh='12', n='', s='', w='', e='', objects=(), head=None, sep='\r\n'):
    lines = [
        '<TABLE cellSpacing=0 cellPadding=0 width="100%" border=0>',
        '<TBODY>',
        '<TR><TD vAlign=top align=middle>',
    ]
    if head is None:
        head = [title(level, x, y), hru(exh)]
    lines += head
    lines += [
        '<TABLE cellSpacing=0 cellPadding=0 border=0>',
        f'<TR><TD></TD><TD>{block(1, n)}</TD><TD></TD></TR>',
        f'<TR><TD>{block(3, w)}</TD>',
        f'<TD><IMG src="{IMG}me.gif"></TD>',
        f'<TD>{block(5, e)}</TD></TR>',
        f'<TR><TD></TD><TD>{block(7, s)}</TD><TD></TD></TR>',
        '</TABLE>',
    ]
    lines += list(objects)
    lines += ['</TD></TR></TBODY></TABLE>']
    return sep.join(lines) + sep


MOB = pic('mob_17.gif', "oIm('5301')")
LOOT = '<B>Вещи тут:</B>'

PAGES = {
    # The player steps east onto (13,5) of level 2; only the west is open.
    'step_west_open': page(w=pic('go_w_s.gif', 'goTo(3)')),
    # The same cell, seen again with the same title.
    'doors_all_sides': page(level=0, x=5, y=5,
                            n=pic('go_n_s.gif', 'goTo(1)') + pic('go3_s.gif'),
                            s=pic('go10_s.gif'), w=pic('go5_s.gif'), e=pic('go7_s.gif')),
    # Two blocks share a line: the door of the west block counts for the north too.
    'blocks_on_one_line': page(level=0, x=5, y=5).replace(
        f'<TR><TD></TD><TD>{block(1, "")}</TD><TD></TD></TR>\r\n<TR><TD>{block(3, "")}</TD>',
        f'<TR><TD></TD><TD>{block(1, "")}</TD><TD></TD></TR><TR><TD>{block(3, pic("go2_s.gif"))}</TD>'),
    # A page without any direction block.
    'no_blocks': '\r\n'.join(['<TABLE>', '<TR><TD>', title(0, 5, 5), hru(3), '</TD></TR></TABLE>']),
    'trap_and_flag': page(level=1, x=4, y=6, objects=[pic('trap_fire.gif'), pic('flag.jpg')]),
    'exit_and_loot': page(level=0, x=7, y=3, objects=[pic('go_out_s.gif'), LOOT + ' золото 12']),
    'monster_and_descent': page(level=3, x=8, y=9, objects=[MOB, pic('go_d_s.gif', 'goTo(5)')]),
    'ascent': page(level=3, x=8, y=9, objects=[pic('go_u_s.gif', 'goTo(6)')]),
    'ascent_level0': page(level=0, x=8, y=9, objects=[pic('go_u_s.gif', 'goTo(6)')]),
    'descent_level16': page(level=16, x=8, y=9, objects=[pic('go_d_s.gif', 'goTo(5)')]),
    'monster': page(level=2, x=10, y=10, objects=[MOB]),
    'chests_5_and_2': page(level=2, x=10, y=11, objects=[LOOT, pic('unlock_5_s.gif'), pic('unlock_2_s.gif')]),
    'chest_8_only': page(level=2, x=10, y=12, objects=[LOOT, pic('unlock_8_s.gif')]),
    'monster_loot_chest_8': page(level=2, x=10, y=13, objects=[MOB, LOOT + pic('unlock_8_s.gif')]),
    'no_title': '\r\n'.join(['<TABLE>', '<TR><TD>', '<B>Город</B>', hru(40), '</TD></TR></TABLE>']),
    'exhaustion_without_digits': page(exh='нет'),
    'two_lines': title(2, 13, 5) + '\r\n' + hru(12),
    'title_on_line_1': '\r\n'.join(['<TABLE>', title(2, 13, 5), hru(55), '</TABLE>']),
    'title_on_last_line': '\r\n'.join(['<TABLE>', '<TR>', hru(9), '</TR></TABLE>', title(2, 13, 5)]),
    'invalid_coordinate': page(x='a', y=5, exh='20'),
    'level_17': page(level=17, x=3, y=4),
    'outside_map': page(level=2, x=31, y=5, w=pic('go_w_s.gif')),
    # All four sides open on the corners of the small grid.
    'corner_first': page(level=0, x=1, y=1, n=pic('go_n_s.gif'), s=pic('go_s_s.gif'),
                         w=pic('go_w_s.gif'), e=pic('go_e_s.gif')),
    'corner_last': page(level=0, x=30, y=30, n=pic('go_n_s.gif'), s=pic('go_s_s.gif'),
                        w=pic('go_w_s.gif'), e=pic('go_e_s.gif')),
    'cr_breaks': page(level=2, x=13, y=5, w=pic('go_w_s.gif'), sep='\r'),
    'lf_breaks': page(level=2, x=13, y=5, w=pic('go_w_s.gif'), sep='\n'),
}


def main():
    for name, text in PAGES.items():
        with open(os.path.join(HERE, name + '.html'), 'wb') as f:
            f.write(text.encode('cp1251'))


if __name__ == '__main__':
    main()
