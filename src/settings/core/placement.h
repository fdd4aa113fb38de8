#pragma once
// A window's placement as the settings file stores it: ten integer keys per
// section, always saved and loaded in the same order.

#include "settings/core/ini.h"

#include <QtGlobal>

struct WindowPlacement
{
    qint32 flags = 0;
    qint32 showCmd = 1;           ///< 1 normal, 2 minimized, 3 maximized (0 hidden)
    qint32 minX = -1, minY = -1;  ///< minimized position; -1 where the window system has none
    qint32 maxX = -1, maxY = -1;  ///< maximized position; -1 where the window system has none
    /// The normal (restored) outer rectangle, frame included; right and bottom
    /// are exclusive (left + width, top + height).
    qint32 left = 0, top = 0, right = 0, bottom = 0;

    bool operator==(const WindowPlacement &) const = default;
};

/// Show states of the placement record.
enum ShowCmd : qint32 { ShowHide = 0, ShowNormal = 1, ShowMinimized = 2, ShowMaximized = 3 };

/// Writes the ten keys under section of file in their fixed order, in one write;
/// when that fails, key by key. The result tells which keys were not stored.
WriteResult PlacementWrite(const WindowPlacement &placement, const QString &file, const QString &section);

/// Reads the ten keys; a key that is absent keeps the value of current.
WindowPlacement PlacementRead(const WindowPlacement &current, const QString &file, const QString &section);

/// Whether section of file holds a placement of its own: any of the four keys
/// of the normal rectangle (NPL, NPT, NPR, NPB).
bool PlacementStored(const QString &file, const QString &section);
