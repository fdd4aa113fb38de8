#include "pages/pagerest.h"

#include <QEvent>
#include <QTimer>
#include <QWebEngineLoadingInfo>
#include <QWebEngineScript>
#include <QWebEngineView>
#include <QWidget>

using Lifecycle = QWebEnginePage::LifecycleState;

namespace {

// Whether the user has changed a field of the page: a discarded page loads
// again and would lose it.
const char kEdited[] = R"JS(
(function () {
  for (const e of document.querySelectorAll('input, textarea, select')) {
    if (e.type === 'checkbox' || e.type === 'radio') {
      if (e.checked !== e.defaultChecked)
        return true;
    } else if (e.tagName === 'SELECT') {
      for (const o of e.options)
        if (o.selected !== o.defaultSelected)
          return true;
    } else if (e.type !== 'hidden' && e.value !== e.defaultValue) {
      return true;
    }
  }
  for (const e of document.querySelectorAll('[contenteditable]'))
    if (e.isContentEditable && document.activeElement === e)
      return true;
  return false;
})()
)JS";

}  // namespace

PageRest::PageRest(QWidget *window, QWebEngineView *view)
    : QObject(window), m_window(window), m_view(view), m_page(view->page())
{
    m_holdLimit = new QTimer(this);
    m_holdLimit->setSingleShot(true);
    m_holdLimit->setInterval(kHoldLimitMs);
    connect(m_holdLimit, &QTimer::timeout, this, &PageRest::Release);
    connect(m_page, &QWebEnginePage::loadingChanged, this, &PageRest::LoadingChanged);
    // The browser changes its mind as the page changes (a form typed into
    // before the window went, a sound that ends).
    connect(m_page, &QWebEnginePage::recommendedStateChanged, this, &PageRest::Schedule);
    window->installEventFilter(this);
    view->installEventFilter(this);
}

bool PageRest::Away() const
{
    return !m_window->isVisible() || m_window->isMinimized();
}

QWebEnginePage::LifecycleState PageRest::State() const
{
    return m_page ? m_page->lifecycleState() : Lifecycle::Active;
}

void PageRest::Stop()
{
    m_stopped = true;
    m_holdLimit->stop();
}

void PageRest::Schedule()
{
    // After the event that moved the window: the view has then had its own
    // showing or hiding, and the window's state is the new one.
    if (m_scheduled || m_stopped)
        return;
    m_scheduled = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_scheduled = false;
            Update();
        },
        Qt::QueuedConnection);
}

void PageRest::Wake()
{
    // A page that runs again may be changed again: asked anew at the next rest.
    m_checked = false;
    if (m_page && m_page->lifecycleState() != Lifecycle::Active)
        m_page->setLifecycleState(Lifecycle::Active);
}

void PageRest::Update()
{
    if (m_stopped || !m_page)
        return;
    const bool away = Away();
    if (away != m_away) {
        m_away = away;
        if (away) {
            Q_EMIT wentAway();
        } else {
            Wake();
            Q_EMIT back();
            return;
        }
    }
    if (!away) {
        Wake();
        return;
    }
    if (m_held || m_pageLoading)
        return;
    // A page can rest only unseen; the view hides with its window, and this
    // says it for a window manager that minimizes without unmapping.
    if (m_page->isVisible())
        m_page->setVisible(false);
    const Lifecycle now = m_page->lifecycleState();
    if (now == Lifecycle::Active && !m_checked) {
        // Asked while the page still runs its scripts; the answer rests it.
        if (!m_checking) {
            m_checking = true;
            QPointer<PageRest> self(this);
            m_page->runJavaScript(QString::fromUtf8(kEdited), QWebEngineScript::ApplicationWorld,
                                  [self](const QVariant &edited) {
                                      if (!self)
                                          return;
                                      self->m_checking = false;
                                      self->m_checked = true;
                                      self->m_edited = edited.toBool();
                                      self->Update();
                                  });
        }
        return;
    }
    Lifecycle recommended = m_page->recommendedState();
    // What the user typed stays: such a page is only frozen.
    if (m_edited && recommended == Lifecycle::Discarded)
        recommended = Lifecycle::Frozen;
    // Only ever deeper while away: a discarded page is not brought back to be frozen.
    if (recommended == Lifecycle::Active || recommended == now ||
        (now == Lifecycle::Discarded && recommended == Lifecycle::Frozen))
        return;
    m_page->setLifecycleState(recommended);
}

void PageRest::WakeForLoad()
{
    if (m_stopped || !Away())
        return;
    m_held = true;
    m_loadComing = false;
    m_holdLimit->start();
    Wake();
}

void PageRest::LoadComing()
{
    // Whatever made it (a due reload, a second try after a failure), a load of
    // the window's wakes a page that rests, and the page rests again after it.
    if (m_stopped)
        return;
    if (!m_held) {
        if (!Away())
            return;
        m_held = true;
        m_holdLimit->start();
        Wake();
    }
    m_loadComing = true;
}

void PageRest::LoadingChanged(const QWebEngineLoadingInfo &info)
{
    // A page rests between its loads, not in one: the first load of a window
    // that opens minimized, say, is made whole, and its end runs first.
    const bool loading = info.status() == QWebEngineLoadingInfo::LoadStartedStatus;
    if (loading != m_pageLoading) {
        m_pageLoading = loading;
        if (!loading)
            Schedule();
    }
    // The load of the window's own: the one whose address came after the page
    // woke. A load the waking itself started (a discarded page loads again) is
    // not it, and one stopped for the next is not its end.
    if (!m_held || !m_loadComing || info.status() == QWebEngineLoadingInfo::LoadStartedStatus ||
        info.status() == QWebEngineLoadingInfo::LoadStoppedStatus)
        return;
    // What the window runs on the page at the end of its load (the part, the
    // watch's comparison) was asked before this: a script asked now answers
    // after it, and the page rests once it has.
    QPointer<PageRest> self(this);
    m_page->runJavaScript(QStringLiteral("0"), QWebEngineScript::ApplicationWorld, [self](const QVariant &) {
        if (self)
            self->Release();
    });
}

void PageRest::Release()
{
    if (!m_held)
        return;
    m_held = false;
    m_loadComing = false;
    m_holdLimit->stop();
    Schedule();
}

bool PageRest::eventFilter(QObject *watched, QEvent *event)
{
    if (m_stopped)
        return QObject::eventFilter(watched, event);
    if (watched == m_view) {
        // Before the view shows its page: a page that shows is an active one.
        if (event->type() == QEvent::Show && !Away())
            Wake();
        else if (event->type() == QEvent::Hide)
            Schedule();
    } else if (watched == m_window) {
        if (event->type() == QEvent::Show || event->type() == QEvent::Hide ||
            event->type() == QEvent::WindowStateChange)
            Schedule();
    }
    return QObject::eventFilter(watched, event);
}
