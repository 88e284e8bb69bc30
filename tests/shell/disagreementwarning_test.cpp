// The warnings about the labyrinth a walk is in, on the status line: what
// "Отменить", another labyrinth chosen while the warning stands, and
// "Перейти" leave in the map, and what the line says.
#include "shell/disagreementwarning.h"

#include "browser_support.h"
#include "model/cp1251.h"
#include "model/mapdocument.h"
#include "scan/scanner.h"
#include "shell/statusline.h"
#include "support/mapdiff.h"
#include "support/seededstore.h"

#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace
{
QString U(const std::string &utf8)
{
    return QString::fromStdString(utf8);
}

QString NameOf(int labyrinth)
{
    return U(std::string(LabyrinthName(labyrinth)));
}

// A corridor along row 5 from (1,5) east to (6,5): the page of one of its cells.
std::string CorridorPage(int x)
{
    auto block = [](int n, const std::string &content) {
        const std::string id = "d" + std::to_string(n);
        return "<DIV id=" + id + " name=\"" + id + "\">" + content + "</DIV>\r\n";
    };
    return "<TABLE>\r\n<TBODY>\r\n<DIV id=title name=\"title\"><B>L-0 (" + std::to_string(x) +
           ",5)</B></DIV>\r\n" + Utf8ToCp1251("<DIV id=hru name=\"hru\">измотанность: 12%</DIV>\r\n") +
           block(1, "") + block(7, "") + block(3, x > 1 ? "<IMG src=\"go_w_s.gif\">" : "") +
           block(5, x < 6 ? "<IMG src=\"go_e_s.gif\">" : "");
}

class Warning : public ::testing::Test
{
protected:
    void SetUp() override { Fresh(); }

    // A new document, scanner, status line and warning over the two maps.
    void Fresh()
    {
        warning.reset();
        status = std::make_unique<StatusLine>(nullptr, 60000);
        scanner = std::make_unique<Scanner>();
        SeededStore *store = nullptr;
        document = SeededDocument(store);
        warning = std::make_unique<DisagreementWarning>(*document, *scanner, *status);
        document->SelectLabyrinth(0);
        LoadSeeded(*document, *store, [](MapModel &m) {
            for (int x = 1; x <= 6; ++x) {
                // Labyrinth 2 is the corridor; labyrinth 1 has a passage north to south there.
                *m.CellAt(x, 5, 0, 2) = {0, 0, std::uint8_t(x > 1), std::uint8_t(x < 6), 1, mark::Nothing};
                *m.CellAt(x, 5, 0, 1) = {1, 1, 0, 0, 1, mark::Nothing};
            }
        });
        before = std::make_unique<MapModel>(document->model());
    }

    void Walk(int from, int to)
    {
        for (int x = from; x <= to; ++x) {
            scanner->SetPage(CorridorPage(x));
            warning->ScanFinished(scanner->ScanPage(*document, false));
        }
    }

    QPushButton *Button(const char *caption) const
    {
        for (QPushButton *b : status->findChildren<QPushButton *>())
            if (!b->isHidden() && b->text().remove(QLatin1Char('&')) == QString::fromUtf8(caption))
                return b;
        return nullptr;
    }

    // The cells of a labyrinth that differ from before the walk.
    std::vector<MapPlace> Changed(int labyrinth) const
    {
        std::vector<MapPlace> changed;
        for (const MapPlace &p : CellsThatDiffer(*before, document->model()))
            if (p.labyrinth == labyrinth)
                changed.push_back(p);
        return changed;
    }

    std::unique_ptr<MapDocument> document;
    std::unique_ptr<Scanner> scanner;
    std::unique_ptr<StatusLine> status;
    std::unique_ptr<DisagreementWarning> warning;
    std::unique_ptr<MapModel> before;
};

// "Отменить", and another labyrinth chosen while the warning stands, take
// the whole walk back out of the labyrinth written to, not the one selected
// now, and say how many cells came back.
TEST_F(Warning, TheWalkGoesBackOutOfTheLabyrinthWrittenTo)
{
    for (const bool choose : {false, true}) {
        SCOPED_TRACE(choose ? "another labyrinth chosen" : "Отменить");
        Fresh();
        Walk(1, 2);
        ASSERT_TRUE(status->warningShown());
        ASSERT_TRUE(status->text().startsWith(U("Карта не совпадает с игрой в клетке 1x5 уровня 0")))
            << status->text().toStdString();
        ASSERT_FALSE(Changed(1).empty());
        if (choose) {
            document->SelectLabyrinth(4);
            warning->LabyrinthLeft();
        } else {
            QPushButton *undo = Button("Отменить");
            ASSERT_TRUE(undo);
            undo->click();
        }
        EXPECT_EQ(Changed(1), std::vector<MapPlace>{});
        EXPECT_EQ(Changed(5), std::vector<MapPlace>{});
        EXPECT_FALSE(status->warningStands()) << status->text().toStdString();
        EXPECT_TRUE(status->text().startsWith(U("В «") + NameOf(1) + U("» отменено изменённых клеток: ")))
            << status->text().toStdString();
    }
}

// A few cells on, the corridor's labyrinth is named; "Перейти" selects it,
// the selected one is as before and the corridor holds the walk; "Скрыть"
// puts the name away for as long as it stays the same.
TEST_F(Warning, TheRightLabyrinthIsNamedAndFollowed)
{
    Walk(1, 3);
    const QString named = U("Похоже, это «") + NameOf(2) + U("» (совпало клеток: 3)");
    ASSERT_EQ(status->text(), named);
    ASSERT_TRUE(Button("Скрыть"));
    Button("Скрыть")->click();
    EXPECT_NE(status->text(), named);
    Walk(4, 4);
    EXPECT_FALSE(status->text().startsWith(U("Похоже, это"))) << status->text().toStdString();

    Fresh();
    Walk(1, 4);
    QPushButton *follow = Button("Перейти");
    ASSERT_TRUE(follow) << status->text().toStdString();
    follow->click();
    EXPECT_EQ(document->model().CurLabyrinth, 2);
    EXPECT_EQ(warning->proposed(), 0);
    EXPECT_FALSE(status->warningStands()) << status->text().toStdString();
    EXPECT_EQ(Changed(1), std::vector<MapPlace>{});
    EXPECT_EQ(document->model().CurX, 4);
    // The corridor's cells were all known as the pages show them.
    EXPECT_EQ(Changed(2), std::vector<MapPlace>{});
    Walk(5, 6);
    EXPECT_FALSE(status->warningStands()) << status->text().toStdString();
}
} // namespace
