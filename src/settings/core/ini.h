#pragma once
// The settings file (GLIMMET.INI) as the rest of the program sees it: the three
// profile calls every other module goes through. They convert between the
// program's Unicode strings and the file's bytes (the system code page, or the
// file's own Unicode encoding when it starts with a byte-order mark) and sit on
// the byte-level engine in profile.h.

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

/// Stored value of key in section of file, or def when the file, the section or
/// the key is absent. The whole value comes back, whatever its length.
QString IniGet(const QString &section, const QString &key, const QString &def, const QString &file);

/// Stores value under key in section, creating file, section and key as needed.
/// An empty value removes the key; an absent key (std::nullopt) removes the whole
/// section. Returns false when the file could not be written; the failure handler
/// (see below) has then been told once. The old file is untouched on failure.
bool IniPut(const QString &section, const std::optional<QString> &key, const QString &value,
            const QString &file);

/// Every section name in file order; empty when the file is absent or has none.
QStringList IniSections(const QString &file);

/// Called with the file path once per failed IniPut. The application installs the
/// message box here; without a handler a failure is only returned.
void IniSetWriteFailureHandler(std::function<void(const QString &file)> handler);
