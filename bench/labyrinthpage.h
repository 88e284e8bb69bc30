#pragma once
// The labyrinth frame of the game at L-2 (13, y) of «Лагденойский Лес», in
// Windows-1251 as the game sends it: title, exhaustion, the four blocks, and
// optionally a monster and the rest of the frame (hero panel, tooltips) as
// filler up to `bytes`.

#include "model/cp1251.h"

#include <cstddef>
#include <string>

inline std::string LabyrinthPage(int y, bool monster = false, std::size_t bytes = 0)
{
    const std::string img = "<IMG style=\"CURSOR: pointer\" src=\"http://img.example/labirint/";
    std::string page = "<TABLE cellSpacing=0 cellPadding=0 width=\"100%\" border=0>\r\n<TBODY>\r\n";
    page += "<TR><TD vAlign=top align=middle>\r\n";
    page += Utf8ToCp1251("<DIV id=title name=\"title\"><B>L-2 (13," + std::to_string(y) +
                         ")</B> Лагденойский Лес</DIV>\r\n");
    page += Utf8ToCp1251("<DIV id=hru name=\"hru\">измотанность: 12%</DIV>\r\n");
    page += "<TABLE cellSpacing=0 cellPadding=0 border=0>\r\n";
    page += "<TR><TD></TD><TD><DIV id=d1 name=\"d1\">" + img +
            "go_n_s.gif\" onclick=\"javascript: goTo(1)\"></DIV></TD><TD></TD></TR>\r\n";
    page += "<TR><TD><DIV id=d3 name=\"d3\">" + img + "go5_s.gif\"></DIV></TD>\r\n";
    page += "<TD>" + img + "me.gif\"></TD>\r\n";
    page += "<TD><DIV id=d5 name=\"d5\"></DIV></TD></TR>\r\n";
    page += "<TR><TD></TD><TD><DIV id=d7 name=\"d7\">" + img + "go_s_s.gif\"></DIV></TD><TD></TD></TR>\r\n";
    page += "</TABLE>\r\n";
    if (monster)
        page += img + "mob_17.gif\" onclick=\"javascript: oIm('5301')\">\r\n";
    const std::string filler =
        Utf8ToCp1251("<TR><TD class=stat title=\"Сила героя\">Сила</TD><TD class=val>123</TD>"
                     "<TD><A href=\"javascript: info(17)\">подробнее</A></TD></TR>\r\n");
    while (page.size() + filler.size() + 40 < bytes)
        page += filler;
    page += "</TD></TR></TBODY></TABLE>\r\n";
    return page;
}
