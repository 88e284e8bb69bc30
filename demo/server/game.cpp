/*
 * Serves a small labyrinth game to a browser through httplib. Install ties each address to a
 * handler; for a player's pages it first takes the lock and finds the session by its cookie, then
 * the handler changes that session and answers with the labyrinth page or a redirect to the
 * frameset. The labyrinths are shared by the players and stay unchanged, while position, strength
 * and beaten monsters live in each session. Pages are put together in UTF-8 and converted to
 * Windows-1251 as they are sent. GameServer runs the same handlers on a request held in memory.
 */
#include "game.h"

#include "pictures.h"
#include "text.h"

#include <httplib.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

namespace demo
{
namespace
{

// Checked before the conversion from Windows-1251, where a character is one byte, so this is also
// 64 characters. The UTF-8 text kept in the session can be longer.
constexpr std::size_t kMaxLogin = 64; // bytes of a login or a looked-up nick
constexpr const char *kCookie = "sid";

// Has to name the code page SendPage converts to. The browser sends the forms back in it too, and
// Login decodes them accordingly.
const char *const kHead = "<meta charset=\"windows-1251\">";

// Escapes the title but inserts head and body as they are, so callers escape a player's text
// themselves. The result is UTF-8, meant for SendPage.
std::string Page(const std::string &title, const std::string &head, const std::string &body)
{
    return "<!DOCTYPE html>\n<html><head>" + std::string(kHead) + "<title>" + HtmlEscape(title) + "</title>" +
           head + "</head><body>" + body + "</body></html>\n";
}

// Four 32-bit random values of eight hex digits each make the 32 characters IsId expects. The
// device is shared between calls; NewSession is called with mutex_ held, which keeps two threads
// from using it at once.
std::string NewId()
{
    static std::random_device device;
    static const char hex[] = "0123456789abcdef";
    std::string id;
    for (int i = 0; i < 4; ++i) {
        std::uint32_t r = device();
        // Takes the lowest digit first: 0x1234abcd is appended as "dcba4321".
        for (int j = 0; j < 8; ++j, r >>= 4)
            id += hex[r & 15];
    }
    return id;
}

// Accepts just the shape NewId makes, lower case included, so a malformed cookie is turned away
// before the session lookup.
bool IsId(std::string_view s)
{
    return s.size() == 32 && std::all_of(s.begin(), s.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

// The value of one cookie from the Cookie header, or "".
std::string CookieValue(const httplib::Request &req, std::string_view name)
{
    const std::string header = req.get_header_value("Cookie");
    std::size_t pos = 0;
    // Cuts the header at each ';'. For "a=1; sid=ab" the second part loses its leading space, its
    // '=' is at 3 and the result is "ab". The first match wins, and a part without '=' is passed
    // over.
    while (pos < header.size()) {
        std::size_t end = header.find(';', pos);
        if (end == std::string::npos)
            end = header.size();
        std::string_view part(header.data() + pos, end - pos);
        while (!part.empty() && part.front() == ' ')
            part.remove_prefix(1);
        const std::size_t eq = part.find('=');
        if (eq != std::string_view::npos && part.substr(0, eq) == name)
            return std::string(part.substr(eq + 1));
        pos = end + 1;
    }
    return {};
}

// A whole decimal number in [lo, hi], or nullopt.
std::optional<int> IntParam(const httplib::Request &req, const char *key, int lo, int hi)
{
    // A parameter given twice is refused rather than read from its first value.
    if (!req.has_param(key) || req.get_param_value_count(key) != 1)
        return std::nullopt;
    const std::string v = req.get_param_value(key);
    // At most nine digits keeps std::stoi from overflowing, as 999999999 fits an int. Signs and
    // spaces are refused, while leading zeros pass: "007" is 7.
    if (v.empty() || v.size() > 9 ||
        !std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    const int n = std::stoi(v);
    if (n < lo || n > hi)
        return std::nullopt;
    return n;
}

// Status 303 makes the browser fetch the target with GET even after a POST, so reloading the page
// it lands on does not send the form again.
void Redirect(httplib::Response &res, const std::string &to)
{
    res.set_redirect(to, 303);
    res.set_header("Cache-Control", "no-store");
}

// Texts for answers that carry a status but no page of their own; the handlers set in Install ask
// for them.
const char *StatusText(int status)
{
    switch (status) {
    case 400:
        return "Неверный запрос.";
    case 403:
        return "Доступ запрещён.";
    case 404:
        return "Такой страницы нет.";
    case 405:
        return "Этот запрос здесь не принимается.";
    case 413:
        return "Слишком большой запрос.";
    default:
        return status >= 500 ? "Ошибка сервера." : "Ошибка.";
    }
}

// The move script, the stairs and the rest all post the one form of the page.
const char *const kLabScript =
    "<script>"
    "function act(path, d) { var f = document.getElementById('act'); f.action = path;"
    " f.elements['d'].value = d; f.submit(); }"
    "function goTo(n) { act('/move.php', n); }"
    "function stairs() { act('/stairs.php', 0); }"
    "function rest() { act('/rest.php', 0); }"
    "function oIm(id) { top.location.href = '/fight.php?m=' + id; }"
    "</script>";

// A wall is drawn by the :empty rules, which match a block with nothing in it, not even a space or
// line break. LabMarkup therefore closes a wall's block right after opening it.
const char *const kLabStyle =
    "<style>"
    "body { background: #1e1e1e; color: #e0d8b0; font-family: sans-serif; margin: 8px; }"
    ".nav { display: grid; grid-template-columns: 44px 44px 44px; grid-template-rows: 44px 44px 44px; }"
    "#d1 { grid-area: 1 / 2; } #d3 { grid-area: 2 / 1; } #d5 { grid-area: 2 / 3; } #d7 { grid-area: 3 / 2; }"
    ".me { grid-area: 2 / 2; background: #444; border-radius: 20px; }"
    "#d1:empty, #d3:empty, #d5:empty, #d7:empty { background: #5a4a3a; }" // a wall
    ".msg { color: #ff9f7f; min-height: 1.2em; } img { border: 0; vertical-align: middle; }"
    "a { color: #9fd0ff; }"
    "</style>";

} // namespace

// The way out for the HTML pages here: takes UTF-8 and sends Windows-1251. They depend on the
// session's state, so the browser is told not to store them.
void SendPage(httplib::Response &res, const std::string &utf8Html)
{
    res.set_content(ToCp1251(utf8Html), "text/html; charset=windows-1251");
    res.set_header("Cache-Control", "no-store");
}

// Escapes the message, so it may be plain text but not markup. The body it leaves also tells the
// error handler in Install that the answer already has its page.
void ErrorPage(httplib::Response &res, int status, const std::string &message)
{
    res.status = status;
    SendPage(res, Page("Ошибка " + std::to_string(status), "",
                       "<h1>Ошибка " + std::to_string(status) + "</h1><p>" + HtmlEscape(message) +
                           "</p><p><a href=\"/\" target=\"_top\">На страницу входа</a></p>"));
}

DemoGame::DemoGame(std::vector<Labyrinth> labyrinths, GameOptions options)
    : labs_(std::move(labyrinths)), options_(std::move(options))
{
    // NewSession puts each new player into labyrinth 0, so an empty list cannot be played.
    if (labs_.empty())
        throw LabyrinthError("the demo game needs at least one labyrinth");
}

// The handlers keep this pointer, so the game has to outlive the server it is installed on.
void DemoGame::Install(httplib::Server &server)
{
    // For pages that need no session found beforehand. They run without the lock, and those that
    // touch sessions_ take it themselves.
    auto bind = [this](void (DemoGame::*page)(const httplib::Request &, httplib::Response &)) {
        return [this, page](const httplib::Request &req, httplib::Response &res) { (this->*page)(req, res); };
    };
    // A request body above 64 KB is answered by httplib with status 413, which StatusText has a
    // text for.
    server.set_payload_max_length(64 * 1024);
    // A page of a logged-in player: the lookup holds the lock for the whole page.
    auto session = [this](void (DemoGame::*page)(Session &, const httplib::Request &, httplib::Response &)) {
        return [this, page](const httplib::Request &req, httplib::Response &res) {
            std::lock_guard lock(mutex_);
            // Points into sessions_, where a login or logout on another thread may erase the
            // entry, so it is valid just as long as the lock is held.
            Session *s = FindSession(req);
            if (!s)
                return ErrorPage(res, 403, "Сессия не найдена. Войдите снова.");
            (this->*page)(*s, req, res);
        };
    };
    server.Get("/", [this](const httplib::Request &req, httplib::Response &res) {
        std::lock_guard lock(mutex_);
        // A player with a live session skips the form and goes on with the game.
        if (FindSession(req))
            Redirect(res, "/main.php");
        else
            LoginForm(res, "");
    });
    server.Get("/login.php",
               [this](const httplib::Request &, httplib::Response &res) { LoginForm(res, ""); });
    server.Post("/login.php", bind(&DemoGame::Login));
    server.Get("/logout.php", bind(&DemoGame::Logout));
    server.Get("/main.php", session(&DemoGame::MainPage));
    server.Get("/menu.php", session(&DemoGame::MenuPage));
    server.Get("/lab.php", session(&DemoGame::LabPage));
    server.Post("/move.php", session(&DemoGame::Move));
    server.Post("/rest.php", session(&DemoGame::Rest));
    server.Post("/stairs.php", session(&DemoGame::Stairs));
    server.Get("/enter.php", session(&DemoGame::Enter));
    server.Get("/fight.php", session(&DemoGame::Fight));
    server.Get("/army.php", session(&DemoGame::ArmyPage));
    server.Post("/win.php", session(&DemoGame::Win));
    server.Get("/popup.php", bind(&DemoGame::PopupPage));
    server.Get("/cgi/pl_info.php", bind(&DemoGame::PlayerInfo));
    server.Get("/static/.*", bind(&DemoGame::StaticFile));
    server.Get("/pic/.*", bind(&DemoGame::Picture));
    // httplib calls this for error statuses set by a handler too, so a body already written, as by
    // ErrorPage, is left alone.
    server.set_error_handler([](const httplib::Request &, httplib::Response &res) {
        if (res.body.empty())
            ErrorPage(res, res.status, StatusText(res.status));
    });
    // An exception out of a handler becomes a plain 500 page, without the exception's own text.
    // Whatever the handler had written is dropped first.
    server.set_exception_handler([](const httplib::Request &, httplib::Response &res, std::exception_ptr) {
        res.body.clear();
        ErrorPage(res, 500, StatusText(500));
    });
}

// Call with mutex_ held. Gives null for a missing or malformed cookie and for a session that was
// erased. Finding one also counts as a use and credits the strength regained since the last
// request, so handlers see the current value.
DemoGame::Session *DemoGame::FindSession(const httplib::Request &req)
{
    const std::string id = CookieValue(req, kCookie);
    if (!IsId(id))
        return nullptr;
    auto it = sessions_.find(id);
    if (it == sessions_.end())
        return nullptr;
    // clock_ counts uses and is no time of day: a larger lastUse means more recently used.
    it->second.lastUse = ++clock_;
    Recover(it->second);
    return &it->second;
}

// Call with mutex_ held. Makes room by erasing the sessions unused the longest: with a limit of 2
// and lastUse 5 and 9, the one with 5 goes. The new id is handed back through the parameter for
// the cookie.
DemoGame::Session &DemoGame::NewSession(const std::string &loginUtf8, std::string &id)
{
    // The limit counts as at least 1. With 0 the loop would go on with an empty map and erase its
    // end.
    while (sessions_.size() >= std::max<std::size_t>(options_.maxSessions, 1)) {
        auto oldest = std::min_element(sessions_.begin(), sessions_.end(), [](const auto &a, const auto &b) {
            return a.second.lastUse < b.second.lastUse;
        });
        sessions_.erase(oldest);
    }
    do
        id = NewId();
    while (sessions_.count(id));
    Session &s = sessions_[id];
    s.login = loginUtf8;
    // The option may lie outside the range, while the rest of the code expects 0 to kFullStrength.
    s.exhaustion = std::clamp(options_.startExhaustion, 0, kFullStrength);
    s.recoveredAt = std::chrono::steady_clock::now();
    s.lastUse = ++clock_;
    EnterLabyrinth(s, 0);
    return s;
}

// Despite its name, exhaustion is the strength left: steps and traps lower it, and kFullStrength
// is fully rested. No timer runs; the gain is worked out from the time passed whenever the session
// is looked up.
void DemoGame::Recover(Session &s)
{
    const auto now = std::chrono::steady_clock::now();
    // Time spent at full strength must not be saved up, so the starting point moves along.
    // Otherwise the first step after a long pause would be refunded at once.
    if (options_.recoverySeconds <= 0 || s.exhaustion >= kFullStrength) {
        s.recoveredAt = now;
        return;
    }
    const auto step = std::chrono::seconds(options_.recoverySeconds);
    // Whole points only, the division dropping the rest: with 10 seconds a point, 25 seconds give
    // 2.
    const auto gained = (now - s.recoveredAt) / step;
    if (gained <= 0)
        return;
    // The sum is cut to the limit before the narrowing to int, so a long absence cannot overflow
    // it.
    s.exhaustion = static_cast<int>(std::min<long long>(kFullStrength, s.exhaustion + gained));
    // Moves on by the time paid out and not to now, so in that example the 5 seconds left over
    // count towards the next point.
    s.recoveredAt += gained * step;
}

// Takes an index into labs_, not a labyrinth's number, and at() throws when it is out of range.
// Strength, beaten monsters and the message are kept.
void DemoGame::EnterLabyrinth(Session &s, std::size_t lab)
{
    const Labyrinth &l = labs_.at(lab);
    s.lab = lab;
    s.level = l.startLevel;
    s.x = l.startX;
    s.y = l.startY;
    s.fighting = false;
}

// Indexes without a check of its own: lab, level and position must be valid, which EnterLabyrinth,
// Move and Stairs see to.
const Cell &DemoGame::Here(const Session &s) const
{
    return labs_[s.lab].levels[s.level].At(s.x, s.y);
}

// The cell keeps its monster for good; a win is noted in the player's own session, so other
// players still meet it. The labyrinth's index is part of the key because MonsterId is given just
// level and position.
bool DemoGame::MonsterAlive(const Session &s) const
{
    return Here(s).thing == Thing::Monster && !s.beaten.count({s.lab, MonsterId(s.level, s.x, s.y)});
}

// An empty message shows the form without a notice.
void DemoGame::LoginForm(httplib::Response &res, const std::string &message)
{
    std::string body = "<h1>Лига Героев: демо-игра</h1>";
    if (!message.empty())
        body += "<p class=\"msg\">" + HtmlEscape(message) + "</p>";
    body += "<form method=\"post\" action=\"/login.php\"><table>"
            "<tr><td>Логин</td><td><input name=\"login\" size=\"16\"></td></tr>"
            "<tr><td>Пароль</td><td><input name=\"password\" size=\"16\" type=\"password\"></td></tr>"
            "<tr><td colspan=\"2\"><input type=\"submit\" value=\"Войти\"></td></tr>"
            "</table></form><p>Любой непустой логин впускается; пароль не проверяется.</p>";
    SendPage(res, Page("Вход", "", body));
}

// Each login opens a new session, even for a name already playing. The earlier one stays until it
// logs out or NewSession needs its place.
void DemoGame::Login(const httplib::Request &req, httplib::Response &res)
{
    if (req.get_param_value_count("login") > 1 || req.get_param_value_count("password") > 1)
        return ErrorPage(res, 400, "Поле формы повторяется.");
    // Still in Windows-1251 here, which the length check counts on.
    const std::string raw = req.get_param_value("login");
    if (raw.empty())
        return LoginForm(res, "Введите логин.");
    if (raw.size() > kMaxLogin)
        return LoginForm(res, "Логин длиннее " + std::to_string(kMaxLogin) + " знаков.");
    // The form is sent in the page's code page, Windows-1251.
    const std::string login = FromCp1251(raw);
    std::string id;
    {
        // Held just for the change to sessions_; the answer is built after the block from local
        // values.
        std::lock_guard lock(mutex_);
        NewSession(login, id);
    }
    res.set_header("Set-Cookie", std::string(kCookie) + "=" + id + "; Path=/; HttpOnly; SameSite=Lax");
    Redirect(res, "/main.php");
}

// Also works without a session: the cookie is cleared and the browser sent to the login form
// either way.
void DemoGame::Logout(const httplib::Request &req, httplib::Response &res)
{
    {
        std::lock_guard lock(mutex_);
        const std::string id = CookieValue(req, kCookie);
        if (IsId(id))
            sessions_.erase(id);
    }
    // The browser drops a cookie when name and path match the ones it was set with, so the path
    // has to stay the same as in Login.
    res.set_header("Set-Cookie", std::string(kCookie) + "=; Path=/; Max-Age=0");
    Redirect(res, "/");
}

// The fight and the labyrinth are two different frames under the menu. Fight and Win redirect
// here, so that the frameset is rebuilt with the frame that fits the new state.
void DemoGame::MainPage(Session &s, const httplib::Request &, httplib::Response &res)
{
    const std::string second = s.fighting ? "<frame name=\"your_army\" src=\"/army.php\">"
                                          : "<frame name=\"no_combat\" src=\"/lab.php\">";
    SendPage(res, "<html><head>" + std::string(kHead) +
                      "<title>Лига Героев: демо</title></head>"
                      "<frameset rows=\"64,*\"><frame name=\"menu\" src=\"/menu.php\">" +
                      second + "</frameset></html>\n");
}

void DemoGame::MenuPage(Session &s, const httplib::Request &, httplib::Response &res)
{
    std::string labs;
    for (const Labyrinth &l : labs_)
        labs += " <a href=\"/enter.php?lab=" + std::to_string(l.number) + "\" target=\"_top\">" +
                HtmlEscape(l.name) + "</a>";
    // Converted first and percent-encoded after, because PlayerInfo reads the decoded bytes as
    // Windows-1251.
    const std::string nick = UrlEncode(ToCp1251(s.login));
    const std::string body = "<div class=\"menu\"><b>" + HtmlEscape(s.login) + "</b> | Лабиринты:" + labs +
                             " | <a id=\"help\" href=\"/popup.php?kind=help\""
                             " onclick=\"window.open('/popup.php?kind=help', 'help', "
                             "'width=420,height=320'); return false;\">Справка</a>"
                             " | <a id=\"news\" href=\"/popup.php?kind=news\" target=\"_blank\">Новости</a>"
                             " | <a id=\"me\" href=\"/cgi/pl_info.php?login=" +
                             nick +
                             "\" target=\"_blank\">О персонаже</a>"
                             " | <a href=\"/logout.php\" target=\"_top\">Выйти</a></div>";
    SendPage(res, Page("Меню",
                       "<style>body { background: #333; color: #eee; font-family: sans-serif; }"
                       " a { color: #9fd0ff; }</style>",
                       body));
}

// Builds the page for the player's cell and uses up the pending message, so a handler sets
// s.message before the call and the text appears once.
std::string DemoGame::LabMarkup(Session &s)
{
    const Labyrinth &lab = labs_[s.lab];
    const Cell &cell = Here(s);
    std::string b;
    b += "<div class=\"head\"><p>Лабиринт: " + HtmlEscape(lab.name) + "</p></div>\n";
    b += "<div id=\"hru\" name=\"hru\">измотанность: " + std::to_string(s.exhaustion) + "%</div>\n";
    b += "<div id=\"title\" name=\"title\"><b>L-" + std::to_string(s.level) + " (" + std::to_string(s.x) +
         "," + std::to_string(s.y) + ")</b></div>\n";
    b += "<div class=\"msg\">" + HtmlEscape(s.message) + "</div>\n";
    s.message.clear();

    // Blocks d1 north, d7 south, d3 west, d5 east, each with its move.
    struct Block {
        const char *id;
        Direction dir;
        const char *open;
    };
    // The number of the direction goes into goTo() and returns to Move as d, which takes 1 to 4,
    // so the Direction values must stay in that range.
    static const Block blocks[] = {{"d1", Direction::North, "go_n_s.gif"},
                                   {"d7", Direction::South, "go_s_s.gif"},
                                   {"d3", Direction::West, "go_w_s.gif"},
                                   {"d5", Direction::East, "go_e_s.gif"}};
    b += "<div class=\"nav\">\n";
    for (const Block &bl : blocks) {
        const Side &side = SideOf(cell, bl.dir);
        b += std::string("<div id=\"") + bl.id + "\" name=\"" + bl.id + "\">";
        if (side.kind != Side::Wall) {
            // An open side has a picture for its direction, while a door's depends on its number
            // alone: door 5 is "go5_s.gif" on any side.
            const std::string pic =
                side.kind == Side::Open ? std::string(bl.open) : "go" + std::to_string(side.door) + "_s.gif";
            b += "<a href=\"javascript:goTo(" + std::to_string(static_cast<int>(bl.dir)) +
                 ")\"><img src=\"/pic/" + pic + "\" width=\"40\" height=\"40\" alt=\"\"></a>";
        }
        b += "</div>\n";
    }
    b += "<div class=\"me\"></div></div>\n";

    std::string thing;
    switch (cell.thing) {
    case Thing::None:
        break;
    case Thing::StairsDown:
        thing = "<a href=\"javascript:stairs()\"><img src=\"/pic/go_d_s.gif\" alt=\"\"></a> Лестница вниз";
        break;
    case Thing::StairsUp:
        thing = "<a href=\"javascript:stairs()\"><img src=\"/pic/go_u_s.gif\" alt=\"\"></a> Лестница вверх";
        break;
    case Thing::Exit:
        thing = "<img src=\"/pic/go_out_s.gif\" alt=\"\"> Выход из лабиринта";
        break;
    case Thing::Trap:
        thing = "<img src=\"/pic/trap.gif\" alt=\"\"> Ловушка! Силы уходят.";
        break;
    case Thing::Flag:
        thing = "<img src=\"/pic/flag.jpg\" alt=\"\"> Флаг";
        break;
    case Thing::Monster:
        // A beaten monster leaves the line empty, as in a cell that holds nothing.
        if (MonsterAlive(s))
            thing = "<img src=\"/pic/mob.gif\" onclick=\"javascript: oIm(" +
                    std::to_string(MonsterId(s.level, s.x, s.y)) +
                    ")\" style=\"cursor: pointer\" alt=\"\"> Монстр. Щёлкните, чтобы напасть.";
        break;
    case Thing::Loot:
        thing = "Вещи тут: <img src=\"/pic/res.gif\" alt=\"\"> ресурсы";
        break;
    case Thing::Chest:
        thing =
            "Вещи тут: <img src=\"/pic/unlock_" + std::to_string(cell.chest) + "_s.gif\" alt=\"\"> сундук";
        break;
    }
    b += "<div class=\"here\">" + thing + "</div>\n";
    b += "<div class=\"rest\"><a href=\"javascript:rest()\">Отдохнуть</a></div>\n";
    // The one form that act() in kLabScript fills and posts. Stairs and rest send 0 in d, which
    // their handlers do not read.
    b += "<form id=\"act\" method=\"post\" action=\"/move.php\"><input type=\"hidden\" name=\"d\" "
         "value=\"\"></form>\n";
    return Page("Лабиринт", std::string(kLabStyle) + kLabScript, b);
}

void DemoGame::LabPage(Session &s, const httplib::Request &, httplib::Response &res)
{
    // The frame can be loaded on its own during a fight; the cell is then shown with a notice.
    if (s.fighting)
        s.message = "Идёт бой.";
    SendPage(res, LabMarkup(s));
}

// A refused step changes nothing but the message. Fight, wall and strength are checked in that
// order, and the first that applies is the one told.
void DemoGame::Move(Session &s, const httplib::Request &req, httplib::Response &res)
{
    const auto d = IntParam(req, "d", 1, 4);
    if (!d)
        return ErrorPage(res, 400, "Направление должно быть от 1 до 4.");
    const Direction dir = static_cast<Direction>(*d);
    const Level &level = labs_[s.lab].levels[s.level];
    // Each comparison counts as 0 or 1, and y grows to the south: from (5,5), South gives (5,6)
    // and West gives (4,5). The result may lie off the level, which Contains catches below even
    // when the side itself is no wall.
    const int nx = s.x + (dir == Direction::East) - (dir == Direction::West);
    const int ny = s.y + (dir == Direction::South) - (dir == Direction::North);
    if (s.fighting)
        s.message = "Идёт бой.";
    else if (SideOf(Here(s), dir).kind == Side::Wall || !level.Contains(nx, ny))
        s.message = "Там стена.";
    else if (s.exhaustion < kStepCost)
        s.message = "Вы слишком устали. Отдохните.";
    else {
        // The position changes first, so that Here() below looks at the cell just entered and its
        // trap works on arrival.
        s.x = nx;
        s.y = ny;
        s.exhaustion -= kStepCost;
        // Nothing marks a trap as spent: it costs strength on each entry, down to 0 at the lowest.
        if (Here(s).thing == Thing::Trap)
            s.exhaustion = std::max(0, s.exhaustion - kTrapCost);
    }
    SendPage(res, LabMarkup(s));
}

void DemoGame::Rest(Session &s, const httplib::Request &, httplib::Response &res)
{
    if (s.fighting) {
        s.message = "Идёт бой.";
    } else {
        s.exhaustion = kFullStrength;
        // Recovery starts counting afresh, so time from before the rest is not credited to later
        // steps.
        s.recoveredAt = std::chrono::steady_clock::now();
        s.message = "Вы отдохнули.";
    }
    SendPage(res, LabMarkup(s));
}

// Only the level changes. x and y stay, so the level reached must have that cell too. Taking the
// stairs costs no strength.
void DemoGame::Stairs(Session &s, const httplib::Request &, httplib::Response &res)
{
    const Thing t = Here(s).thing;
    // Stairs on the last level lead nowhere: of 3 levels the last is 2, and 2 + 1 < 3 fails, so
    // the player is told there are none.
    const int levels = static_cast<int>(labs_[s.lab].levels.size());
    if (s.fighting)
        s.message = "Идёт бой.";
    else if (t == Thing::StairsDown && s.level + 1 < levels)
        ++s.level;
    else if (t == Thing::StairsUp && s.level > 0)
        --s.level;
    else
        s.message = "Здесь нет лестницы.";
    SendPage(res, LabMarkup(s));
}

void DemoGame::Enter(Session &s, const httplib::Request &req, httplib::Response &res)
{
    // The address carries the labyrinth's own number; the search turns it into the index
    // EnterLabyrinth wants. A bad number ends up as not found, like an unknown one.
    const auto n = IntParam(req, "lab", 1, 20);
    auto it = n ? std::find_if(labs_.begin(), labs_.end(), [&](const Labyrinth &l) { return l.number == *n; })
                : labs_.end();
    if (it == labs_.end())
        return ErrorPage(res, 404, "Такого лабиринта нет.");
    // EnterLabyrinth would end the fight, so changing labyrinths is refused until it is won.
    if (s.fighting)
        return ErrorPage(res, 409, "Идёт бой.");
    EnterLabyrinth(s, static_cast<std::size_t>(it - labs_.begin()));
    s.message = "Вы вошли в лабиринт.";
    Redirect(res, "/main.php");
}

// Starts a fight when m names the living monster in the player's own cell. During a fight m is not
// looked at, and the player is led back to it.
void DemoGame::Fight(Session &s, const httplib::Request &req, httplib::Response &res)
{
    const auto m = IntParam(req, "m", 0, 999999999);
    if (!s.fighting) {
        if (!m || !MonsterAlive(s) || *m != MonsterId(s.level, s.x, s.y))
            return ErrorPage(res, 400, "Здесь нет такого монстра.");
        s.fighting = true;
        // Remembered for Win, which records this monster as beaten.
        s.foe = *m;
    }
    Redirect(res, "/main.php");
}

void DemoGame::ArmyPage(Session &s, const httplib::Request &, httplib::Response &res)
{
    std::string body;
    if (s.fighting)
        body = "<h2>Бой</h2><p><img src=\"/pic/mob.gif\" alt=\"\"> Монстр преграждает путь.</p>"
               "<form method=\"post\" action=\"/win.php\" target=\"_top\">"
               "<input id=\"win\" type=\"submit\" value=\"Победить\"></form>";
    else
        body = "<p>Боя нет. <a href=\"/main.php\" target=\"_top\">В лабиринт</a></p>";
    SendPage(res,
             Page("Бой", "<style>body { background: #402020; color: #eee; font-family: sans-serif; }</style>",
                  body));
}

void DemoGame::Win(Session &s, const httplib::Request &, httplib::Response &res)
{
    if (s.fighting) {
        s.fighting = false;
        // The index s.lab is still that of the fight, since Enter is refused while it lasts. A
        // second post finds no fight and just redirects.
        s.beaten.insert({s.lab, s.foe});
        s.message = "Монстр побеждён.";
    }
    Redirect(res, "/main.php");
}

void DemoGame::PopupPage(const httplib::Request &req, httplib::Response &res)
{
    const std::string kind = req.get_param_value("kind");
    if (kind == "help")
        SendPage(res, Page("Справка", "",
                           "<h2>Справка</h2><p>Стрелки на странице ведут по лабиринту; "
                           "щелчок по монстру начинает бой.</p>"));
    else if (kind == "news")
        SendPage(res, Page("Новости", "", "<h2>Новости</h2><p>Демо-игра открыта для всех.</p>"));
    else
        ErrorPage(res, 404, "Такой страницы нет.");
}

// Open without a session. A player counts as in the game while a session with that login exists,
// however long ago it was used.
void DemoGame::PlayerInfo(const httplib::Request &req, httplib::Response &res)
{
    if (req.get_param_value_count("login") != 1)
        return ErrorPage(res, 400, "Укажите ник: ?login=");
    const std::string raw = req.get_param_value("login");
    if (raw.empty() || raw.size() > kMaxLogin)
        return ErrorPage(res, 400, "Ник пуст или слишком длинный.");
    // Sessions keep the login in UTF-8, so the nick is converted before the comparison, which is
    // exact in upper and lower case.
    const std::string nick = FromCp1251(raw);
    bool online = false;
    {
        std::lock_guard lock(mutex_);
        for (const auto &[id, s] : sessions_)
            online = online || s.login == nick;
    }
    SendPage(res, Page(nick, "",
                       "<h2>Персонаж " + HtmlEscape(nick) + "</h2><p>" +
                           (online ? "Сейчас в игре." : "Сейчас не в игре.") + "</p>"));
}

void DemoGame::StaticFile(const httplib::Request &req, httplib::Response &res)
{
    namespace fs = std::filesystem;
    // The route matches paths that begin with this prefix, so the cut stays within the string.
    const std::string rel = req.path.substr(std::string("/static/").size());
    // Plain names only: no folders, no dot files, nothing httplib did not decode.
    const bool plain = !rel.empty() && rel.size() <= 64 && rel.front() != '.' &&
                       std::all_of(rel.begin(), rel.end(), [](char c) {
                           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                                  (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
                       });
    if (options_.staticDir.empty() || !plain)
        return ErrorPage(res, 404, "Такого файла нет.");
    std::error_code ec;
    // Both paths are resolved through symbolic links before they are compared, so a link in the
    // folder that points elsewhere fails the parent check below. canonical() also reports a file
    // that does not exist.
    const fs::path dir = fs::canonical(options_.staticDir, ec);
    const fs::path file = ec ? fs::path() : fs::canonical(dir / rel, ec);
    if (ec || file.parent_path() != dir || !fs::is_regular_file(file, ec))
        return ErrorPage(res, 404, "Такого файла нет.");
    std::ifstream in(file, std::ios::binary);
    std::ostringstream data;
    data << in.rdbuf();
    // True when the file could not be opened. An empty file still goes through, since inserting
    // nothing sets the fail bit of data and not of in.
    if (!in && !in.eof())
        return ErrorPage(res, 500, "Файл не читается.");
    const std::string ext = file.extension().string();
    // Text files are sent byte for byte, so they have to be stored in Windows-1251 already.
    const char *type = ext == ".css"   ? "text/css"
                       : ext == ".txt" ? "text/plain; charset=windows-1251"
                       : ext == ".gif" ? "image/gif"
                       : ext == ".png" ? "image/png"
                                       : "application/octet-stream";
    res.set_content(data.str(), type);
}

void DemoGame::Picture(const httplib::Request &req, httplib::Response &res)
{
    const std::string name = req.path.substr(std::string("/pic/").size());
    auto gif = PictureBytes(name);
    if (!gif)
        return ErrorPage(res, 404, "Такой картинки нет.");
    res.set_content(*gif, "image/gif");
    // Unlike the pages, a picture does not depend on the player, so the browser may keep it for an
    // hour.
    res.set_header("Cache-Control", "max-age=3600");
}

namespace
{

// One request in, its answer out, without a socket.
class MemoryStream : public httplib::Stream
{
public:
    // Keeps a view and no copy, so the request text has to outlive the stream.
    explicit MemoryStream(std::string_view in) : m_in(in) {}
    using httplib::Stream::write;

    // The whole request is in memory, so there is nothing to wait for.
    bool is_readable() const override { return true; }
    bool is_writable() const override { return true; }
    // Hands out the request piece by piece. Once it is used up the result is 0, which reads as the
    // end of the connection.
    ssize_t read(char *ptr, size_t size) override
    {
        size = std::min(size, m_in.size());
        std::memcpy(ptr, m_in.data(), size);
        m_in.remove_prefix(size);
        return static_cast<ssize_t>(size);
    }
    ssize_t write(const char *ptr, size_t size) override
    {
        m_out.append(ptr, size);
        return static_cast<ssize_t>(size);
    }
    void get_remote_ip_and_port(std::string &ip, int &port) const override
    {
        ip = "127.0.0.1";
        port = 0;
    }
    void get_local_ip_and_port(std::string &ip, int &port) const override
    {
        ip = "127.0.0.1";
        port = 0;
    }
    socket_t socket() const override { return INVALID_SOCKET; }

    std::string &out() { return m_out; }

private:
    std::string_view m_in;
    std::string m_out;
};

} // namespace

// Derives from the server because process_request is protected there.
struct GameServer::Impl : httplib::Server {
    std::string Answer(const std::string &request)
    {
        MemoryStream stream(request);
        bool closed = false;
        // The first flag asks for the connection to close after this answer, so one call handles
        // one request.
        process_request(stream, true, closed, [](httplib::Request &) {});
        return std::move(stream.out());
    }
};

// The handlers installed here point to the game, which has to outlive this object.
GameServer::GameServer(DemoGame &game) : d(std::make_unique<Impl>())
{
    game.Install(*d);
}

// Defined here, where Impl is a complete type, as the unique_ptr needs to delete it.
GameServer::~GameServer() = default;

// Takes the raw text of an HTTP request, headers included, and returns the raw answer from its
// status line on, made by the same handlers a socket would reach.
std::string GameServer::Answer(const std::string &request)
{
    return d->Answer(request);
}

} // namespace demo
