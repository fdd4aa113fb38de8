/*
 * Turns an entry's stored texts into a PageLook and puts that look on a web page, through the
 * page's request interceptor and two named scripts. PageDisplay keeps one look for its window and
 * offers it as a menu: ReadKeys fills the look from the entry, and each setter changes the look,
 * stores its key and then applies the whole look again. Applying first takes away what an earlier
 * call installed, so it can be repeated. Style and change marks run in one script world, while the
 * user agent script runs in the page's own.
 */
#include "pages/pagestyler.h"

#include "base/toolkit.h"
#include "pages/core/pagestyle.h"
#include "pages/webpage.h"
#include "pages/windowentry.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QWebEngineView>

#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>

namespace {

// The name is how replaceScript finds the script it put in earlier. The two names must stay
// different, or setting the style would remove the user agent.
constexpr char kAgentScriptName[] = "glimmet-user-agent";
constexpr char kStyleScriptName[] = "glimmet-entry-style";
// The marks belong to Glimmet, not to the page: a world the page cannot see.
constexpr quint32 kMarkWorld = QWebEngineScript::ApplicationWorld;

/// Sends the entry's user agent with every request of its page.
class AgentInterceptor : public QWebEngineUrlRequestInterceptor
{
public:
    AgentInterceptor(const QByteArray &agent, QObject *parent)
        : QWebEngineUrlRequestInterceptor(parent), m_agent(agent)
    {
        setObjectName(QStringLiteral("AgentInterceptor"));
    }
    // Sets the header on each request handed to it. The agent never changes after construction, so
    // a new agent needs a new interceptor.
    void interceptRequest(QWebEngineUrlRequestInfo &info) override
    {
        info.setHttpHeader("User-Agent", m_agent);
    }

private:
    QByteArray m_agent;
};

// Leaves at most one script of this name on the page. An empty source only removes, which is how a
// setting is taken back.
void replaceScript(QWebEnginePage *page, const char *name, const QString &source,
                   QWebEngineScript::InjectionPoint point, quint32 world)
{
    QWebEngineScriptCollection &scripts = page->scripts();
    // find() returns a list of its own, so removing from the collection does not disturb the loop.
    for (const QWebEngineScript &old : scripts.find(QString::fromLatin1(name)))
        scripts.remove(old);
    if (source.isEmpty())
        return;
    QWebEngineScript script;
    script.setName(QString::fromLatin1(name));
    script.setSourceCode(source);
    script.setInjectionPoint(point);
    script.setWorldId(world);
    // Only the main frame's document gets the script, not the frames embedded in it.
    script.setRunsOnSubFrames(false);
    scripts.insert(script);
}

}  // namespace

PageLook PageLookOf(const QString &agent, const QString &dark, const QString &style)
{
    PageLook look;
    look.userAgent = EntryUserAgent(agent);
    // Just "1" means dark, with blanks around it allowed: " 1 " is dark, while "", "0" and "true"
    // are not.
    look.dark = dark.trimmed() == u"1";
    look.css = style.trimmed();
    return look;
}

// The interceptor and the scripts take effect from later requests and documents; only the style is
// also run in the document shown now. That is why SetAgent asks for a reload and SetDark and
// SetStyle do not.
void ApplyPageLook(QWebEnginePage *page, const PageLook &look)
{
    if (!page)
        return;
    // A page has one interceptor: a web window's page sends the agent through
    // its own, any other page through one of ours.
    if (auto *web = qobject_cast<WebPage *>(page)) {
        web->SetUserAgent(look.userAgent.toUtf8());
    } else {
        // deleteLater leaves the old interceptor alive until control is back in the event loop, by
        // which time the page has been given its new one.
        for (QObject *old : page->findChildren<AgentInterceptor *>(QString(), Qt::FindDirectChildrenOnly))
            old->deleteLater();
        // The page is the parent, so an interceptor goes with its page at the latest. With no
        // agent, nullptr takes the page's interceptor off.
        page->setUrlRequestInterceptor(
            look.userAgent.isEmpty() ? nullptr : new AgentInterceptor(look.userAgent.toUtf8(), page));
    }
    // The page's own scripts read the user agent from the page's world.
    replaceScript(page, kAgentScriptName,
                  look.userAgent.isEmpty() ? QString() : UserAgentScript(look.userAgent),
                  QWebEngineScript::DocumentCreation, QWebEngineScript::MainWorld);
    // With neither dark nor CSS the source is empty, so replaceScript just removes the old style
    // script and later documents load unstyled.
    const QString style = look.dark || !look.css.isEmpty() ? StyleScript(look.css, look.dark) : QString();
    replaceScript(page, kStyleScriptName, style, QWebEngineScript::DocumentReady, kMarkWorld);
    // The document shown now takes the style at once (or loses it); a page
    // that has shown nothing yet is left alone until its first load.
    if (!page->url().isEmpty())
        page->runJavaScript(StyleScript(look.css, look.dark), kMarkWorld);
}

void MarkChanges(QWebEnginePage *page, const QStringList &lines)
{
    if (page && !lines.isEmpty())
        page->runJavaScript(MarkChangesScript(lines), kMarkWorld);
}

void ClearChangeMarks(QWebEnginePage *page)
{
    if (page)
        page->runJavaScript(ClearMarksScript(), kMarkWorld);
}

