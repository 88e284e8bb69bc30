#include "largelab.h"

#include <algorithm>
#include <array>
#include <deque>
#include <stdexcept>
#include <vector>

namespace demo
{
namespace
{

// splitmix64: a fixed sequence for a seed, whatever the standard library.
class Random
{
public:
    explicit Random(std::uint64_t seed) : m_state(seed) {}
    std::uint64_t Next()
    {
        std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    int Below(int n) { return static_cast<int>(Next() % static_cast<std::uint64_t>(n)); }
    int Between(int lo, int hi) { return lo + Below(hi - lo + 1); }
    bool Chance(int percent) { return Below(100) < percent; }

private:
    std::uint64_t m_state;
};

enum Dir { West, East, North, South };
constexpr int kDx[] = {-1, 1, 0, 0};
constexpr int kDy[] = {0, 0, -1, 1};
constexpr Dir kOpposite[] = {East, West, South, North};
constexpr char kArrow[] = {'<', '>', '^', 'v'}; // the one-way mark that leads that way

bool IsDoor(char c)
{
    return c == '0' || (c >= '2' && c <= '7');
}

// One level as the lines of its grid; a side is one character shared by the
// two cells it parts, so opening it opens it for both.
class Grid
{
public:
    explicit Grid(int n) : m_n(n), m_rows(static_cast<std::size_t>(2 * n + 1))
    {
        for (int r = 0; r <= 2 * n; ++r)
            for (int c = 0; c <= 2 * n; ++c)
                m_rows[r] += r % 2 == 0 ? (c % 2 == 0 ? '+' : '-') : (c % 2 == 0 ? '|' : '.');
    }
    int size() const { return m_n; }
    bool Inside(int x, int y) const { return x >= 1 && x <= m_n && y >= 1 && y <= m_n; }
    char &Side(int x, int y, Dir d)
    {
        switch (d) {
        case West:
            return m_rows[2 * y - 1][2 * x - 2];
        case East:
            return m_rows[2 * y - 1][2 * x];
        case North:
            return m_rows[2 * y - 2][2 * x - 1];
        case South:
            break;
        }
        return m_rows[2 * y][2 * x - 1];
    }
    char Side(int x, int y, Dir d) const { return const_cast<Grid *>(this)->Side(x, y, d); }
    char &Thing(int x, int y) { return m_rows[2 * y - 1][2 * x - 1]; }
    char Thing(int x, int y) const { return m_rows[2 * y - 1][2 * x - 1]; }
    // A step out of (x, y) that way: open, a door (unless plainOnly), or a one-way leading that way.
    bool Passable(int x, int y, Dir d, bool plainOnly = false) const
    {
        const char c = Side(x, y, d);
        return c == ' ' || c == kArrow[d] || (!plainOnly && IsDoor(c));
    }
    const std::vector<std::string> &rows() const { return m_rows; }

private:
    int m_n;
    std::vector<std::string> m_rows;
};

struct Place {
    int x = 0, y = 0;
};

int Index(const Grid &g, int x, int y)
{
    return (y - 1) * g.size() + (x - 1);
}

// Steps from every cell to `to` (reverse search), -1 where there is no way.
std::vector<int> StepsTo(const Grid &g, Place to, bool plainOnly)
{
    std::vector<int> steps(static_cast<std::size_t>(g.size() * g.size()), -1);
    std::deque<Place> queue{to};
    steps[Index(g, to.x, to.y)] = 0;
    while (!queue.empty()) {
        const Place p = queue.front();
        queue.pop_front();
        for (int d = 0; d < 4; ++d) {
            const int nx = p.x + kDx[d], ny = p.y + kDy[d];
            if (!g.Inside(nx, ny) || steps[Index(g, nx, ny)] >= 0 ||
                !g.Passable(nx, ny, kOpposite[d], plainOnly))
                continue;
            steps[Index(g, nx, ny)] = steps[Index(g, p.x, p.y)] + 1;
            queue.push_back({nx, ny});
        }
    }
    return steps;
}

// Every cell reaches every other one when all reach (1,1) and (1,1) reaches all.
bool StronglyConnected(const Grid &g)
{
    const std::size_t all = static_cast<std::size_t>(g.size() * g.size());
    std::vector<char> seen(all, 0);
    std::vector<Place> stack{{1, 1}};
    seen[0] = 1;
    std::size_t count = 1;
    while (!stack.empty()) {
        const Place p = stack.back();
        stack.pop_back();
        for (int d = 0; d < 4; ++d) {
            const int nx = p.x + kDx[d], ny = p.y + kDy[d];
            if (g.Inside(nx, ny) && !seen[Index(g, nx, ny)] && g.Passable(p.x, p.y, Dir(d))) {
                seen[Index(g, nx, ny)] = 1;
                ++count;
                stack.push_back({nx, ny});
            }
        }
    }
    if (count != all)
        return false;
    const std::vector<int> back = StepsTo(g, {1, 1}, false);
    return std::none_of(back.begin(), back.end(), [](int s) { return s < 0; });
}

// A depth-first maze that goes on straight two times in three where it can:
// long corridors, side branches and dead ends.
void CarveMaze(Grid &g, Random &rnd)
{
    struct Frame {
        int x, y, dir;
    };
    std::vector<char> seen(static_cast<std::size_t>(g.size() * g.size()), 0);
    std::vector<Frame> stack{{1, 1, -1}};
    seen[0] = 1;
    while (!stack.empty()) {
        const Frame f = stack.back();
        std::array<int, 4> options{};
        int k = 0;
        bool straight = false;
        for (int d = 0; d < 4; ++d) {
            const int nx = f.x + kDx[d], ny = f.y + kDy[d];
            if (g.Inside(nx, ny) && !seen[Index(g, nx, ny)]) {
                options[k++] = d;
                straight = straight || d == f.dir;
            }
        }
        if (k == 0) {
            stack.pop_back();
            continue;
        }
        int d = options[rnd.Below(k)];
        if (straight && rnd.Chance(65))
            d = f.dir;
        g.Side(f.x, f.y, Dir(d)) = ' ';
        const int nx = f.x + kDx[d], ny = f.y + kDy[d];
        seen[Index(g, nx, ny)] = 1;
        stack.push_back({nx, ny, d});
    }
}

// Extra openings make loops; a maze alone has exactly one way between two cells.
void AddLoops(Grid &g, Random &rnd, int count)
{
    for (int i = 0; i < count; ++i) {
        const int x = rnd.Between(1, g.size() - 1), y = rnd.Between(1, g.size() - 1);
        g.Side(x, y, rnd.Chance(50) ? East : South) = ' ';
    }
}

class LevelBuilder
{
public:
    LevelBuilder(int n, Random &rnd)
        : grid(n), m_rnd(rnd), m_reserved(static_cast<std::size_t>(n * n), 0), m_oneWay(m_reserved)
    {
        CarveMaze(grid, rnd);
        AddLoops(grid, rnd, n * n / 30);
    }

