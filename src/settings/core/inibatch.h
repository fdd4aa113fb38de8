#pragma once
// Several writes of the settings file made as one: an exit saves the placement
// of every web window and of the main window, and one write of the file (with
// its trip to the disk) for each of them made the exit slow.

#include <QString>

/// While an IniBatch lives, writes to its file are kept in memory; reads see
/// them. They are written in one write when it ends (or at Commit). A write that
/// is refused is refused at once, as always; when the one write fails, the
/// failure is reported as IniPut reports one, once for every write it held.
class IniBatch
{
public:
    explicit IniBatch(const QString &file);
    ~IniBatch();
    IniBatch(const IniBatch &) = delete;
    IniBatch &operator=(const IniBatch &) = delete;

    /// Writes what is kept; false when that failed (after reporting it).
    bool Commit();

private:
    QString m_file;
    bool m_open = true;
};
