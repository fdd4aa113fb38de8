#pragma once
// Applies how an entry wants its page shown (core/pagestyle.h) to a web page:
// the user agent in every request the page makes and in what its scripts read,
// the dark view and the user style sheet in every document it shows, also the
// one shown now. Applying again replaces what was applied before.

#include <QObject>
#include <QPointer>
#include <QString>

class QAction;
class QActionGroup;
class QMenu;
class QWebEnginePage;
class QWebEngineView;
class QWidget;
class WindowEntry;

struct PageLook
{
    QString userAgent;  ///< "" for the web engine's own
    bool dark = false;
    QString css;

    bool operator==(const PageLook &other) const = default;
};

/// The look that AGENT, DARK and STYLE as stored ask for.
PageLook PageLookOf(const QString &agent, const QString &dark, const QString &style);

/// Applies look to page from its next request on, and to the document shown now.
void ApplyPageLook(QWebEnginePage *page, const PageLook &look);

/// Marks in page's document the lines a load added, until ClearChangeMarks.
void MarkChanges(QWebEnginePage *page, const QStringList &lines);
void ClearChangeMarks(QWebEnginePage *page);

/// The menu of how a window's page is shown (ページの表示): the user agent (PC,
/// the web engine's own; スマートフォン; one typed), a dark view and a user
/// style sheet, each kept in the window's entry (AGENT, DARK, STYLE) and applied
/// to its page.
class PageDisplay : public QObject
{
    Q_OBJECT

public:
    PageDisplay(QWidget *window, QWebEngineView *view, WindowEntry *entry);
    ~PageDisplay() override;

    /// Takes the keys from the window's entry and applies them, before the first load.
    void ReadKeys();
    PageLook Look() const { return m_look; }

    /// Sets the user agent as AGENT stores it ("", "mobile" or a text) and
    /// asks for a reload, which is when a server sees it.
    void SetAgent(const QString &stored);
    void SetDark(bool on);
    void SetStyle(const QString &css);

    /// Adds ページの表示 to menu.
    void AddToMenu(QMenu *menu);
    QMenu *Menu() const { return m_menu; }
    /// The user agent entries: PC, スマートフォン, 指定する....
    QList<QAction *> AgentActions() const;
    QAction *DarkAction() const { return m_darkAction; }
    QAction *StyleAction() const { return m_styleAction; }

Q_SIGNALS:
    /// The page should load again to show what was changed.
    void reloadWanted();

private:
    void Apply();
    void ShowKeys();
    void AskAgent();
    void AskStyle();

    QWidget *m_window;
    QPointer<QWebEngineView> m_view;
    WindowEntry *m_entry;
    QString m_agent;  // as AGENT stores it
    PageLook m_look;
    QMenu *m_menu = nullptr;
    QActionGroup *m_agentGroup = nullptr;
    QAction *m_pcAction = nullptr;
    QAction *m_mobileAction = nullptr;
    QAction *m_ownAgentAction = nullptr;
    QAction *m_darkAction = nullptr;
    QAction *m_styleAction = nullptr;
};
