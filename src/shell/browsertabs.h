#pragma once
// The browser area (PageControl2): the game tab (TabSheet6 with WebBrowser1)
// and up to MaxExtraTabs extra tabs that pop-ups and "Найти игрока" open, their
// captions, their close buttons and the tab menu (PopupMenu3 with "Закрыть").

#include "shell/tabtitles.h"

#include <QMessageBox>
#include <QPointer>
#include <QTabWidget>

class BrowserView;
class QAction;
class QMenu;
class ScanDriver;

class BrowserTabs : public QTabWidget
{
    Q_OBJECT
public:
    // Every tab's frames go to the driver, which must outlive the tabs.
    BrowserTabs(ScanDriver &driver, QWidget *parent = nullptr);

    // A new extra tab, made active; nothing (and a box that does not block)
    // when MaxExtraTabs are open already.
    QWidget *NewBrowserTab();
    BrowserView *BrowserOfTab(int index) const;
    BrowserView *CurrentBrowser() const;
    const QString &tabTitle(int k) const { return TabTitles.Title(k); }

    BrowserView *WebBrowser1 = nullptr;

public slots:
    void PageControl2Change();
    // "Закрыть": the tab the menu was opened on, else the active one.
    void N9Click();
    // Closes the extra tab at `index` (a tab's close button); the active tab
    // stays active unless it is the one closed, which N9Click's rule follows.
    void CloseExtraTab(int index);

signals:
    // The load progress of any tab's page.
    void progressChanged(int progress, int progressMax);

private:
    void WireBrowser(BrowserView *browser);
    BrowserView *WebBrowser1NewWindow2();
    void WebBrowser1TitleChange(BrowserView *browser, const QString &text);
    int TabIndexOf(const BrowserView *browser) const;

    ScanDriver &m_driver;
    QWidget *TabSheet6 = nullptr;
    QMenu *PopupMenu3 = nullptr;
    QAction *N9 = nullptr;
    TabTitleList TabTitles;
    QPointer<QMessageBox> m_tabLimitBox;
    QPointer<QWidget> m_menuTab; // the tab PopupMenu3 was opened on
};
