#include "shell/core/startup.h"

#include "settings/core/keys.h"
#include "version.h"

#include <QDir>

QString PathAddSep(const QString &path)
{
    const QChar sep = QDir::separator();
    return path.endsWith(sep) ? path : path + sep;
}

QString IniPathFor(const QString &exeDir)
{
    return PathAddSep(QDir::toNativeSeparators(exeDir)) + Keys::FileName;
}

QString CommandLineText(const QStringList &arguments)
{
    return arguments.join(QLatin1Char(' '));
}

StartOptions ParseCommandLine(const QString &commandLine)
{
    StartOptions options;
    const QStringList words = commandLine.split(QLatin1Char(' '));
    for (const QString &word : words) {
        const QString upper = word.toUpper();
        if (upper == QLatin1String("DELAYOFF"))
            options.delayOff = true;
        else if (upper == QLatin1String("MIN"))
            options.minimized = true;
        else if (upper == QLatin1String("AUTOOFF"))
            options.autoOff = true;
    }
    return options;
}

QString TitleText()
{
    return QStringLiteral(GLIMMET_PRODUCT_NAME " Ver %1.%2")
        .arg(GLIMMET_VERSION_MAJOR)
        .arg(GLIMMET_VERSION_MINOR);
}
