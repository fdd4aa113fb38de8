#pragma once
// Writes of the settings file that tell the user when they fail: the engine
// (settings/core/ini.h) returns what happened, and here, in the layer that may
// show a window, a failure becomes the message box: the file's path, a
// carriage return and "への書き込みに失敗しました", then the reason.
//
// One box per save: a save of several keys (a window's placement, the editor's
// OK, the preferences' OK) tells of its failure once, after all its keys were
// tried, with the reason of the first key that failed.
//
// The program's own keys go through their tables: EntryPutKey for a key a web
// window keeps in its entry, ProgramPut for the program-wide ones. IniPut and
// IniPutKeys are the plain writes underneath, for a caller that names its own
// section and keys (glimmet-ini's kind of work, and tests).

#include "settings/core/entry.h"
#include "settings/core/ini.h"
#include "settings/core/programkeys.h"

#include <QList>
#include <QString>

#include <optional>
#include <utility>

/// Stores value under key in section of file, as IniWrite does; shows the
/// failure box when the write fails. Returns whether it was stored.
bool IniPut(const QString &section, const std::optional<QString> &key, const QString &value,
            const QString &file);

/// Stores the keys of one save under section, as IniWriteKeys does; shows one
/// failure box when any key could not be stored. Returns whether all were.
bool IniPutKeys(const QString &section, const QList<std::pair<QString, QString>> &values,
                const QString &file);

/// Stores text under key of entry name, as EntryWriteKey does; shows the
/// failure box when the write fails. Returns whether it was stored.
bool EntryPutKey(const EntryName &name, EntryKey key, const QString &text, const QString &file);

/// Stores the program-wide keys of one save, as ProgramWrite does; shows one
/// failure box when any key could not be stored. Returns whether all were.
bool ProgramPut(const QList<std::pair<ProgramKey, QString>> &values, const QString &file);

/// Shows the failure box of a write of file that failed for failure's reason.
void ShowWriteFailure(const QString &file, const WriteFailure &failure = {});
/// The box for result when it is a failure; nothing when it is not. Returns result.ok().
bool TellWriteResult(const QString &file, const WriteResult &result);

/// The reason of a failed settings write as the failure box shows it ("" for none).
QString WriteFailureText(const WriteFailure &failure);
