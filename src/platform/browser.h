#pragma once
// What the program needs of a browser tab, without the engine behind it: load
// an address or a page given as bytes, run scripts, hear of frames as they
// finish loading and read their markup. The tab of the real program is a
// BrowserView on Qt WebEngine; tests use a fake.
//
// Frames are named by their path from the top window ("frames[1]",
// "frames[0].frames[2]") and their window name; a read or script fails when
// the frame at the path carries another name by then (an empty name is not
// checked). Every callback is called exactly once, possibly before the call
// that takes it returns, and never after the browser is gone.

#include <functional>
#include <optional>
#include <string>

class Browser
{
public:
    virtual ~Browser() = default;

    // Starts loading `url` as the top page.
    virtual void Navigate(const std::string &url) = 0;
    // Shows `page`, Windows-1251 bytes, as the top page; relative addresses
    // and form actions resolve against `baseUrl`. `loaded` says whether it
    // loaded.
    virtual void LoadPage(const std::string &page, const std::string &baseUrl,
                          std::function<void(bool loaded)> loaded) = 0;
    // Runs `code` in the top page's own world; `done` gets its value as text
    // (numbers as "1", "-1"), nullopt when there is none or the page went away.
    virtual void RunTopScript(const std::string &code,
                              std::function<void(std::optional<std::string>)> done) = 0;

    using FrameHandler = std::function<void(const std::string &name, const std::string &path)>;
    // Called for every sub-frame that finishes loading, with its window name
    // and path; replaces the handler set before.
    virtual void SetFrameHandler(FrameHandler handler) = 0;
    // The frame's markup as the scanner reads it (Windows-1251), nullopt when
    // the frame is not there or cannot be read.
    virtual void ReadFrame(const std::string &path, const std::string &name,
                           std::function<void(std::optional<std::string>)> done) = 0;
    // Runs `code` in the frame's window in the page's own world; `done` gets
    // nullopt on success, else a message the caller can show.
    virtual void RunFrameScript(const std::string &path, const std::string &name, const std::string &code,
                                std::function<void(std::optional<std::string> error)> done) = 0;
};