    void Reserve(int x, int y) { m_reserved[Index(grid, x, y)] = 1; }
    bool Free(int x, int y) const { return !m_reserved[Index(grid, x, y)] && grid.Thing(x, y) == '.'; }
    bool Free(Place p) const { return Free(p.x, p.y); }

    // A one-way passage between (x, y) and its neighbour that way, leading there or back.
    void SetOneWay(int x, int y, Dir d, bool leadsThatWay)
    {
        const int nx = x + kDx[d], ny = y + kDy[d];
        grid.Side(x, y, d) = kArrow[leadsThatWay ? d : kOpposite[d]];
        m_oneWay[Index(grid, x, y)] = 1;
        m_oneWay[Index(grid, nx, ny)] = 1;
    }

    // Turns plain open sides into one-way passages where every cell stays
    // reachable from every other; a cell takes part in one passage at most.
    void AddOneWays(int wanted)
    {
        int made = 0;
        for (int attempt = 0; attempt < 40 * wanted && made < wanted; ++attempt) {
            const int x = m_rnd.Between(1, grid.size() - 1), y = m_rnd.Between(1, grid.size() - 1);
            const Dir d = m_rnd.Chance(50) ? East : South;
            const int nx = x + kDx[d], ny = y + kDy[d];
            if (grid.Side(x, y, d) != ' ' || m_oneWay[Index(grid, x, y)] || m_oneWay[Index(grid, nx, ny)] ||
                m_reserved[Index(grid, x, y)] || m_reserved[Index(grid, nx, ny)])
                continue;
            grid.Side(x, y, d) = kArrow[m_rnd.Chance(50) ? d : kOpposite[d]];
            if (!StronglyConnected(grid)) {
                grid.Side(x, y, d) = ' ';
                continue;
            }
            m_oneWay[Index(grid, x, y)] = 1;
            m_oneWay[Index(grid, nx, ny)] = 1;
            ++made;
        }
    }

    // `perPicture` doors of each picture on plain open sides.
    void AddDoors(int perPicture)
    {
        for (const char door : std::string("0523467"))
            for (int placed = 0; placed < perPicture;) {
                const int x = m_rnd.Between(1, grid.size() - 1), y = m_rnd.Between(1, grid.size() - 1);
                const Dir d = m_rnd.Chance(50) ? East : South;
                const int nx = x + kDx[d], ny = y + kDy[d];
                if (grid.Side(x, y, d) != ' ' || m_reserved[Index(grid, x, y)] ||
                    m_reserved[Index(grid, nx, ny)])
                    continue;
                grid.Side(x, y, d) = door;
                ++placed;
            }
    }

    Place RandomFree(int margin)
    {
        for (;;) {
            const Place p{m_rnd.Between(1 + margin, grid.size() - margin),
                          m_rnd.Between(1 + margin, grid.size() - margin)};
            if (Free(p))
                return p;
        }
    }

