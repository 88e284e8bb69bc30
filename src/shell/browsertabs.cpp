/*
 * Runs the tabbed browser area: tab 0 holds the game page and is not closed, and tabs from 1 up
 * are opened for pop-up windows or by the main window. NewBrowserTab builds an extra tab and
 * WireBrowser connects its view, so that frame signals reach the scan driver and page titles come
 * back as captions. TabTitles is indexed by tab position, so closing a tab must update it together
 * with the widget. The close button and the tab menu both end in CloseExtraTab.
 */
#include "shell/browsertabs.h"

#include "shell/browser.h"
#include "shell/scandriver.h"

#include <QAction>
#include <QMenu>
#include <QStyle>
#include <QTabBar>
#include <QVBoxLayout>

BrowserTabs::BrowserTabs(ScanDriver &driver, QWidget *parent) : QTabWidget(parent), m_driver(driver)
{
    setObjectName(QStringLiteral("PageControl2"));
    setElideMode(Qt::ElideRight);
    setUsesScrollButtons(true);
    TabSheet6 = new QWidget;
    TabSheet6->setObjectName(QStringLiteral("TabSheet6"));
    auto *gl = new QVBoxLayout(TabSheet6);
    gl->setContentsMargins(0, 0, 0, 0);
    WebBrowser1 = new BrowserView(TabSheet6);
    WebBrowser1->setObjectName(QStringLiteral("WebBrowser1"));
    gl->addWidget(WebBrowser1);
    addTab(TabSheet6, QString::fromUtf8("Лига Героев"));

    PopupMenu3 = new QMenu(this);
    PopupMenu3->setObjectName(QStringLiteral("PopupMenu3"));
    N9 = PopupMenu3->addAction(QString::fromUtf8("Закрыть"));
    N9->setObjectName(QStringLiteral("N9"));
    connect(N9, &QAction::triggered, this, &BrowserTabs::N9Click);
    // Extra tabs close by their button too; the game tab has none.
    setTabsClosable(true);
    // The style decides which side the close buttons are on. setTabsClosable has just made one for
    // tab 0, and setTabButton only hides the widget it replaces, so that widget is deleted
    // separately.
    const auto side =
        QTabBar::ButtonPosition(style()->styleHint(QStyle::SH_TabBar_CloseButtonPosition, nullptr, tabBar()));
    if (QWidget *gameClose = tabBar()->tabButton(0, side)) {
        tabBar()->setTabButton(0, side, nullptr);
        gameClose->deleteLater();
    }
    connect(this, &QTabWidget::tabCloseRequested, this, &BrowserTabs::CloseExtraTab);
    tabBar()->setContextMenuPolicy(Qt::CustomContextMenu);
    // The menu acts on the tab under the mouse; the game tab has none to offer.
    connect(tabBar(), &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        const int k = tabBar()->tabAt(pos);
        if (k <= 0)
            return;
        m_menuTab = widget(k);
        PopupMenu3->popup(tabBar()->mapToGlobal(pos));
    });
    // The chosen item runs right after the menu hides; then the tab is forgotten.
    connect(PopupMenu3, &QMenu::aboutToHide, this, [this] {
        // Cleared directly, m_menuTab would be null when N9Click reads it, and the active tab
        // would close instead of the one under the mouse.
        QMetaObject::invokeMethod(
            this, [this] { m_menuTab = nullptr; }, Qt::QueuedConnection);
    });
    connect(this, &QTabWidget::currentChanged, this, &BrowserTabs::PageControl2Change);
    WireBrowser(WebBrowser1);
}

void BrowserTabs::WireBrowser(BrowserView *browser)
{
    connect(browser, &BrowserView::progressChanged, this, &BrowserTabs::progressChanged);
    // The view is captured instead of its index, because indices shift when a tab before it
    // closes; WebBrowser1TitleChange looks the index up anew.
    connect(browser, &QWebEngineView::titleChanged, this,
            [this, browser](const QString &text) { WebBrowser1TitleChange(browser, text); });
    connect(browser, &BrowserView::frameCompleted, &m_driver, &ScanDriver::WebBrowser1DocumentComplete);
    connect(browser, &BrowserView::frameLeaving, &m_driver, &ScanDriver::WebBrowser1FrameLeaving);
    browser->setNewWindowHandler([this] { return WebBrowser1NewWindow2(); });
}

