/*
 * Defines the shared settings values, holding their defaults until start-up sets them.
 */
#include "base/globals.h"

QString IniPath;
QString SplitStr = QStringLiteral("!");
qint16 StartDelay = 0;
