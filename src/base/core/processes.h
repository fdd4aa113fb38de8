#pragma once
// The processes below this one, as the process table shows them: the web
// engine's helper processes are ended by the program itself at exit, and only
// its own processes are ever ended.

#include <QList>
#include <QString>
#include <QtGlobal>

/// The parent of live process pid; 0 when pid has ended (a zombie has) or
/// cannot be read.
qint64 ParentProcess(qint64 pid);

/// Whether pid is a live process below this one: its child, a child's child,
/// and so on. This process itself is not.
bool IsOwnDescendant(qint64 pid);

/// The live children of this process whose program file is named program
/// (its file name, without folder).
QList<qint64> OwnChildrenRunning(const QString &program);
