#pragma once
// The scan start and the timed tick: follows the game's "no_combat" frame,
// reads its markup as soon as it has loaded and then every 500 ms, and hands
// it to the scanner.

#include "model/mapdocument.h"
#include "platform/sound.h"
#include "scan/scanner.h"
#include "shell/browser.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include <functional>
#include <optional>
#include <string>

class ScanDriver : public QObject
{
    Q_OBJECT
public:
    // Reads a frame's markup; done is called exactly once (ReadFrameMarkup by default).
    using FrameReader =
        std::function<void(const FrameRef &, std::function<void(std::optional<std::string> cp1251)> done)>;

    // The document and the player must outlive the driver. Each scan is one
    // change of the document.
    ScanDriver(MapDocument &document, SoundPlayer &sound, QObject *parent = nullptr);

    // Whether "Проигрывать звуки" (CheckBox8) is ticked; off when not set.
    void setSoundsOn(std::function<bool()> soundsOn) { m_soundsOn = std::move(soundsOn); }
    // Replaces the markup reader (tests drive the tick without an engine).
    void setFrameReader(FrameReader reader) { m_reader = std::move(reader); }
    // Where the game frame may come from: only gameTab's frames whose origin
    // (a frame's location.origin) originAllowed accepts. A "no_combat" frame
    // of another tab or origin is refused: no scan, and one line on standard
    // error for the first refusal of each origin. Until this is set every tab and origin is
    // taken (tests of the tick alone). A load of gameTab's top page is a
    // load of the game frame too (gameLoadStarted), and makes the frame anew
    // (gamePageReplaced). The game frame's history changes and the engine's
    // throttling line on gameTab's console are told as well.
    void setGameSource(BrowserView *gameTab, std::function<bool(const QString &origin)> originAllowed);
    // Where the refusals are written (standard error by default).
    void setRefusalLog(std::function<void(const QString &line)> log) { m_refusalLog = std::move(log); }

    // The frame named "no_combat" that completed last; empty at start.
    const FrameRef &gameFrame() const { return GameFrame; }
    const Scanner &scanner() const { return m_scanner; }
    Scanner &scanner() { return m_scanner; }
    // Timer1: the next tick 500 ms after each tick ended.
    QTimer &timer1() { return *Timer1; }
    // True from the start of a tick until its scan has run or its read failed.
    bool tickRunning() const { return m_tickRunning; }
    // How many times the game frame has finished loading so far, and how
    // many it had when the page of the latest scan was read: a scan shows a
    // page loaded after some moment when its count is above the count then.
    quint64 frameLoads() const { return m_frameLoads; }
    quint64 frameLoadsOfLastScan() const { return m_scannedLoads; }

public slots:
    // Every browser's frame completions: "no_combat" becomes GameFrame and is
    // scanned at once (right after a tick in progress); "your_army" emits
    // fightFrameLoaded; others do nothing.
    void WebBrowser1DocumentComplete(BrowserView *browser, const QString &frameName, const QString &framePath,
                                     const QString &frameOrigin = {});
    // Every browser's frames about to be left for another page: when it is
    // the game frame (of the game source), gameFrameLeft and gameLoadStarted.
    void WebBrowser1FrameLeaving(BrowserView *browser, const QString &frameName, const QString &framePath,
                                 const QString &frameOrigin = {});
    // A frame changed its history within its document: when it is the game
    // frame, gameFrameHistoryChanged.
    void WebBrowser1FrameHistory(BrowserView *browser, const QString &frameName, const QString &framePath,
                                 const QString &frameOrigin = {});
    // A console line of a browser's page: the engine's throttling of a
    // navigation on the game tab is gameNavigationThrottled.
    void WebBrowser1Console(BrowserView *browser, const QString &message);
    // One tick: read GameFrame, scan it, enable Timer1 again (at once when
    // the frame loaded again meanwhile).
    void Timer1Timer();

signals:
    // A scan has run and the document has told what it changed; the window
    // shows the rest (coordinates, level, percentage, scrolling).
    void scanned(const ScanResult &result);
    // The fight frame "your_army" finished loading in some tab.
    void fightFrameLoaded();
    // The game frame's page is being replaced: the frame is left for another
    // page, or the game tab's top page began a load. The new page is the
    // frame's next completion; a scan shows it when frameLoadsOfLastScan()
    // is above frameLoads() at this signal.
    void gameLoadStarted();
    // The game frame finished loading a page (before its scan).
    void gameFrameLoaded();
    // The game frame is being left for another page (its leave report).
    void gameFrameLeft();
    // The game frame changed its history without leaving its page.
    void gameFrameHistoryChanged();
    // The game tab's top page began a load: the game frame will be made anew.
    void gamePageReplaced();
    // The engine said it throttled a navigation on the game tab.
    void gameNavigationThrottled();

private:
    void finishTick(std::optional<std::string> markup);
    // Whether the game frame may come from there; a refusal is logged once.
    bool AcceptGameFrame(BrowserView *browser, const QString &origin);

    MapDocument &m_document;
    SoundPlayer &m_sound;
    Scanner m_scanner;
    FrameRef GameFrame;
    QTimer *Timer1;
    std::function<bool()> m_soundsOn;
    FrameReader m_reader;
    bool m_sourceSet = false;
    QPointer<BrowserView> m_gameTab;
    QMetaObject::Connection m_topLoads; // the game tab's loadStarted
    QMetaObject::Connection m_history;  // the game tab's frame history changes
    QMetaObject::Connection m_console;  // the game tab's console lines
    std::function<bool(const QString &)> m_originAllowed;
    std::function<void(const QString &)> m_refusalLog;
    QSet<QString> m_refusalsLogged; // origins already written about
    bool m_tickRunning = false;
    bool m_tickAgain = false; // the frame loaded again while a tick ran
    quint64 m_frameLoads = 0;
    quint64 m_tickLoads = 0;    // m_frameLoads when the running tick began
    quint64 m_scannedLoads = 0; // m_frameLoads when the last scanned page was read
};
