#pragma once
// What start-up works out before the main window exists: the settings path,
// the options of the command line and the title. No display needed.

#include <QString>
#include <QStringList>

/// path with the directory separator appended when it does not already end in one.
QString PathAddSep(const QString &path);

#include <functional>

/// The settings path for an executable in directory exeDir.
QString IniPathFor(const QString &exeDir);

/// Where the settings live for an executable in exeDir: beside it when a
/// GLIMMET.INI is there or the folder can take one (a portable folder: the
/// settings travel with it), else in the folder "glimmet" of the user's
/// configuration folder configHome (a program installed where its folder is
/// not the user's). folderWritable tells whether a folder can take a new file.
QString ChooseIniPath(const QString &exeDir, const QString &configHome,
                      const std::function<bool(const QString &folder)> &folderWritable);

/// The user's configuration folder: $XDG_CONFIG_HOME when it is an absolute
/// path, else ~/.config.
QString UserConfigHome();

/// Whether this process may create a file in folder.
bool FolderWritable(const QString &folder);

struct StartOptions
{
    bool delayOff = false;   ///< DELAYOFF: open the marked entries at once
    bool minimized = false;  ///< MIN: start with the main window minimized
    bool autoOff = false;    ///< AUTOOFF: mark no entry for opening at start-up
};

/// The program's arguments joined by single spaces, as one command line.
QString CommandLineText(const QStringList &arguments);

/// Reads the options of a command line: words split at every single space
/// (two spaces give an empty word, which matches nothing), matched without
/// regard to case; other words are ignored.
StartOptions ParseCommandLine(const QString &commandLine);

/// "Glimmet Ver 0.28": the product name and the version, as every title shows it.
QString TitleText();
