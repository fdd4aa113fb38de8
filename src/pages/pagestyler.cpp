#include "pages/pagestyler.h"

#include "pages/core/pagestyle.h"

#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>

namespace {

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
    void interceptRequest(QWebEngineUrlRequestInfo &info) override
    {
        info.setHttpHeader("User-Agent", m_agent);
    }

private:
    QByteArray m_agent;
};

void replaceScript(QWebEnginePage *page, const char *name, const QString &source,
                   QWebEngineScript::InjectionPoint point, quint32 world)
{
    QWebEngineScriptCollection &scripts = page->scripts();
    for (const QWebEngineScript &old : scripts.find(QString::fromLatin1(name)))
        scripts.remove(old);
    if (source.isEmpty())
        return;
    QWebEngineScript script;
    script.setName(QString::fromLatin1(name));
    script.setSourceCode(source);
    script.setInjectionPoint(point);
    script.setWorldId(world);
    script.setRunsOnSubFrames(false);
    scripts.insert(script);
}

}  // namespace

PageLook PageLookOf(const QString &agent, const QString &dark, const QString &style)
{
    PageLook look;
    look.userAgent = EntryUserAgent(agent);
    look.dark = dark.trimmed() == u"1";
    look.css = style.trimmed();
    return look;
}

void ApplyPageLook(QWebEnginePage *page, const PageLook &look)
{
    if (!page)
        return;
    // The interceptor goes with the page; the last one set is the one asked.
    for (QObject *old : page->findChildren<AgentInterceptor *>(QString(), Qt::FindDirectChildrenOnly))
        old->deleteLater();
    if (look.userAgent.isEmpty()) {
        page->setUrlRequestInterceptor(nullptr);
    } else {
        page->setUrlRequestInterceptor(new AgentInterceptor(look.userAgent.toUtf8(), page));
    }
    // The page's own scripts read the user agent from the page's world.
    replaceScript(page, kAgentScriptName,
                  look.userAgent.isEmpty() ? QString() : UserAgentScript(look.userAgent),
                  QWebEngineScript::DocumentCreation, QWebEngineScript::MainWorld);
    const QString style = look.dark || !look.css.isEmpty() ? StyleScript(look.css, look.dark) : QString();
    replaceScript(page, kStyleScriptName, style, QWebEngineScript::DocumentReady, kMarkWorld);
    // The document shown now takes the style at once (or loses it).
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
