#pragma once
// The program-wide values that start-up sets once and every window reads.

#include <QString>
#include <QtGlobal>

/// Full path of the settings file, beside the executable.
extern QString IniPath;
/// The macro separator of display addresses (SPLIT, default "!").
extern QString SplitStr;
/// Start-up delay in minutes (DELAY, default 0; 0 with DELAYOFF).
extern qint16 StartDelay;
