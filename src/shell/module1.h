#pragma once
// Start-up and the program-wide procedures around the main window.

#include "shell/core/startup.h"

#include <QIcon>
#include <QStringList>

class QWidget;
class frmMain;

/// The program's start: locates the settings file, reads the separator and the
/// start-up delay, applies the command-line options (arguments without the
/// program name), and brings up the main window, which it returns. The caller
/// runs the event loop and deletes the window afterwards.
frmMain *Main(const QStringList &arguments);

/// Where this program's settings file is (see ChooseIniPath): beside the real
/// executable, or in the user's configuration folder.
QString ProgramIniPath();

/// Prints what --help or --version asks for on standard output; the exit code.
/// Needs the application object (for the executable's folder), not a display.
int ShowInfo(InfoRequest request);

/// Saves the main window's placement under MainWindow.
void SaveMainPos();

/// Sets the caption of form to "Glimmet Ver 0.28".
void TitleSet(QWidget *form);

/// The program's icon: two 32 × 32 images.
QIcon ProgramIcon();
