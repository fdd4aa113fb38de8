#pragma once
// The settings file (GLIMMET.INI) as the rest of the program sees it: the three
// profile calls every other module goes through. They convert between the
// program's Unicode strings and the file's bytes (the system code page, or the
// file's own Unicode encoding when it starts with a byte-order mark) and sit on
// the byte-level engine in profile.h.

#include "settings/core/writefailure.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <functional>
#include <optional>
#include <utility>

/// Stored value of key in section of file, or def when the file, the section or
/// the key is absent. The whole value comes back, whatever its length.
QString IniGet(const QString &section, const QString &key, const QString &def, const QString &file);

/// Stores value under key in section, creating file, section and key as needed.
/// An empty value removes the key; an absent key (std::nullopt) removes the whole
/// section. Returns false when the file could not be written; the failure handler
/// (see below) has then been told once. The old file is untouched on failure.
bool IniPut(const QString &section, const std::optional<QString> &key, const QString &value,
            const QString &file);

/// Stores each (key, value) pair under section, in the order given, as one IniPut
/// per pair would (an empty value removes its key), but in one write of the file.
/// When that write fails the pairs are written one by one: the failure handler is
/// told once per key that could not be written, and the others are stored.
/// Returns true when every key was stored.
bool IniPutKeys(const QString &section, const QList<std::pair<QString, QString>> &values,
                const QString &file);

/// Every section name in file order; empty when the file is absent or has none.
QStringList IniSections(const QString &file);

/// Whether file holds a section of that name (matched as IniGet matches it).
bool IniHasSection(const QString &section, const QString &file);

/// A section or key name as the file stores it: without the blanks (spaces and
/// tabs) at either end. A name that is blank throughout becomes "", which no write
/// accepts.
QString IniStoredName(const QString &name);

/// Called with the file path and the reason once per failed IniPut (and per key of
/// IniPutKeys that could not be written). The application installs the message box
/// here; without a handler a failure is only returned.
void IniSetWriteFailureHandler(std::function<void(const QString &file, const WriteFailure &failure)> handler);
/// The same for a handler that takes the path only.
void IniSetWriteFailureHandler(std::function<void(const QString &file)> handler);
/// Removes the handler.
void IniSetWriteFailureHandler(std::nullptr_t);
