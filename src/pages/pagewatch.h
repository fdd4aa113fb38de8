#pragma once
// What a web window watches on its page: it can show one part of the page
// alone (SELECTOR, chosen with a picker on the page), tell the user when the
// text it watches changes (NOTIFY: a desktop notification, the window asking
// for attention, the list's row marked until the window is next brought to the
// front), and say when its cut has missed its markers three loads in a row.
// The keys are the entry's, kept through the window's WindowEntry, and absent
// for the defaults. How the window sits on the desktop is WindowLook's.

#include "pages/core/alertwhen.h"
#include "pages/core/history.h"
#include "pages/core/watch.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class QAction;
class QActionGroup;
class QMenu;
class QSizeF;
class QTimer;
class QWebEngineView;
class QWidget;
class WindowEntry;

class PageWatch : public QObject
{
    Q_OBJECT

public:
    /// Whether the chosen part was found at the last load. Unreadable: shown,
    /// but a frame of another site's page, whose text cannot be read.
    enum class Part { Whole, Shown, Missing, Unreadable };

    /// Works for window, whose page is view's and whose entry is entry.
    PageWatch(QWidget *window, QWebEngineView *view, WindowEntry *entry);
    ~PageWatch() override;

    /// Takes its keys from the window's entry and applies them; before the
    /// window shows, so that no flag needs a second showing.
    void ReadKeys();
    /// A load of the page has ended (ok: the page is shown, not an error page).
    void PageLoaded(bool ok);
    /// The cut of a load: missingInARow as the load status counts it, and the
    /// text cut (fetched: the analysis page answered).
    void CutDone(int missingInARow, const QString &cut, bool fetched);
    /// A load is starting: a picker on the page goes with the page.
    void LoadStarting();

    /// The CSS selector of the part shown alone; "" for the whole page.
    QString Selector() const { return m_selector; }
    /// Shows selector's part from now on (at once and at every load) and stores it.
    void SetSelector(const QString &selector);
    /// Lets the user pick the part on the page; Esc cancels.
    void StartPicking();
    void CancelPicking();
    bool Picking() const { return m_picking; }
    /// Whether the part was found at the last load.
    Part PartState() const { return m_part; }
    /// Hands done the size of the part as it is shown now, in CSS pixels
    /// (before the zoom); an empty size when the page shows no part. done
    /// never runs once the watch has gone.
    void MeasurePart(std::function<void(const QSizeF &css)> done);

    bool NotifyOn() const { return m_notify; }
    void SetNotify(bool on);
    /// The text changed since the window was last brought to the front.
    bool Attention() const { return m_attention; }
    /// The text the last load watched.
    QString WatchedText() const { return m_text; }

    /// Test hook: the shortest time between two notifications of a window
    /// made from now on (kNotifyIntervalMs unless set).
    static void SetNotifyIntervalMs(qint64 ms);

    /// When a change is told (ALERTWHEN): every change unless set.
    AlertCondition Condition() const { return m_condition; }
    void SetCondition(const AlertCondition &condition);
    /// The condition needs a number that the last text compared lacked.
    bool ConditionUnreadable() const { return m_conditionUnreadable; }
    /// Opens 変更履歴 of the entry (or brings it to the front).
    void ShowHistory();

    /// Adds a separator and the part, notify, condition and history entries to menu.
    void AddToMenu(QMenu *menu);
    QAction *PartAction() const { return m_partAction; }
    QAction *WholePageAction() const { return m_wholeAction; }
    /// 部分に合わせる: enabled while a part is shown; fitRequested tells the window.
    QAction *FitAction() const { return m_fitAction; }
    QAction *NotifyAction() const { return m_notifyAction; }
    QAction *HistoryAction() const { return m_historyAction; }
    /// The entries of 通知の条件, in their order: always, appears, disappears, above, below.
    QList<QAction *> ConditionActions() const;

Q_SIGNALS:
    /// The part's state after a load (or after the selector changed).
    void partChanged(PageWatch::Part part);
    /// The watched text changed; line is its first changed line.
    void changed(const QString &line);
    /// The window has been brought to the front since it last changed.
    void seen();
    /// The picker has ended: with a selector, or "" when cancelled.
    void pickEnded(const QString &selector);
    /// The user asked for the window to take the size of the part shown.
    void fitRequested();
    /// The text of a load has been compared (tests wait on it).
    void compared(bool changed);
    /// The condition could (false) or could not (true) be read at the last compare.
    void conditionUnreadableChanged(bool unreadable);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void ApplyPart();
    void SetPartState(Part part);
    void InstallPartScript();
    void Compare(const QString &text);
    void Due();
    void PollPicker();
    void SendNotification(const QString &body);
    /// Sends body now, or when the window's minute is over.
    void SendNotice(const QString &body);
    QString Context() const;
    WatchStore Store() const;
    ChangeHistory History() const;
    void AskCondition(AlertCondition::Kind kind);
    void ShowCondition();
    void SetConditionUnreadable(bool unreadable);
    void MarkAdded(const QString &before, const QString &now);

    QWidget *m_window;
    QPointer<QWebEngineView> m_view;
    WindowEntry *m_entry;
    QString m_name;
    QString m_selector;
    bool m_notify = false;
    bool m_attention = false;
    bool m_picking = false;
    Part m_part = Part::Whole;
    QString m_text;
    QString m_cut;
    ChangeWatch m_changes;
    bool m_previousRead = false;
    MissWatch m_misses;
    QString m_waitingNotice;  // a notice of the cut that waits for the minute
    QTimer *m_pickPoll = nullptr;
    QTimer *m_due = nullptr;
    QAction *m_partAction = nullptr;
    QAction *m_wholeAction = nullptr;
    QAction *m_fitAction = nullptr;
    QAction *m_notifyAction = nullptr;
    QAction *m_cancelPickAction = nullptr;
    QAction *m_historyAction = nullptr;
    QMenu *m_conditionMenu = nullptr;
    QActionGroup *m_conditionGroup = nullptr;
    AlertCondition m_condition;
    bool m_conditionUnreadable = false;
    bool m_marked = false;  // the page shows marks of the last change
    QPointer<QWidget> m_historyWindow;
};
