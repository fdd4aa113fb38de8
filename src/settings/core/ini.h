#pragma once
// The settings file (GLIMMET.INI) as the rest of the program sees it: the three
// profile calls every other module goes through. They convert between the
// program's Unicode strings and the file's bytes (the system code page, or the
// file's own Unicode encoding when it starts with a byte-order mark) and sit on
// the byte-level engine in profile.h.

#include "settings/core/writefailure.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

/// Stored value of key in section of file, or def when the file, the section or
/// the key is absent. The whole value comes back, whatever its length.
QString IniGet(const QString &section, const QString &key, const QString &def, const QString &file);

/// IniGet of each (key, default) pair of keys in section, in that order, with
/// one look at the file: the values consecutive IniGet calls would give at one
/// moment.
QStringList IniGetKeys(const QString &section, const QList<std::pair<QString, QString>> &keys,
                       const QString &file);

/// Keys that IniGetKeys reads again and again (every entry has the same ones),
/// with their defaults, made ready once: names of ASCII characters are folded
/// as the file compares them, and a default of ASCII characters without blanks
/// at its end or enclosing quotes is known to read as itself.
class IniKeyList
{
public:
    explicit IniKeyList(const QList<std::pair<QString, QString>> &keys);
    /// The (key, default) pairs, in their order.
    const QList<std::pair<QString, QString>> &Keys() const { return m_keys; }

private:
    friend QStringList IniGetKeys(const QString &section, const IniKeyList &keys, const QString &file);
    QList<std::pair<QString, QString>> m_keys;
    QList<QByteArray> m_folded;     // of every key when all are ASCII, else none
    QList<QByteArrayView> m_views;  // of m_folded
    QList<bool> m_plainDefault;     // of every key
};

/// IniGetKeys of keys made ready once: the same values.
QStringList IniGetKeys(const QString &section, const IniKeyList &keys, const QString &file);

/// What a write did: every key stored (ok), or why not. A write that fails
/// leaves the old file untouched; the failure is the caller's to tell (IniPut
/// of the toolkit layer shows it in a box, glimmet-ini prints it).
struct WriteResult
{
    /// Why the write failed (for several keys, the first one that failed);
    /// reason None when it did not.
    WriteFailure failure;
    /// For IniWriteKeys: the index of each key that was not stored.
    QList<qsizetype> failedKeys;

    bool ok() const { return failure.reason == WriteError::None; }
    explicit operator bool() const { return ok(); }
};

/// Stores value under key in section, creating file, section and key as needed.
/// An empty value removes the key; an absent key (std::nullopt) removes the whole
/// section. A section or key name the code page cannot hold exactly (it would be
/// stored as another name) is refused as NameNotStorable, unless the file is
/// Unicode text.
WriteResult IniWrite(const QString &section, const std::optional<QString> &key, const QString &value,
                     const QString &file);

/// Stores each (key, value) pair under section, in the order given, as one IniWrite
/// per pair would (an empty value removes its key), but in one write of the file.
/// When that write fails the pairs are written one by one: the keys that could not
/// be written are in failedKeys, and the others are stored. A key name the code
/// page cannot hold fails alone, as IniWrite refuses it.
WriteResult IniWriteKeys(const QString &section, const QList<std::pair<QString, QString>> &values,
                         const QString &file);

/// Every section name in file order; empty when the file is absent or has none.
QStringList IniSections(const QString &file);

/// Whether file holds a section of that name (matched as IniGet matches it).
bool IniHasSection(const QString &section, const QString &file);

/// A section or key name as the file stores it: without the blanks (spaces and
/// tabs) at either end. A name that is blank throughout becomes "", which no write
/// accepts.
QString IniStoredName(const QString &name);

/// Whether the code page holds every character of text, so that it reads back as
/// itself.
bool IniCodePageHolds(const QString &text);
/// Whether file keeps a section or key of that name as itself: a Unicode file
/// (one with a byte-order mark) holds any name, a file in the code page those
/// the code page holds.
bool IniHoldsName(const QString &name, const QString &file);
