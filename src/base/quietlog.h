#pragma once
// Lines the libraries under the program write to the log that tell a user
// nothing (a notice about a choice the program made on purpose): each one
// named by its kind and exact text, dropped; everything else goes on as before.

#include <QString>
#include <QtGlobal>

/// From now on, drops every message of type whose text (trimmed) is text.
void DropLogMessage(QtMsgType type, const QString &text);
