#pragma once
// A browser tab for tests of what drives one: it loads nothing and runs no
// script, but records every call and answers as it is told, at once.

#include "platform/browser.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

class FakeBrowser : public Browser
{
public:
    struct Page {
        std::string bytes;
        std::string baseUrl;
    };

    // What the calls were.
    std::vector<std::string> navigations;
    std::vector<Page> pages;
    std::vector<std::string> topScripts;
    std::vector<std::string> frameScripts; // "path|name|code"

    // How to answer: whether a page loads, a top script's value, a frame's
    // markup (by path), a frame script's error.
    bool pagesLoad = true;
    std::function<std::optional<std::string>(const std::string &code)> topValue = [](const std::string &) {
        return std::nullopt;
    };
    std::function<std::optional<std::string>(const std::string &path)> frameMarkup = [](const std::string &) {
        return std::nullopt;
    };
    std::optional<std::string> frameScriptError;

    // Tells the handler that a frame finished loading, as a page would.
    void CompleteFrame(const std::string &name, const std::string &path)
    {
        if (m_handler)
            m_handler(name, path);
    }

    void Navigate(const std::string &url) override { navigations.push_back(url); }
    void LoadPage(const std::string &page, const std::string &baseUrl,
                  std::function<void(bool loaded)> loaded) override
    {
        pages.push_back({page, baseUrl});
        if (loaded)
            loaded(pagesLoad);
    }
    void RunTopScript(const std::string &code, std::function<void(std::optional<std::string>)> done) override
    {
        topScripts.push_back(code);
        if (done)
            done(topValue(code));
    }
    void SetFrameHandler(FrameHandler handler) override { m_handler = std::move(handler); }
    void ReadFrame(const std::string &path, const std::string &,
                   std::function<void(std::optional<std::string>)> done) override
    {
        if (done)
            done(frameMarkup(path));
    }
    void RunFrameScript(const std::string &path, const std::string &name, const std::string &code,
                        std::function<void(std::optional<std::string> error)> done) override
    {
        frameScripts.push_back(path + "|" + name + "|" + code);
        if (done)
            done(frameScriptError);
    }

private:
    FrameHandler m_handler;
};