    void Scatter(char thing, int count)
    {
        for (int i = 0; i < count; ++i) {
            const Place p = RandomFree(0);
            grid.Thing(p.x, p.y) = thing;
        }
    }

    Grid grid;

private:
    Random &m_rnd;
    std::vector<char> m_reserved, m_oneWay;
};

// The entry hall on level 0, row 1: from the start (1,1) eastward a trap, a
// flag, a one-way passage east from (6,1) to (7,1), door 2 between (9,1) and
// (10,1), open floor to (12,1); the row is open to the south at 1, 6, 7 and 12.
void LayEntryHall(LevelBuilder &level)
{
    Grid &g = level.grid;
    for (int x = 1; x <= 12; ++x) {
        level.Reserve(x, 1);
        if (x < 12)
            g.Side(x, 1, East) = ' ';
    }
    for (int x : {1, 6, 7, 12})
        g.Side(x, 1, South) = ' ';
    g.Thing(3, 1) = 'T';
    g.Thing(4, 1) = 'F';
    level.SetOneWay(6, 1, East, true);
    g.Side(9, 1, East) = '2';
}

// A free cell some 9 to 12 plain steps (no doors) before `to` on the level,
// also free on the other level it will join.
Place NearBefore(const LevelBuilder &level, const LevelBuilder &other, Place to, Random &rnd)
{
    const std::vector<int> steps = StepsTo(level.grid, to, true);
    std::vector<Place> candidates;
    for (int y = 1; y <= level.grid.size(); ++y)
        for (int x = 1; x <= level.grid.size(); ++x) {
            const int s = steps[Index(level.grid, x, y)];
            if (s >= 9 && s <= 12 && level.Free(x, y) && other.Free(x, y))
                candidates.push_back({x, y});
        }
    if (candidates.empty())
        throw std::runtime_error("no cell 9 to 12 steps before the exit's way");
    return candidates[static_cast<std::size_t>(rnd.Below(static_cast<int>(candidates.size())))];
}

void PutStairs(LevelBuilder &upper, LevelBuilder &lower, Place p)
{
    upper.grid.Thing(p.x, p.y) = 'D';
    lower.grid.Thing(p.x, p.y) = 'U';
}

} // namespace

std::string MakeLargeLabyrinth(std::uint32_t seed, const LargeLabyrinthPlan &plan)
{
    if (plan.levels < 3 || plan.size < 30)
        throw std::runtime_error("a large labyrinth needs at least 3 levels of 30 x 30");
    Random rnd(seed);
    std::vector<LevelBuilder> levels;
    levels.reserve(static_cast<std::size_t>(plan.levels));
    for (int l = 0; l < plan.levels; ++l)
        levels.emplace_back(plan.size, rnd);
    LayEntryHall(levels[0]);
    if (!StronglyConnected(levels[0].grid))
        throw std::runtime_error("the entry hall cuts level 0 apart; try another seed");
    for (LevelBuilder &level : levels) {
        level.AddOneWays(30);
        level.AddDoors(4);
    }

    // The exit on the deepest level, and a short way down to it: stairs from
    // level levels-2 some ten steps before it, and stairs from levels-3 some
    // ten steps before those.
    const int deepest = plan.levels - 1;
    const Place exit = levels[deepest].RandomFree(plan.size / 5);
    levels[deepest].grid.Thing(exit.x, exit.y) = 'E';
    const Place lastStairs = NearBefore(levels[deepest], levels[deepest - 1], exit, rnd);
    PutStairs(levels[deepest - 1], levels[deepest], lastStairs);
    const Place stairsBefore = NearBefore(levels[deepest - 1], levels[deepest - 2], lastStairs, rnd);
    PutStairs(levels[deepest - 2], levels[deepest - 1], stairsBefore);
    // More stairs, far apart: two pairs between every two levels at least.
    for (int l = 0; l < deepest; ++l) {
        const int pairs = l + 2 >= deepest ? 1 : 2;
        for (int i = 0; i < pairs;) {
            const Place p = levels[l].RandomFree(2);
            if (!levels[l + 1].Free(p))
                continue;
            PutStairs(levels[l], levels[l + 1], p);
            ++i;
        }
    }
    for (LevelBuilder &level : levels) {
        level.Scatter('T', 12);
        level.Scatter('F', 3);
        level.Scatter('M', 12);
        level.Scatter('R', 8);
        for (const char chest : std::string("23456780"))
            level.Scatter(chest, 1);
    }

    std::string text = "# " + std::string(plan.name) +
                       ": the demo's large labyrinth, written by tropinets-demo-makelarge (seed " +
                       std::to_string(seed) + ")\n";
    text += "number " + std::to_string(plan.number) + "\nname " + plan.name + "\nstart 0 1 1\n";
    for (int l = 0; l < plan.levels; ++l) {
        text += "\nlevel " + std::to_string(l) + "\n";
        for (const std::string &row : levels[l].grid.rows())
            text += row + "\n";
    }
    return text;
}

} // namespace demo
