#pragma once
// What a web window watches on its page, without a display: the keys that say
// how it sits on the desktop (OPACITY, CLICKTHROUGH) and what it watches
// (SELECTOR, NOTIFY); whether the watched text changed since the last load and
// its first changed line; at most one notification a minute; the cut whose
// markers have gone missing; and the previous load's text kept on disk, in a
// folder of its own beside the browser's data, so the settings file stays small.

#include <QString>
#include <QtGlobal>

#include <optional>

/// The opacities the window's menu offers, in percent, from opaque down.
inline constexpr int kOpacities[] = {100, 90, 75, 50, 25};
/// (OPACITY, NOTIFY and CLICKTHROUGH read by the entry table's rule, entry.h.)

/// SELECTOR as stored: the selector trimmed; "" shows the whole page. A
/// selector that is not valid CSS is kept as it is and simply matches nothing
/// on the page.
QString StoredSelector(const QString &text);

/// The longest line a notification shows (each side of a change); a longer
/// one is cut with "…". What a change says is ChangeSummary (alertwhen.h).
inline constexpr int kNotifyLineMax = 200;

/// The shortest time between two notifications of one window.
inline constexpr qint64 kNotifyIntervalMs = 60 * 1000;

/// Follows the text a window watches from load to load and decides when a
/// change is told. The first text ever seen is only kept; every later text that
/// differs from the one before is a change. A change within kNotifyIntervalMs
/// of the last notification waits: Due() tells it once the minute is over,
/// measured from the text before the first change that waited.
/// (kNotifyIntervalMs unless given another interval.)
class ChangeWatch
{
public:
    struct Outcome
    {
        bool changed = false;  ///< the text differs from the previous load's
        bool notify = false;   ///< a notification is to go out now, with line
        QString line;          ///< what changed, when notify (ChangeSummary: "before → after")
        qint64 retryInMs = 0;  ///< when > 0: call Due() after this long
    };

    /// intervalMs: the shortest time between two notifications.
    explicit ChangeWatch(qint64 intervalMs = kNotifyIntervalMs) : m_interval(intervalMs) {}

    /// Starts from the previous load's text (std::nullopt: none known yet).
    void SetPrevious(const std::optional<QString> &text) { m_previous = text; }
    const std::optional<QString> &Previous() const { return m_previous; }

    /// The text of a load at time nowMs (any steady clock in milliseconds).
    Outcome Loaded(const QString &text, qint64 nowMs);
    /// The text of a load whose change is not to be told (its alert condition
    /// does not hold): it becomes the previous text, and a change that waited
    /// is not told either.
    Outcome Skipped(const QString &text);
    /// A change that waited for the minute: notify now when the minute is over
    /// and the text still differs from where the waiting began.
    Outcome Due(qint64 nowMs);
    /// Another notification of the window went out at nowMs: it counts for the minute.
    void NoteNotified(qint64 nowMs) { m_lastNotified = nowMs; }
    /// How long until the window may notify again (0: now).
    qint64 WaitMs(qint64 nowMs) const;

private:
    Outcome Tell(qint64 nowMs);

    std::optional<QString> m_previous;
    std::optional<QString> m_waitingFrom;  // the text before the first untold change
    std::optional<qint64> m_lastNotified;
    qint64 m_interval;
};

/// Tells once when a window's cut has missed its markers kMissingCutsToWarn
/// (pagestate.h) loads in a row, and again only after a load has found them.
class MissWatch
{
public:
    /// The loads in a row whose cut missed a marker, after a load; true when
    /// this is the moment to say so.
    bool Observe(int missingInARow);

private:
    bool m_told = false;
};

/// The browser profile's folder of the settings file iniPath: "glimmet-web"
/// beside it. Cookies, the cache and the watched texts live there.
QString WebDataFolder(const QString &iniPath);

/// The previous load's watched text of each entry, one file per entry in
/// folder, named from the entry name folded as the settings file folds it
/// (ASCII case), so that the same entry finds its text again after a restart.
/// Each text is kept with its context (what was watched: the address and the
/// part); a text kept for another context is not the previous text of this one.
class WatchStore
{
public:
    explicit WatchStore(QString folder) : m_folder(std::move(folder)) {}
    /// The store of the entries of the settings file iniPath: "watch" in the
    /// browser profile's folder (WebDataFolder).
    static WatchStore Of(const QString &iniPath);

    /// The text kept for entry name in context, or std::nullopt when none is
    /// (none kept, kept for another context, unreadable, or in place of the
    /// file something that is not a plain file: a link, a named pipe, a folder).
    std::optional<QString> Load(const QString &name, const QString &context) const;
    /// Keeps text for entry name in context, replacing the file whole; false
    /// when it cannot be written (nothing else happens then).
    bool Save(const QString &name, const QString &context, const QString &text) const;
    /// Forgets the text of entry name.
    void Remove(const QString &name) const;
    /// The file of entry name.
    QString FilePath(const QString &name) const;

    /// Texts longer than this are kept cut to it: a page's text, not its data.
    static constexpr qsizetype kMaxChars = 1 << 20;

private:
    QString m_folder;
};
