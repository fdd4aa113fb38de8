/*
 * Maps the ProgramKey table onto one batched read and one batched write of the MainWindow section.
 */
#include "settings/core/programkeys.h"

ProgramSettings ProgramRead(const QString &file)
{
    // Built on the first call and reused by later reads, as the table is constant.
    static const IniKeyList keys = [] {
        QList<std::pair<QString, QString>> list;
        for (const ProgramKeyInfo &info : kProgramKeys)
            list.append({QString(info.name), QString(info.def)});
        return IniKeyList(list);
    }();
    QStringList read = IniGetKeys(Keys::MainWindow, keys, file);
    ProgramSettings settings;
    // The keys were asked for in table order, so read[i] is the text of row i.
    for (size_t i = 0; i < kProgramKeys.size(); ++i)
        settings.texts[size_t(kProgramKeys[i].key)] = std::move(read[qsizetype(i)]);
    return settings;
}

WriteResult ProgramWrite(const QList<std::pair<ProgramKey, QString>> &values, const QString &file)
{
    QList<std::pair<QString, QString>> keys;
    keys.reserve(values.size());
    for (const auto &[key, text] : values)
        keys.append({QString(ProgramKeyOf(key).name), text});
    return IniWriteKeys(Keys::MainWindow, keys, file);
}
