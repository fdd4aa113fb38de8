#pragma once
// Several writes of the settings file made as one: an exit saves the placement
// of every web window and of the main window, and one write of the file (with
// its trip to the disk) for each of them made the exit slow.

#include "settings/core/ini.h"

#include <QString>

/// While an IniBatch lives, writes to its file are kept in memory; reads see
/// them. They are written in one write at Commit (or when it ends). A write
/// that is refused is refused at once, as always.
class IniBatch
{
public:
    explicit IniBatch(const QString &file);
    /// Commits what is still kept (the result is lost: call Commit to see it).
    ~IniBatch();
    IniBatch(const IniBatch &) = delete;
    IniBatch &operator=(const IniBatch &) = delete;

    /// Writes what is kept, in one write. When that fails nothing of it is
    /// stored; kept, when given, then gets how many writes it held (each of
    /// them failed), else 0.
    WriteResult Commit(qsizetype *kept = nullptr);

private:
    QString m_file;
    bool m_open = true;
};