PageDisplay::PageDisplay(QWidget *window, QWebEngineView *view, WindowEntry *entry)
    : QObject(window), m_window(window), m_view(view), m_entry(entry)
{
    // The menu gets no parent here, so the destructor has to delete it; its submenu and actions go
    // with it.
    m_menu = new QMenu(QStringLiteral("ページの表示"));
    QMenu *agents = m_menu->addMenu(QStringLiteral("ユーザーエージェント"));
    m_agentGroup = new QActionGroup(this);
    m_pcAction = agents->addAction(QStringLiteral("PC（標準）"));
    m_mobileAction = agents->addAction(QStringLiteral("スマートフォン"));
    m_ownAgentAction = agents->addAction(QStringLiteral("指定する..."));
    for (QAction *action : {m_pcAction, m_mobileAction, m_ownAgentAction}) {
        action->setCheckable(true);
        m_agentGroup->addAction(action);
    }
    // The actions are connected by triggered, which setChecked does not emit. ShowKeys can
    // therefore set the check marks without calling the setters again.
    connect(m_pcAction, &QAction::triggered, this, [this] { SetAgent(QString()); });
    connect(m_mobileAction, &QAction::triggered, this, [this] { SetAgent(QStringLiteral("mobile")); });
    connect(m_ownAgentAction, &QAction::triggered, this, &PageDisplay::AskAgent);
    m_darkAction = m_menu->addAction(QStringLiteral("ダーク表示"));
    m_darkAction->setCheckable(true);
    connect(m_darkAction, &QAction::triggered, this, &PageDisplay::SetDark);
    m_styleAction = m_menu->addAction(QStringLiteral("スタイルシート..."));
    connect(m_styleAction, &QAction::triggered, this, &PageDisplay::AskStyle);
}

PageDisplay::~PageDisplay()
{
    delete m_menu;
}

void PageDisplay::ReadKeys()
{
    const Entry &entry = m_entry->Get();
    m_agent = entry.Text(EntryKey::Agent).trimmed();
    m_look = PageLookOf(m_agent, entry.Text(EntryKey::Dark), entry.Text(EntryKey::Style));
    // A text that could not be sent reads as none.
    if (m_look.userAgent.isEmpty())
        m_agent.clear();
    ShowKeys();
    Apply();
}

// Checks one of the three agent actions from the agent in effect: none is PC, the mobile text is
// mobile, anything else is the user's own. Someone who types the mobile text in full thus sees the
// mobile action checked.
void PageDisplay::ShowKeys()
{
    const bool mobile = m_look.userAgent == QLatin1String(kMobileUserAgent);
    m_pcAction->setChecked(m_look.userAgent.isEmpty());
    m_mobileAction->setChecked(mobile);
    m_ownAgentAction->setChecked(!m_look.userAgent.isEmpty() && !mobile);
    m_darkAction->setChecked(m_look.dark);
}

void PageDisplay::Apply()
{
    if (m_view)
        ApplyPageLook(m_view->page(), m_look);
}

// Two forms are kept: m_agent is the text as stored, m_look.userAgent is what is really sent. A
// text that yields no agent is stored as "".
void PageDisplay::SetAgent(const QString &stored)
{
    const QString agent = EntryUserAgent(stored);
    m_agent = agent.isEmpty() ? QString() : stored.trimmed();
    // Compares the agents sent, not the stored texts: another spelling of the same agent is stored
    // but causes no reload.
    const bool changed = agent != m_look.userAgent;
    m_look.userAgent = agent;
    ShowKeys();
    m_entry->Keep(EntryKey::Agent, m_agent);
    Apply();
    if (changed)
        Q_EMIT reloadWanted();
}

void PageDisplay::SetDark(bool on)
{
    m_look.dark = on;
    ShowKeys();
    m_entry->KeepNumber(EntryKey::Dark, on ? 1 : 0);
    Apply();
}

void PageDisplay::SetStyle(const QString &css)
{
    // One line: the settings file keeps a value on a line of its own.
    QString line = css;
    // Each line break character becomes a space, so "a{}\nb{}" is kept as "a{} b{}" and a "\r\n"
    // leaves two spaces.
    line.replace(u'\r', u' ').replace(u'\n', u' ');
    m_look.css = line.trimmed();
    m_entry->Keep(EntryKey::Style, m_look.css);
    Apply();
}

void PageDisplay::AskAgent()
{
    const std::optional<QString> agent =
        Toolkit::AskText(m_window, QStringLiteral("ユーザーエージェント"),
                         QStringLiteral("送るユーザーエージェント:"), m_look.userAgent);
    // The click has already checked this action, so cancelling or leaving the text blank must put
    // the check mark back on the agent in effect. A blank text does not choose PC.
    if (!agent || agent->trimmed().isEmpty()) {
        ShowKeys();
        return;
    }
    SetAgent(*agent);
}

void PageDisplay::AskStyle()
{
    // Only cancelling changes nothing; an emptied text is passed on and removes the style sheet.
    if (const std::optional<QString> css = Toolkit::AskText(
            m_window, QStringLiteral("スタイルシート"),
            QStringLiteral("ページに加える CSS（例: header { display: none }）:"), m_look.css))
        SetStyle(*css);
}

void PageDisplay::AddToMenu(QMenu *menu)
{
    menu->addMenu(m_menu);
}

QList<QAction *> PageDisplay::AgentActions() const
{
    return {m_pcAction, m_mobileAction, m_ownAgentAction};
}
