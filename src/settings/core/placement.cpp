#include "settings/core/placement.h"

#include <algorithm>

#include "settings/core/ini.h"
#include "settings/core/keys.h"
#include "settings/core/numconv.h"

#include <array>

namespace {

struct Field
{
    QLatin1StringView key;
    qint32 WindowPlacement::*member;
};

// The fixed order of both save and load.
constexpr std::array<Field, 10> kFields{{
    {Keys::Flags, &WindowPlacement::flags},
    {Keys::MaxPX, &WindowPlacement::maxX},
    {Keys::MaxPY, &WindowPlacement::maxY},
    {Keys::MinPX, &WindowPlacement::minX},
    {Keys::MinPY, &WindowPlacement::minY},
    {Keys::NormalBottom, &WindowPlacement::bottom},
    {Keys::NormalLeft, &WindowPlacement::left},
    {Keys::NormalRight, &WindowPlacement::right},
    {Keys::NormalTop, &WindowPlacement::top},
    {Keys::ShowCmd, &WindowPlacement::showCmd},
}};

}  // namespace

WriteResult PlacementWrite(const WindowPlacement &placement, const QString &file, const QString &section)
{
    // One write for the ten keys: an exit saves every window, and ten rewrites of
    // the file per window made it slow.
    QList<std::pair<QString, QString>> values;
    values.reserve(qsizetype(kFields.size()));
    for (const Field &field : kFields)
        values.append({QString(field.key), QString::number(placement.*field.member)});
    return IniWriteKeys(section, values, file);
}

WindowPlacement PlacementRead(const WindowPlacement &current, const QString &file, const QString &section)
{
    WindowPlacement result = current;
    for (const Field &field : kFields) {
        const QString stored = IniGet(section, field.key, QString::number(current.*field.member), file);
        // A hand-edited value that is no number reads as its leading number (0 when none).
        result.*field.member = ToInt32(stored);
    }
    return result;
}

bool PlacementStored(const QString &file, const QString &section)
{
    // No stored value holds a line break: it stands for "absent".
    const QString absent = QStringLiteral("\n");
    const QList<std::pair<QString, QString>> keys{{QString(Keys::NormalLeft), absent},
                                                  {QString(Keys::NormalTop), absent},
                                                  {QString(Keys::NormalRight), absent},
                                                  {QString(Keys::NormalBottom), absent}};
    const QStringList values = IniGetKeys(section, keys, file);
    return std::any_of(values.begin(), values.end(), [&](const QString &value) { return value != absent; });
}
