/*
 * Shows one part of a page alone and follows its text from load to load. A finished load runs the
 * part script, whose answer arrives later in a callback; that sets the part's state and, with
 * notification on, hands the text to Compare. Compare weighs it against the previous text, stores
 * it, marks the added lines and tells the user if the condition allows. Notifications of changes
 * and of missed cuts share one interval and one timer, and what comes too early is sent from Due.
 * ReadKeys must run before the first load, since it supplies the name, selector and condition the
 * rest uses.
 */
#include "pages/pagewatch.h"

#include "base/globals.h"
#include "base/historywindow.h"
#include "base/toolkit.h"
#include "pages/core/textdiff.h"
#include "pages/notifier.h"
#include "pages/pagestyler.h"
#include "pages/partscript.h"
#include "pages/webprofile.h"
#include "pages/windowentry.h"
#include "settings/core/entry.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QEvent>
#include <QMenu>
#include <QSizeF>
#include <QTimer>
#include <QVariantMap>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <utility>

namespace {

// The page's own scripts cannot see this world, nor change what it reads.
constexpr quint32 kWorld = QWebEngineScript::ApplicationWorld;
const QString kPartScriptName = QStringLiteral("glimmet-part");
constexpr int kPickPollMs = 100;

// Read once for each PageWatch, when its constructor makes m_changes; setting it later does not
// affect watches that already exist.
qint64 g_notifyInterval = kNotifyIntervalMs;

// A steady clock, so that changing the system time neither shortens nor stretches the wait between
// notifications. The values are good only for differences; the history takes UTC time instead.
qint64 steadyMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

void PageWatch::SetNotifyIntervalMs(qint64 ms)
{
    g_notifyInterval = ms;
}

PageWatch::PageWatch(QWidget *window, QWebEngineView *view, WindowEntry *entry)
    : QObject(window), m_window(window), m_view(view), m_entry(entry), m_changes(g_notifyInterval)
{
    m_partAction = new QAction(QStringLiteral("この部分だけ表示"), this);
    m_partAction->setToolTip(QStringLiteral("ページの要素をクリックして選びます（Esc で取り消し）"));
    connect(m_partAction, &QAction::triggered, this, &PageWatch::StartPicking);
    m_wholeAction = new QAction(QStringLiteral("ページ全体を表示"), this);
    connect(m_wholeAction, &QAction::triggered, this, [this] { SetSelector(QString()); });
    m_fitAction = new QAction(QStringLiteral("部分に合わせる"), this);
    m_fitAction->setToolTip(QStringLiteral("ウィンドウを表示中の部分の大きさにします"));
    // Stays off until SetPartState hears from the page that a part is shown.
    m_fitAction->setEnabled(false);
    connect(m_fitAction, &QAction::triggered, this, &PageWatch::fitRequested);
    m_notifyAction = new QAction(QStringLiteral("変化を知らせる"), this);
    m_notifyAction->setCheckable(true);
    connect(m_notifyAction, &QAction::triggered, this, &PageWatch::SetNotify);
    // Esc ends the picker, whatever has the focus in the window.
    m_cancelPickAction = new QAction(this);
    m_cancelPickAction->setShortcut(QKeySequence(Qt::Key_Escape));
    m_cancelPickAction->setShortcutContext(Qt::WindowShortcut);
    // Enabled only while picking, so that at other times Esc is left to the page and the rest of
    // the window.
    m_cancelPickAction->setEnabled(false);
    connect(m_cancelPickAction, &QAction::triggered, this, &PageWatch::CancelPicking);
    // A shortcut works only once its action belongs to a widget. This one is in no menu, so the
    // window has to hold it.
    m_window->addAction(m_cancelPickAction);

    m_historyAction = new QAction(QStringLiteral("変更履歴..."), this);
    m_historyAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
    m_historyAction->setShortcutContext(Qt::WindowShortcut);
    connect(m_historyAction, &QAction::triggered, this, &PageWatch::ShowHistory);
    m_window->addAction(m_historyAction);
    m_conditionMenu = new QMenu(QStringLiteral("通知の条件"));
    m_conditionGroup = new QActionGroup(this);
    using Kind = AlertCondition::Kind;
    const std::pair<Kind, const char *> kinds[] = {
        {Kind::Always, "変化のたびに"},
        {Kind::Appears, "文字列が現れたら..."},
        {Kind::Disappears, "文字列が消えたら..."},
        {Kind::Above, "数値が次より大きくなったら..."},
        {Kind::Below, "数値が次より小さくなったら..."},
    };
    for (const auto &[kind, text] : kinds) {
        QAction *action = m_conditionMenu->addAction(QString::fromUtf8(text));
        action->setCheckable(true);
        // The kind travels with the action, so ShowCondition can find the one to check without
        // relying on the order of the list.
        action->setData(int(kind));
        m_conditionGroup->addAction(action);
        connect(action, &QAction::triggered, this, [this, kind = kind] { AskCondition(kind); });
    }
    // The menu has no parent, so it is tied to the end of this object here.
    connect(this, &QObject::destroyed, m_conditionMenu, &QObject::deleteLater);

    m_pickPoll = new QTimer(this);
    m_pickPoll->setInterval(kPickPollMs);
    connect(m_pickPoll, &QTimer::timeout, this, &PageWatch::PollPicker);
    m_due = new QTimer(this);
    // One single-shot timer serves both a change held back and a waiting notice; Due works out
    // which of them may go.
    m_due->setSingleShot(true);
    connect(m_due, &QTimer::timeout, this, &PageWatch::Due);

    // The notifier is shared, so each watch hears of every activation and answers only to its own
    // name. A watch without a name answers to none.
    connect(Notifier::Instance(), &Notifier::activated, this, [this](const QString &key) {
        if (!m_name.isEmpty() && key == m_name)
            Toolkit::BringToFront(m_window);
    });
    m_window->installEventFilter(this);
}

PageWatch::~PageWatch() = default;

WatchStore PageWatch::Store() const
{
    return WatchStore::Of(IniPath);
}

ChangeHistory PageWatch::History() const
{
    return ChangeHistory::Of(IniPath);
}

QString PageWatch::Context() const
{
    // What was watched: a text kept for another address or part is no previous text.
    return m_entry->Get().Text(EntryKey::Url) + QChar(0x1f) + m_selector;
}

// Does not load the previous text: m_previousRead stays false and the first Compare fetches it.
// The part script is installed here, ready for the first document.
void PageWatch::ReadKeys()
{
    m_name = m_entry->Name();
    m_selector = StoredSelector(m_entry->Get().Text(EntryKey::Selector));
    m_notify = m_entry->Number(EntryKey::Notify) == 1;
    m_notifyAction->setChecked(m_notify);
    m_condition = AlertCondition::Parse(m_entry->Get().Text(EntryKey::AlertWhen));
    ShowCondition();
    if (m_notify)
        Notifier::Instance()->Prepare();
    InstallPartScript();
}

void PageWatch::AddToMenu(QMenu *menu)
{
    menu->addSeparator();
    menu->addAction(m_partAction);
    m_wholeAction->setEnabled(!m_selector.isEmpty());
    menu->addAction(m_wholeAction);
    menu->addAction(m_fitAction);
    menu->addAction(m_notifyAction);
    // SetNotify does not touch this menu, so its state is brought up to date whenever the entries
    // are added to a menu.
    m_conditionMenu->setEnabled(m_notify);
    menu->addMenu(m_conditionMenu);
    menu->addAction(m_historyAction);
}

QList<QAction *> PageWatch::ConditionActions() const
{
    return m_conditionGroup->actions();
}

void PageWatch::ShowCondition()
{
    for (QAction *action : m_conditionGroup->actions())
        action->setChecked(action->data().toInt() == int(m_condition.kind));
}

// The click has already moved the check mark, so each way out without a new condition calls
// ShowCondition to move it back.
void PageWatch::AskCondition(AlertCondition::Kind kind)
{
    AlertCondition condition;
    condition.kind = kind;
    if (kind != AlertCondition::Kind::Always) {
        const bool number = kind == AlertCondition::Kind::Above || kind == AlertCondition::Kind::Below;
        // The old value is offered only if the kind stays the same. It is everything after the
        // first colon, so "appears:a:b" offers "a:b".
        const std::optional<QString> answer =
            Toolkit::AskText(m_window, QStringLiteral("通知の条件 - ") + m_name,
                             number ? QStringLiteral("見ている部分の最初の数値と比べる値:")
                                    : QStringLiteral("見ている部分で探す文字列:"),
                             m_condition.kind == kind ? m_condition.Text().section(u':', 1) : QString());
        if (!answer) {
            ShowCondition();
            return;
        }
        const QString typed = answer->trimmed();
        // The stored form of the condition, read by its one rule.
        const char *const words[] = {"", "appears", "disappears", "above", "below"};
        // The words are indexed by the kind's number and must keep the order of the enum. Typing "
        // 100 " for Above is trimmed and parsed as "above:100".
        condition = AlertCondition::Parse(QLatin1String(words[int(kind)]) + QLatin1Char(':') + typed);
        // A text that Parse cannot use for this kind comes back as another kind, which is how bad
        // input is noticed.
        if (condition.kind != kind) {
            // Nothing to compare with: the condition stays as it was.
            Toolkit::MsgBox(m_window,
                            number ? QStringLiteral("数値を入力してください。")
                                   : QStringLiteral("文字列を入力してください。"),
                            QMessageBox::Warning, QMessageBox::Ok);
            ShowCondition();
            return;
        }
    }
    SetCondition(condition);
}

void PageWatch::SetCondition(const AlertCondition &condition)
{
    m_condition = condition;
    ShowCondition();
    // The last verdict belonged to the old condition; the new one is judged at the next change of
    // text.
    SetConditionUnreadable(false);
    m_entry->Keep(EntryKey::AlertWhen, condition.Text());
}

void PageWatch::SetConditionUnreadable(bool unreadable)
{
    // The signal goes out only when the state turns, not at each compare that finds it the same.
    if (unreadable == m_conditionUnreadable)
        return;
    m_conditionUnreadable = unreadable;
    Q_EMIT conditionUnreadableChanged(unreadable);
}

void PageWatch::ShowHistory()
{
    if (m_name.isEmpty())
        return;
    // The QPointer turns null when the history window is destroyed, so a new one is made then; one
    // that still exists is reloaded to show what was added since.
    if (!m_historyWindow) {
        auto *window = new HistoryWindow(m_name, IniPath, m_window);
        // With m_window as parent it would be drawn inside that window; the flag makes it a window
        // of its own, still owned by the parent.
        window->setWindowFlag(Qt::Window);
        m_historyWindow = window;
    } else if (auto *window = qobject_cast<HistoryWindow *>(m_historyWindow.data())) {
        window->Reload();
    }
    Toolkit::BringToFront(m_historyWindow);
}

// Only added lines can be marked, since removed ones are no longer on the page. If "a", "b"
// becomes "a", "c", the mark goes to "c"; if lines were only removed, no mark is made and m_marked
// is left as it was.
void PageWatch::MarkAdded(const QString &before, const QString &now)
{
    if (!m_view)
        return;
    QStringList added;
    for (const DiffLine &line : DiffLines(MeaningfulLines(before), MeaningfulLines(now))) {
        if (line.kind == DiffLine::Kind::Added)
            added.append(line.text);
    }
    if (added.isEmpty())
        return;
    MarkChanges(m_view->page(), added);
    m_marked = true;
}

void PageWatch::InstallPartScript()
{
    // Run as soon as the document is there, so a load shows the whole page
    // for as short a time as can be; the end of the load applies it again.
    if (!m_view)
        return;
    QWebEngineScriptCollection &scripts = m_view->page()->scripts();
    const QList<QWebEngineScript> old = scripts.find(kPartScriptName);
    for (const QWebEngineScript &script : old)
        scripts.remove(script);
    // For the whole page, removing the old script is all there is to do.
    if (m_selector.isEmpty())
        return;
    QWebEngineScript script;
    script.setName(kPartScriptName);
    script.setWorldId(kWorld);
    script.setInjectionPoint(QWebEngineScript::DocumentReady);
    script.setRunsOnSubFrames(false);
    script.setSourceCode(PartScript(m_selector));
    scripts.insert(script);
}

void PageWatch::LoadStarting()
{
    if (m_picking)
        CancelPicking();
}

void PageWatch::PageLoaded(bool ok)
{
    // A failed load leaves the part's state and the previous text alone, so an error page is never
    // compared as a change.
    if (!ok)
        return;
    ApplyPart();
}

void PageWatch::ApplyPart()
{
    if (!m_view)
        return;
    // The answer comes after this call has returned, perhaps after the watch is gone, so the
    // callback holds a guarded pointer and not this.
    QPointer<PageWatch> self(this);
    m_view->page()->runJavaScript(PartScript(m_selector), kWorld, [self](const QVariant &value) {
        if (!self || !value.isValid())
            return;
        const QVariantMap result = value.toMap();
        const QVariant found = result.value(QStringLiteral("found"));
        // The order of the tests matters: without a selector the state is Whole whatever the
        // script found, and a missing part is never called unreadable. A script that says nothing
        // of "readable" counts as readable.
        self->SetPartState(self->m_selector.isEmpty()                                ? Part::Whole
                           : !found.toBool()                                         ? Part::Missing
                           : result.value(QStringLiteral("readable"), true).toBool() ? Part::Shown
                                                                                     : Part::Unreadable);
        // Another site's frame has no text to compare: the last text read stays.
        if (self->m_notify && self->m_part != Part::Unreadable)
            self->Compare(result.value(QStringLiteral("text")).toString());
    });
}

void PageWatch::SetPartState(Part part)
{
    m_part = part;
    // Another site's frame shows too, and can be measured as any part.
    m_fitAction->setEnabled(part == Part::Shown || part == Part::Unreadable);
    // Sent after every answer, even when the state is the same as before.
    Q_EMIT partChanged(part);
}

// done runs later, from the page's answer, and not at all if the view has already gone; a caller
// must not count on being called back. A width of 300 with a height of 0 gives an empty size.
void PageWatch::MeasurePart(std::function<void(const QSizeF &css)> done)
{
    if (!m_view)
        return;
    QPointer<PageWatch> self(this);
    m_view->page()->runJavaScript(PartSizeScript(), kWorld,
                                  [self, done = std::move(done)](const QVariant &value) {
                                      if (!self)
                                          return;
                                      const QVariantMap size = value.toMap();
                                      const double width = size.value(QStringLiteral("width")).toDouble();
                                      const double height = size.value(QStringLiteral("height")).toDouble();
                                      // A part of no width or height (or a page that answered no numbers) has
                                      // no size to take.
                                      done(width > 0 && height > 0 ? QSizeF(width, height) : QSizeF());
                                  });
}

void PageWatch::SetSelector(const QString &selector)
{
    m_selector = StoredSelector(selector);
    m_wholeAction->setEnabled(!m_selector.isEmpty());
    // Until the part is found on the page there is nothing to fit to.
    m_fitAction->setEnabled(false);
    // What is watched changes with the part: the next text starts afresh.
    m_changes.SetPrevious(std::nullopt);
    // Counts the previous text as read although there is none, or Compare would load a stored one.
    // The next compare then saves its text as the new starting point.
    m_previousRead = true;
    // The installed script serves later loads, and ApplyPart below serves the document shown now;
    // both need m_selector set first.
    InstallPartScript();
    m_entry->Keep(EntryKey::Selector, m_selector);
    ApplyPart();
}

void PageWatch::StartPicking()
{
    if (m_picking || !m_view)
        return;
    m_picking = true;
    m_cancelPickAction->setEnabled(true);
    // The whole page is about to be shown, so there is no part to fit to until the picker ends and
    // ApplyPart reports again.
    m_fitAction->setEnabled(false);
    // The picker works on the whole page, so that any part can be chosen.
    m_view->page()->runJavaScript(PartScript(QString()), kWorld);
    m_view->page()->runJavaScript(PickerStartScript(), kWorld);
    // The picker's result is asked for at intervals; PollPicker ends the picking when the page
    // reports anything but "picking".
    m_pickPoll->start();
    Toolkit::BringToFront(m_window);
    m_view->setFocus();
}

void PageWatch::CancelPicking()
{
    if (!m_picking)
        return;
    // Cleared first, so that the answer to a poll already under way is ignored.
    m_picking = false;
    m_pickPoll->stop();
    m_cancelPickAction->setEnabled(false);
    if (m_view) {
        m_view->page()->runJavaScript(PickerCancelScript(), kWorld);
        // Picking showed the whole page; this brings the chosen part back.
        ApplyPart();
    }
    Q_EMIT pickEnded(QString());
}

void PageWatch::PollPicker()
{
    if (!m_view)
        return;
    QPointer<PageWatch> self(this);
    m_view->page()->runJavaScript(PickerPollScript(), kWorld, [self](const QVariant &value) {
        // Several polls can be on their way at once. The first to end the picking clears
        // m_picking, and later answers stop here.
        if (!self || !self->m_picking)
            return;
        const QVariantMap result = value.toMap();
        const QString state = result.value(QStringLiteral("state")).toString();
        if (state == u"picking")
            return;
        if (state == u"picked" && !result.value(QStringLiteral("selector")).toString().isEmpty()) {
            // Ends the picking by hand: CancelPicking would apply the old part again and report ""
            // to listeners.
            self->m_picking = false;
            self->m_pickPoll->stop();
            self->m_cancelPickAction->setEnabled(false);
            const QString selector = result.value(QStringLiteral("selector")).toString();
            self->SetSelector(selector);
            Q_EMIT self->pickEnded(selector);
            return;
        }
        // Cancelled on the page, or the page has gone with its picker.
        self->CancelPicking();
    });
}

// Runs only while notification is on and the text could be read. The previous text has to be taken
// before Loaded or Skipped is called, because the marks and the summary need both texts.
void PageWatch::Compare(const QString &text)
{
    // The stored text is loaded once, at the first compare, and for the present address and part.
    // Setting the selector or the notification skips this load.
    if (!m_previousRead) {
        m_previousRead = true;
        m_changes.SetPrevious(Store().Load(m_name, Context()));
    }
    // For an entry with a cut, the cut is watched too: it comes first.
    const QString watched = m_cut.isEmpty() ? text : m_cut + QLatin1Char('\n') + text;
    m_text = watched;
    const std::optional<QString> before = m_changes.Previous();
    // Told only when the entry's condition holds after the change.
    bool tell = true;
    // The condition is asked only about a real difference; a first text or an equal one leaves the
    // unreadable state as it was.
    if (before && *before != watched) {
        const AlertDecision decision = DecideAlert(m_condition, *before, watched);
        tell = decision.tell;
        SetConditionUnreadable(decision.unreadable);
    }
    // A change the condition turns down goes through Skipped, so it is taken note of without being
    // told. Under "above 100", a move from 90 to 95 is such a change.
    const ChangeWatch::Outcome outcome =
        tell ? m_changes.Loaded(watched, steadyMs()) : m_changes.Skipped(watched);
    // The first text is kept too, as the start of the history; an unchanged one writes nothing.
    if (!before || outcome.changed) {
        Store().Save(m_name, Context(), watched);
        History().Append(m_name, QDateTime::currentDateTimeUtc(), watched);
    }
    if (outcome.changed) {
        // What moved shows in the page until the window is next brought to the front.
        MarkAdded(before.value_or(QString()), watched);
        // Marks and history follow the change itself, while the attention and the signal also need
        // the condition. The marks can therefore appear on a page whose window asks for nothing.
        if (tell) {
            // The user may be looking at it already; else the window and its row say so.
            if (!m_window->isActiveWindow()) {
                m_attention = true;
                QApplication::alert(m_window);
            }
            Q_EMIT changed(ChangeSummary(before.value_or(QString()), watched));
        }
    }
    if (outcome.notify)
        SendNotification(outcome.line);
    // A timer already running is left alone: Due looks at everything that waits and starts it
    // again if needed.
    if (outcome.retryInMs > 0 && !m_due->isActive())
        m_due->start(int(outcome.retryInMs));
    // Comes last and after every compare, changed or not, so a listener finds the text stored and
    // the signals above already sent.
    Q_EMIT compared(outcome.changed);
}

// Sends at most one thing per call, a held change before a waiting notice, so both together still
// keep the interval.
void PageWatch::Due()
{
    const qint64 now = steadyMs();
    const ChangeWatch::Outcome outcome = m_changes.Due(now);
    if (outcome.notify)
        SendNotification(outcome.line);
    else if (!m_waitingNotice.isEmpty() && m_changes.WaitMs(now) == 0)
        SendNotice(std::exchange(m_waitingNotice, QString()));
    // One a minute: what still waits goes at the next.
    const qint64 wait = std::max(outcome.retryInMs, m_changes.WaitMs(now));
    // Waits for the later of the two times. With no change held, a notice waiting and 20000 ms
    // left, the timer is set to 20000; with nothing held it is not started.
    if ((outcome.retryInMs > 0 || !m_waitingNotice.isEmpty()) && wait > 0)
        m_due->start(int(wait));
}

// Only stores the cut; it is compared when Compare next runs, so a cut must arrive before the
// page's answer to count in the same load. The notice does not depend on m_notify.
void PageWatch::CutDone(int missingInARow, const QString &cut, bool fetched)
{
    // After a failed fetch the last cut stays, so an unanswered request does not look like text
    // that vanished.
    if (fetched)
        m_cut = cut;
    if (m_misses.Observe(missingInARow))
        SendNotice(QStringLiteral("解析ページにスタートかエンドの文字列が%1回続けて見つかりません。"
                                  "ページから切り出す文字列を確かめてください。")
                       .arg(missingInARow));
}

void PageWatch::SendNotice(const QString &body)
{
    const qint64 now = steadyMs();
    if (const qint64 wait = m_changes.WaitMs(now); wait > 0) {
        // There is room for one waiting notice: a newer one replaces it, and its count of misses
        // is the more recent.
        m_waitingNotice = body;
        if (!m_due->isActive())
            m_due->start(int(wait));
        return;
    }
    // Counts the notice in the shared interval, so that a change right after it has to wait its
    // turn.
    m_changes.NoteNotified(now);
    SendNotification(body);
}

void PageWatch::SendNotification(const QString &body)
{
    // The name goes along so that a click on the notification comes back with it, and the handler
    // in the constructor can tell whose window to raise.
    Notifier::Instance()->Notify(m_name, m_name, body);
}

void PageWatch::SetNotify(bool on)
{
    m_notify = on;
    m_notifyAction->setChecked(on);
    // Without a name there is nothing to store the setting or the text under, so only the switch
    // itself changes.
    if (m_name.isEmpty())
        return;
    m_entry->KeepNumber(EntryKey::Notify, on ? 1 : 0);
    // Switching either way drops the previous text. A text from before the pause is thus never
    // compared with one from after it.
    m_changes.SetPrevious(std::nullopt);
    m_previousRead = true;
    if (on) {
        Notifier::Instance()->Prepare();
        // The page as it is now is what later loads are compared with.
        ApplyPart();
    } else {
        // The stored text goes, and so does the request for attention, since the user no longer
        // wants to be told. The history is kept.
        Store().Remove(m_name);
        if (m_attention) {
            m_attention = false;
            Q_EMIT seen();
        }
    }
}

// Only watches the window being activated and passes every event on, so the window's own handling
// is not changed.
bool PageWatch::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window) {
        // Marks and attention are cleared separately, because either can be set without the other:
        // a change in the active window leaves marks but no attention.
        if (event->type() == QEvent::WindowActivate && m_marked && m_view) {
            m_marked = false;
            ClearChangeMarks(m_view->page());
        }
        if (event->type() == QEvent::WindowActivate && m_attention) {
            m_attention = false;
            Q_EMIT seen();
        }
    }
    return QObject::eventFilter(watched, event);
}
