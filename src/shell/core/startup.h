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

/// The per-user settings path: GLIMMET.INI in the folder "glimmet" of the
/// user's configuration folder configHome.
QString UserIniPathFor(const QString &configHome);

/// Where the settings live for an executable in exeDir: beside it when this
/// user may write there (a portable folder: the settings travel with it), that
/// is when a GLIMMET.INI there is writable, or when there is none and the
/// folder can take one; else the per-user file of configHome (a program
/// installed where its folder is not the user's, or a settings file beside it
/// that belongs to someone else). mayWrite tells whether this user may write a
/// file, or create one in a folder. An executable in sharedBin (the user's
/// ~/.local/bin, where the programs the user installed share one folder) is an
/// installed one: its settings start in configHome, and only a GLIMMET.INI
/// already beside it stays in use.
QString ChooseIniPath(const QString &exeDir, const QString &configHome,
                      const std::function<bool(const QString &path)> &mayWrite,
                      const QString &sharedBin = QString());
/// The folder the user's own installed programs share: ~/.local/bin.
QString UserSharedBin();

/// A per-user settings file starts as a copy of the one beside the executable:
/// when iniPath is not the file beside the executable in exeDir, no file is at
/// iniPath yet and one is beside the executable, copies it there (its folder
/// made first, the copy this user's to read and write). Returns whether a copy
/// was made.
bool SeedUserIni(const QString &exeDir, const QString &iniPath);

/// The user's configuration folder: $XDG_CONFIG_HOME when it is an absolute
/// path, else ~/.config.
QString UserConfigHome();

/// Whether this process may write the file path, or create a file in the folder path.
bool MayWrite(const QString &path);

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

/// Whether the program speaks Japanese to the terminal: the locale that sets the
/// language of messages (LC_ALL, else LC_MESSAGES, else LANG) is a Japanese one.
bool TerminalInJapanese();

/// What --version prints: "Glimmet 0.28" and a line break.
QString VersionText();

/// What --help prints: the usage, the options and the settings file in use
/// (iniPath), in Japanese when japanese is set.
QString HelpText(const QString &iniPath, bool japanese);

/// The one line (with its line break) said when no display is available.
QString NoDisplayText(bool japanese);

/// The line (with its line break) a second start on the settings file iniPath
/// says once the running program has come to the front.
QString BroughtToFrontText(const QString &iniPath, bool japanese);

enum class InfoRequest { None, Help, Version };

/// --help (or -h) and --version among the program's arguments (without the
/// program name); the first one given counts.
InfoRequest InfoRequested(const QStringList &arguments);
