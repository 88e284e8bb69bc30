// The scanner over the cells of every labyrinth the demo game serves (every
// cell of those up to 40×40, the first 3000 pages' worth of larger ones), fed
// the labyrinth frame's pages over HTTP as the game sends them, without the
// window: with the right labyrinth selected the map never disagrees with the
// page, one-way passages, doors and stairs included.

#include "e2e_support.h"
#include "storage/mapfolder.h"

#include "labyrinth.h"
#include "model/mapdocument.h"
#include "scan/recordingsound.h"
#include "scan/scanner.h"

#include <QWebEngineSettings>

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace
{

using Place = std::tuple<int, int, int>; // level, x, y

// One player of the demo game over plain HTTP.
class GameClient
{
public:
    explicit GameClient(int port) : m_http("127.0.0.1", port) {}

    bool LogIn()
    {
        const auto res = m_http.Post("/login.php", "login=walker", "application/x-www-form-urlencoded");
        if (!res)
            return false;
        const std::string cookie = res->get_header_value("Set-Cookie");
        const std::size_t end = cookie.find(';');
        m_headers = {{"Cookie", cookie.substr(0, end)}};
        return cookie.rfind("sid=", 0) == 0;
    }
    bool Enter(int number)
    {
        const auto res = m_http.Get("/enter.php?lab=" + std::to_string(number), m_headers);
        return res && res->status == 303;
    }
    std::optional<std::string> Get(const std::string &path)
    {
        const auto res = m_http.Get(path, m_headers);
        return res && res->status == 200 ? std::optional(res->body) : std::nullopt;
    }
    std::optional<std::string> Post(const std::string &path, const std::string &form)
    {
        const auto res = m_http.Post(path, m_headers, form, "application/x-www-form-urlencoded");
        return res && res->status == 200 ? std::optional(res->body) : std::nullopt;
    }

private:
    httplib::Client m_http;
    httplib::Headers m_headers;
};

// A step of the walk: a move in a direction, or the stairs of the cell.
struct Step {
    std::optional<demo::Direction> move; // nothing: the stairs
    Place to;
};

// Where the player can go from a cell of the labyrinth file, as the game allows.
std::vector<Step> StepsFrom(const demo::Labyrinth &lab, const Place &from)
{
    const auto [level, x, y] = from;
    const demo::Level &l = lab.levels[std::size_t(level)];
    const demo::Cell &cell = l.At(x, y);
    std::vector<Step> steps;
    const std::pair<demo::Direction, std::pair<int, int>> moves[] = {
        {demo::Direction::West, {-1, 0}},
        {demo::Direction::East, {1, 0}},
        {demo::Direction::North, {0, -1}},
        {demo::Direction::South, {0, 1}},
    };
    for (const auto &[dir, d] : moves)
        if (demo::SideOf(cell, dir).kind != demo::Side::Wall && l.Contains(x + d.first, y + d.second))
            steps.push_back({dir, {level, x + d.first, y + d.second}});
    if (cell.thing == demo::Thing::StairsDown && level + 1 < int(lab.levels.size()))
        steps.push_back({std::nullopt, {level + 1, x, y}});
    if (cell.thing == demo::Thing::StairsUp && level > 0)
        steps.push_back({std::nullopt, {level - 1, x, y}});
    return steps;
}

// The steps to the nearest place not yet visited, by breadth-first search; empty when none is left.
std::vector<Step> PathToUnvisited(const demo::Labyrinth &lab, const Place &from,
                                  const std::set<Place> &visited)
{
    std::map<Place, std::pair<Place, Step>> cameFrom;
    std::deque<Place> queue{from};
    std::set<Place> seen{from};
    while (!queue.empty()) {
        const Place here = queue.front();
        queue.pop_front();
        if (!visited.count(here)) {
            std::vector<Step> path;
            for (Place p = here; p != from; p = cameFrom.at(p).first)
                path.insert(path.begin(), cameFrom.at(p).second);
            return path;
        }
        for (const Step &s : StepsFrom(lab, here))
            if (seen.insert(s.to).second) {
                cameFrom.emplace(s.to, std::make_pair(here, s));
                queue.push_back(s.to);
            }
    }
    return {};
}

// The exhaustion a raw page shows, or -1.
int ExhaustionOf(const std::string &page)
{
    static const std::string marker = Cp1251("измотанность: ");
    const std::size_t at = page.find(marker);
    return at == std::string::npos ? -1 : std::atoi(page.c_str() + at + marker.size());
}

// The pages as the program reads them: the engine's markup of each page,
// many pages at a time as frames of one document.
std::vector<std::optional<std::string>> AsTheEngineReadsThem(const std::vector<std::string> &pages,
                                                             const QString &base)
{
    constexpr std::size_t Batch = 200;
    std::vector<std::optional<std::string>> markup;
    BrowserView view;
    view.resize(400, 300);
    // The markup names the pictures; loading them only takes time.
    view.settings()->setAttribute(QWebEngineSettings::AutoLoadImages, false);
    for (std::size_t first = 0; first < pages.size(); first += Batch) {
        const std::size_t end = std::min(pages.size(), first + Batch);
        QByteArray top = "<html><body>";
        for (std::size_t i = first; i < end; ++i) {
            QByteArray escaped = QByteArray::fromStdString(pages[i]);
            escaped.replace("&", "&amp;").replace("\"", "&quot;");
            top += "<iframe name=\"no_combat\" srcdoc=\"" + escaped + "\"></iframe>";
        }
        top += "</body></html>";
        if (!LoadHtmlAndWait(view, top, QUrl(base + "/"))) {
            ADD_FAILURE() << "the frames did not load";
            return {};
        }
        // All reads of the batch at once, then one wait for their answers.
        const std::size_t at = markup.size();
        markup.resize(at + (end - first));
        std::size_t answered = 0;
        for (std::size_t i = first; i < end; ++i)
            ReadFrameMarkup(FrameRef{&view, QStringLiteral("frames[%1]").arg(i - first), {}, {}},
                            [&markup, &answered, slot = at + (i - first)](std::optional<std::string> m) {
                                markup[slot] = std::move(m);
                                ++answered;
                            });
        if (!WaitUntil([&] { return answered == end - first; }, 60000)) {
            ADD_FAILURE() << "the frames were not all read";
            return {};
        }
    }
    return markup;
}

TEST(DemoScan, EveryCellOfEveryLabyrinthAgreesWithItsMap)
{
    DemoGameProcess game;
    ASSERT_TRUE(game.start()) << game.error().toStdString();
    GameClient client(game.port());
    ASSERT_TRUE(client.LogIn());

    const std::vector<demo::Labyrinth> labyrinths = demo::LoadLabyrinths(TROP_DEMO_DIR "/labyrinths");
    ASSERT_FALSE(labyrinths.empty());
    for (const demo::Labyrinth &lab : labyrinths) {
        SCOPED_TRACE("labyrinth " + std::to_string(lab.number) + " " + lab.name);

        // The walk over HTTP: every place reachable from the start, each
        // page as the game sent it, with where it must show the player.
        ASSERT_TRUE(client.Enter(lab.number));
        Place here{lab.startLevel, lab.startX, lab.startY};
        std::vector<std::string> pages;
        std::vector<Place> expected;
        std::optional<std::string> page = client.Get("/lab.php");
        ASSERT_TRUE(page);
        pages.push_back(*page);
        expected.push_back(here);
        std::set<Place> visited{here};
        // The engine reads some 40 pages a second: the large labyrinth (over
        // 50,000 places) is walked as far as its first pages reach, stairs
        // included; the smaller ones whole.
        constexpr std::size_t PageBudget = 3000;
        for (std::vector<Step> path;
             pages.size() < PageBudget && !(path = PathToUnvisited(lab, here, visited)).empty();)
            for (const Step &step : path) {
                if (ExhaustionOf(pages.back()) < 30) {
                    ASSERT_TRUE(client.Post("/rest.php", "d=0"));
                }
                page = step.move ? client.Post("/move.php", "d=" + std::to_string(int(*step.move)))
                                 : client.Post("/stairs.php", "d=0");
                ASSERT_TRUE(page);
                pages.push_back(*page);
                expected.push_back(step.to);
                here = step.to;
                visited.insert(here);
            }

        // The scans, in the walk's order, with the right labyrinth selected.
        const std::vector<std::optional<std::string>> markup = AsTheEngineReadsThem(pages, game.address());
        ASSERT_EQ(markup.size(), pages.size());
        MapDocument document(std::make_unique<MapFolder>(".")); // never loaded nor saved
        document.SelectLabyrinth(lab.number - 1);
        Scanner scanner;
        RecordingSound sound;
        int warnings = 0;
        for (std::size_t i = 0; i < markup.size(); ++i) {
            ASSERT_TRUE(markup[i]) << "page " << i << " not read";
            scanner.SetPage(*markup[i]);
            const ScanResult result = scanner.ScanPage(document, false);
            ASSERT_FALSE(result.ended) << "page " << i << ": the scan stopped (" << int(result.stop) << ")";
            const auto [level, x, y] = expected[i];
            ASSERT_EQ(
                std::make_tuple(scanner.memory().LastLevel, scanner.memory().LastX, scanner.memory().LastY),
                expected[i])
                << "page " << i;
            if (result.disagreement && ++warnings <= 5)
                ADD_FAILURE() << "a disagreement at L-" << level << " (" << x << "," << y << ")";
        }
        EXPECT_EQ(warnings, 0);
        EXPECT_FALSE(document.watchingScans());
        for (const auto &[level, x, y] : visited)
            EXPECT_EQ(document.model().CellAt(x, y, level, lab.number)->Explored, 1)
                << "L-" << level << " (" << x << "," << y << ")";
        std::cout << lab.name << ": " << visited.size() << " places, " << pages.size() << " pages\n";
    }
}

} // namespace