QWidget *BrowserTabs::NewBrowserTab()
{
    if (count() - 1 >= MaxExtraTabs) {
        // Tell the user without blocking: the request may come from inside the engine.
        if (!m_tabLimitBox) {
            m_tabLimitBox =
                new QMessageBox(QMessageBox::Warning, QString::fromUtf8("Тропинец"),
                                QString::fromUtf8("Открыто %1 дополнительных вкладок, больше открыть нельзя. "
                                                  "Закройте ненужные вкладки (меню вкладки, «Закрыть»).")
                                    .arg(MaxExtraTabs),
                                QMessageBox::Ok, window());
            m_tabLimitBox->setObjectName(QStringLiteral("TabLimitBox"));
            m_tabLimitBox->setAttribute(Qt::WA_DeleteOnClose);
            m_tabLimitBox->setModal(false);
        }
        m_tabLimitBox->show();
        return nullptr;
    }
    auto *tab = new QWidget;
    try {
        auto *layout = new QVBoxLayout(tab);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *browser = new BrowserView(tab);
        layout->addWidget(browser);
        const int index = addTab(tab, QString());
        setCurrentIndex(index);
        WireBrowser(browser);
        return tab;
    } catch (...) {
        // Deleting the page also deletes its layout and view, and takes it out of the tab widget
        // if addTab had already run.
        delete tab;
        return nullptr;
    }
}

BrowserView *BrowserTabs::BrowserOfTab(int index) const
{
    QWidget *tab = widget(index);
    if (!tab)
        return nullptr;
    if (index == 0)
        return WebBrowser1;
    return tab->findChild<BrowserView *>(QString(), Qt::FindDirectChildrenOnly);
}

BrowserView *BrowserTabs::CurrentBrowser() const
{
    return BrowserOfTab(currentIndex());
}

int BrowserTabs::TabIndexOf(const BrowserView *browser) const
{
    for (int i = 0; i < count(); ++i)
        if (BrowserOfTab(i) == browser)
            return i;
    return -1;
}

BrowserView *BrowserTabs::WebBrowser1NewWindow2()
{
    QWidget *tab = NewBrowserTab();
    return tab ? BrowserOfTab(indexOf(tab)) : nullptr;
}

void BrowserTabs::WebBrowser1TitleChange(BrowserView *browser, const QString &text)
{
    // A view whose tab is removed but not yet deleted can still send a title. k is then -1, and
    // the caption is written only if Set accepts the index.
    const int k = TabIndexOf(browser);
    if (TabTitles.Set(k, text)) // the game tab keeps "Лига Героев"
        setTabText(k, TabTitleList::Caption(text));
}

void BrowserTabs::PageControl2Change()
{
    const int k = currentIndex();
    if (k >= 1 && k <= MaxExtraTabs)
        setTabText(k, TabTitleList::Caption(TabTitles.Title(k)));
}

void BrowserTabs::N9Click()
{
    // A tab that is removed but not yet deleted gives -1, which CloseExtraTab ignores. One already
    // deleted leaves m_menuTab null, and the active tab is taken.
    const int k = m_menuTab ? indexOf(m_menuTab) : currentIndex();
    m_menuTab = nullptr;
    CloseExtraTab(k);
}

void BrowserTabs::CloseExtraTab(int k)
{
    if (k <= 0 || k >= count())
        return;
    const int active = currentIndex();
    TabTitles.Remove(k);
    QWidget *tab = widget(k);
    // Keeps removeTab and setCurrentIndex from running PageControl2Change on an intermediate
    // index; the branch that needs it calls it directly.
    const QSignalBlocker block(this);
    removeTab(k);
    tab->deleteLater(); // the browser goes with its tab
    if (k == active) {
        // The tab that moved into place k becomes active, or the game tab if k was the last. With
        // tabs 0 to 3, closing active 2 shows the former 3, and closing active 3 shows 0.
        setCurrentIndex(k < count() ? k : 0);
        PageControl2Change();
    } else {
        // Tabs after k move down by one: closing 1 while 3 is active keeps the same page active as
        // 2.
        setCurrentIndex(active > k ? active - 1 : active);
    }
}
