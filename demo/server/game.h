#pragma once
// The demo game: sessions, the labyrinth walk, fights and the pages of the game
// as the program sees them, served over cpp-httplib. GameServer answers whole
// requests in-process, for the gate (gate.h), without a socket of its own.

#include "labyrinth.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace httplib
{
class Server;
struct Request;
struct Response;
} // namespace httplib

namespace demo
{

struct GameOptions {
    std::filesystem::path staticDir; // files served under /static/; empty: none
    int startExhaustion = 100;       // percent shown after "измотанность:" at login
    int recoverySeconds = 10;        // one percent comes back per this many seconds; 0: never
    std::size_t maxSessions = 1000;  // the least recently used session goes beyond this
};

// Exhaustion rules: a step costs 2, a trap 10 more; no step below the step
// cost; rest restores 100. From 100 the keyboard limit (6) is reached after
// about 47 steps, so a long walk shows both sides of it.
inline constexpr int kStepCost = 2;
inline constexpr int kTrapCost = 10;
inline constexpr int kFullStrength = 100;

class DemoGame
{
public:
    DemoGame(std::vector<Labyrinth> labyrinths, GameOptions options);

    // Registers every page and the error pages on server.
    void Install(httplib::Server &server);

    // Monster ids in oIm(...): level * 1000000 + y * 1000 + x.
    static int MonsterId(int level, int x, int y) { return level * 1000000 + y * 1000 + x; }

    const std::vector<Labyrinth> &labyrinths() const { return labs_; }

private:
    struct Session {
        std::string login; // UTF-8
        std::size_t lab = 0;
        int level = 0, x = 0, y = 0;
        int exhaustion = 0;
        std::chrono::steady_clock::time_point recoveredAt;
        std::string message; // UTF-8, shown once on the next labyrinth page
        bool fighting = false;
        int foe = 0;
        std::set<std::pair<std::size_t, int>> beaten; // (labyrinth, monster id)
        std::uint64_t lastUse = 0;
    };

    // The caller holds mutex_. nullptr without a valid "sid" cookie.
    Session *FindSession(const httplib::Request &req);
    Session &NewSession(const std::string &loginUtf8, std::string &id);
    void Recover(Session &s);
    void EnterLabyrinth(Session &s, std::size_t lab);
    const Cell &Here(const Session &s) const;
    bool MonsterAlive(const Session &s) const;
    std::string LabMarkup(Session &s);

    void LoginForm(httplib::Response &res, const std::string &message);
    void Login(const httplib::Request &req, httplib::Response &res);
    void Logout(const httplib::Request &req, httplib::Response &res);
    // Pages of a logged-in player, called with mutex_ held and the session found.
    void MainPage(Session &s, const httplib::Request &req, httplib::Response &res);
    void MenuPage(Session &s, const httplib::Request &req, httplib::Response &res);
    void LabPage(Session &s, const httplib::Request &req, httplib::Response &res);
    void Move(Session &s, const httplib::Request &req, httplib::Response &res);
    void Rest(Session &s, const httplib::Request &req, httplib::Response &res);
    void Stairs(Session &s, const httplib::Request &req, httplib::Response &res);
    void Enter(Session &s, const httplib::Request &req, httplib::Response &res);
    void Fight(Session &s, const httplib::Request &req, httplib::Response &res);
    void ArmyPage(Session &s, const httplib::Request &req, httplib::Response &res);
    void Win(Session &s, const httplib::Request &req, httplib::Response &res);
    void PopupPage(const httplib::Request &req, httplib::Response &res);
    void PlayerInfo(const httplib::Request &req, httplib::Response &res);
    void StaticFile(const httplib::Request &req, httplib::Response &res);
    void Picture(const httplib::Request &req, httplib::Response &res);

    std::vector<Labyrinth> labs_;
    GameOptions options_;
    std::mutex mutex_; // the server answers on a pool of threads
    std::map<std::string, Session> sessions_;
    std::uint64_t clock_ = 0;
};

// The game's pages behind the gate: each complete request the gate forwards
// goes through the HTTP library's request handling in memory, so no port but
// the gate's leads to the game.
class GameServer
{
public:
    explicit GameServer(DemoGame &game);
    ~GameServer();
    GameServer(const GameServer &) = delete;
    GameServer &operator=(const GameServer &) = delete;

    // The whole answer to one request (head and body); from any thread.
    std::string Answer(const std::string &request);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// An error page: status, a short UTF-8 message, and a link back to the login.
void ErrorPage(httplib::Response &res, int status, const std::string &message);

// Sends a UTF-8 page as Windows-1251 with that charset declared.
void SendPage(httplib::Response &res, const std::string &utf8Html);

} // namespace demo
