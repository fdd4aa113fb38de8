#include "shell/core/startup.h"

#include "settings/core/keys.h"
#include "version.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

QString PathAddSep(const QString &path)
{
    const QChar sep = QDir::separator();
    return path.endsWith(sep) ? path : path + sep;
}

QString IniPathFor(const QString &exeDir)
{
    return PathAddSep(QDir::toNativeSeparators(exeDir)) + Keys::FileName;
}

QString ChooseIniPath(const QString &exeDir, const QString &configHome,
                      const std::function<bool(const QString &folder)> &folderWritable)
{
    const QString beside = IniPathFor(exeDir);
    if (QFileInfo::exists(beside) || folderWritable(exeDir))
        return beside;
    return IniPathFor(PathAddSep(configHome) + QLatin1String("glimmet"));
}

QString UserConfigHome()
{
    const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg))
        return QDir::cleanPath(xdg);
    return QDir::homePath() + QLatin1String("/.config");
}

bool FolderWritable(const QString &folder)
{
    return ::access(QFile::encodeName(folder).constData(), W_OK | X_OK) == 0;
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
