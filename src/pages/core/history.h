#pragma once
// What a watched entry has been, load after load: the texts its window watched,
// each with the time it was first seen, kept per entry in a file of its own
// beside the previous load's text (watch.h). The first text kept is where the
// history starts; each later one is a change. The file keeps the newest
// kHistoryMaxItems texts within kHistoryMaxBytes, dropping the oldest first.
// A damaged file, or one that is not a plain file, never stops the program: its
// readable records are kept and the rest is passed over.

#include <QDateTime>
#include <QList>
#include <QString>
#include <QtGlobal>

/// How many texts an entry's history keeps at the most.
inline constexpr int kHistoryMaxItems = 100;
/// How many bytes (UTF-8) an entry's history file may hold at the most.
inline constexpr qint64 kHistoryMaxBytes = qint64(1) << 20;

struct HistoryItem
{
    QDateTime when;  ///< when the text was first seen (UTC)
    QString text;    ///< the watched text

    bool operator==(const HistoryItem &other) const = default;
};

class ChangeHistory
{
public:
    /// The history files in folder (created with the first record).
    explicit ChangeHistory(QString folder) : m_folder(std::move(folder)) {}
    /// The history of the entries of the settings file iniPath: in the same
    /// folder as their previous texts ("watch" in the browser profile's folder).
    static ChangeHistory Of(const QString &iniPath);

    /// Entry name's texts, oldest first; empty when none are kept or the file
    /// cannot be read.
    QList<HistoryItem> Load(const QString &name) const;
    /// Adds text, seen at when, after the newest one (nothing when it equals
    /// the newest one), dropping the oldest past the limits. The file is
    /// replaced whole; false when it cannot be written, and nothing changes then.
    bool Append(const QString &name, const QDateTime &when, const QString &text) const;
    /// Forgets entry name's history.
    void Remove(const QString &name) const;
    /// The file of entry name.
    QString FilePath(const QString &name) const;

private:
    QString m_folder;
};

/// The items that fit the limits: the newest at most kHistoryMaxItems whose
/// records together take at most kHistoryMaxBytes. A single text larger than
/// the whole limit is kept cut to it.
QList<HistoryItem> HistoryWithinLimits(QList<HistoryItem> items);
