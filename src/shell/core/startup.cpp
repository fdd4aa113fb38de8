/*
 * Picks the settings path, fills it on a first start, reads the argument words and builds the
 * texts for title and terminal. UserConfigHome, UserSharedBin and MayWrite fit the parameters of
 * ChooseIniPath, which leaves that choice testable without touching the real home folder.
 * SeedUserIni belongs between choosing the path and the first write to it, since it leaves an
 * existing file alone. The functions share no state of their own; they work from their arguments,
 * the environment and the file system.
 */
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
    // The root "/" stays as it is, while an empty path turns into "/".
    return path.endsWith(sep) ? path : path + sep;
}

QString IniPathFor(const QString &exeDir)
{
    return PathAddSep(QDir::toNativeSeparators(exeDir)) + Keys::FileName;
}

QString UserIniPathFor(const QString &configHome)
{
    return IniPathFor(PathAddSep(configHome) + QLatin1String("glimmet"));
}

QString ChooseIniPath(const QString &exeDir, const QString &configHome,
                      const std::function<bool(const QString &path)> &mayWrite, const QString &sharedBin)
{
    const QString beside = IniPathFor(exeDir);
    // An existing file settles the matter by its own writability: neither the folder's permissions
    // nor sharedBin are asked about.
    if (QFileInfo::exists(beside))
        return mayWrite(beside) ? beside : UserIniPathFor(configHome);
    // Both sides are cleaned, so "/home/u/.local/bin/" equals "/home/u/.local/bin". Only the text
    // is compared; symbolic links are not resolved.
    const bool shared = !sharedBin.isEmpty() && QDir::cleanPath(exeDir) == QDir::cleanPath(sharedBin);
    if (!shared && mayWrite(exeDir))
        return beside;
    return UserIniPathFor(configHome);
}

QString UserSharedBin()
{
    return QDir::homePath() + QLatin1String("/.local/bin");
}

bool SeedUserIni(const QString &exeDir, const QString &iniPath)
{
    const QString beside = IniPathFor(exeDir);
    // Absolute paths are compared so that a relative spelling of the same file is still
    // recognised. isFile() also turns away a folder that bears the settings file's name.
    if (QFileInfo(iniPath).absoluteFilePath() == QFileInfo(beside).absoluteFilePath() ||
        QFileInfo::exists(iniPath) || !QFileInfo(beside).isFile())
        return false;
    const QString folder = QFileInfo(iniPath).absolutePath();
    if (!QDir().mkpath(folder))
        return false;
    // Copied under another name first, so that a copy cut short is never taken
    // for the settings.
    const QString part = iniPath + QLatin1String(".seed-") + QString::number(::getpid());
    // QFile::copy refuses to overwrite, so a leftover from an earlier process with the same id
    // would block the copy.
    QFile::remove(part);
    if (!QFile::copy(beside, part))
        return false;
    // The copy takes over the source's permissions, and a read-only original would give settings
    // that cannot be saved. This comes before the rename, so the file gets its final name with
    // them already set.
    QFile::setPermissions(part, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    // rename() does not replace: a file another start has made meanwhile stays.
    if (!QFile::rename(part, iniPath)) {
        // The partial name holds the process id, so a later start would hardly ever reuse it and
        // the file would stay behind.
        QFile::remove(part);
        return false;
    }
    return true;
}

QString UserConfigHome()
{
    const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg))
        return QDir::cleanPath(xdg);
    return QDir::homePath() + QLatin1String("/.config");
}

bool MayWrite(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    // Creating a file in a folder takes search permission as well as write permission. A path that
    // does not exist fails access() and so counts as not writable.
    const int mode = QFileInfo(path).isDir() ? (W_OK | X_OK) : W_OK;
    return ::access(name.constData(), mode) == 0;
}

QString CommandLineText(const QStringList &arguments)
{
    return arguments.join(QLatin1Char(' '));
}

StartOptions ParseCommandLine(const QString &commandLine)
{
    StartOptions options;
    // Splitting the joined line means that one quoted argument "MIN AUTOOFF" sets both options.
    const QStringList words = commandLine.split(QLatin1Char(' '));
    for (const QString &word : words) {
        // toUpper() does not depend on the locale, so "min" matches under a Turkish one too.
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

bool TerminalInJapanese()
{
    for (const char *variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QByteArray value = qgetenv(variable);
        // The first variable that is not empty decides, even against a later one: LC_ALL=C with
        // LANG=ja_JP.UTF-8 gives false.
        if (!value.isEmpty())
            return value.startsWith("ja");
    }
    return false;
}

QString VersionText()
{
    return QStringLiteral(GLIMMET_PRODUCT_NAME " %1.%2\n")
        .arg(GLIMMET_VERSION_MAJOR)
        .arg(GLIMMET_VERSION_MINOR);
}

// The path goes in with the only arg() call, so a "%1" within the path itself is printed
// unchanged.
QString HelpText(const QString &iniPath, bool japanese)
{
    if (japanese)
        return QStringLiteral("使い方: glimmet [DELAYOFF] [MIN] [AUTOOFF]\n"
                              "登録したWebページを小さなウィンドウに表示し、定期的に更新します。\n"
                              "\n"
                              "  DELAYOFF   起動時に表示する登録をすぐに開く（ディレイ時間を待たない）\n"
                              "  MIN        メインウィンドウを最小化して起動する\n"
                              "  AUTOOFF    起動時に登録を開かない\n"
                              "  --help     この説明を表示して終了する\n"
                              "  --version  バージョンを表示して終了する\n"
                              "\n"
                              "オプションの大文字と小文字は区別しません。\n"
                              "設定ファイル: %1\n")
            .arg(iniPath);
    return QStringLiteral("Usage: glimmet [DELAYOFF] [MIN] [AUTOOFF]\n"
                          "Shows registered web pages in small windows and reloads them.\n"
                          "\n"
                          "  DELAYOFF   open the entries marked for start-up at once, without the delay\n"
                          "  MIN        start with the main window minimized\n"
                          "  AUTOOFF    open no entry at start-up\n"
                          "  --help     show this help and exit\n"
                          "  --version  show the version and exit\n"
                          "\n"
                          "The options are matched without regard to case.\n"
                          "Settings file: %1\n")
        .arg(iniPath);
}

QString NoDisplayText(bool japanese)
{
    if (japanese)
        return QStringLiteral(
            "Glimmetにはグラフィカルセッション（X11、またはXWaylandのあるWayland）が必要ですが、"
            "使えるディスプレイがありません。\n");
    return QStringLiteral(
        "Glimmet needs a graphical session (X11, or Wayland with XWayland); no display is available.\n");
}

QString BroughtToFrontText(const QString &iniPath, bool japanese)
{
    if (japanese)
        return QStringLiteral("Glimmetは%1で既に動いています。そのウィンドウを手前に表示しました。\n")
            .arg(iniPath);
    return QStringLiteral("Glimmet already runs on %1: its window was brought to the front.\n").arg(iniPath);
}

InfoRequest InfoRequested(const QStringList &arguments)
{
    // Whole arguments are compared here, with regard to case, unlike the words of
    // ParseCommandLine: "--HELP" gives None.
    for (const QString &argument : arguments) {
        if (argument == QLatin1String("--help") || argument == QLatin1String("-h"))
            return InfoRequest::Help;
        if (argument == QLatin1String("--version"))
            return InfoRequest::Version;
    }
    return InfoRequest::None;
}
