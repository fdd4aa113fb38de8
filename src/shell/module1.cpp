#include "shell/module1.h"

#include "base/globals.h"
#include "base/toolkit.h"
#include "base/windowpos.h"
#include "settings/core/keys.h"
#include "settings/core/programkeys.h"
#include "shell/core/startup.h"
#include "shell/frmmain.h"
#include "shell/pageloader.h"
#include "shell/trayicon.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QPixmap>

#include <cstdio>

void TitleSet(QWidget *form)
{
    form->setWindowTitle(TitleText());
}

static void initResources()
{
    // The resources live in a static library; nothing would pull them in otherwise.
    Q_INIT_RESOURCE(resources);
}

QIcon ProgramIcon()
{
    static const bool initialised = (initResources(), true);
    Q_UNUSED(initialised);
    // Read as what they are: left to find out, the image reader loads every
    // image format plugin there is to ask each of them (memory the list would
    // keep for nothing).
    auto png = [](const QString &path) {
        QImageReader reader(path, "png");
        reader.setAutoDetectImageFormat(false);
        return QPixmap::fromImage(reader.read());
    };
    QIcon icon;
    icon.addPixmap(png(QStringLiteral(":/icons/glimmet-1.png")), QIcon::Normal);
    icon.addPixmap(png(QStringLiteral(":/icons/glimmet-2.png")), QIcon::Active);
    return icon;
}

void SaveMainPos()
{
    if (frmMain *form = MainForm()) {
        PosSave(form, IniPath, Keys::MainWindow);
        form->SaveColumnWidths();
    }
}

QString ProgramIniPath()
{
    // applicationDirPath() is the directory of the real executable, symlinks resolved.
    return ChooseIniPath(QCoreApplication::applicationDirPath(), UserConfigHome(), MayWrite, UserSharedBin());
}

int ShowInfo(InfoRequest request)
{
    const QString text =
        request == InfoRequest::Version ? VersionText() : HelpText(ProgramIniPath(), TerminalInJapanese());
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

frmMain *Main(const QStringList &arguments)
{
    IniPath = ProgramIniPath();
    // The settings folder of an installed program is made for it; the file
    // itself comes with the first write, unless the one beside the executable
    // (the administrator's, or one this user may not write) gives its start.
    if (!SeedUserIni(QCoreApplication::applicationDirPath(), IniPath))
        QDir().mkpath(QFileInfo(IniPath).absolutePath());
    const ProgramSettings settings = ProgramRead(IniPath);
    SplitStr = settings.Text(ProgramKey::Split);
    StartDelay = qint16(settings.Number(ProgramKey::Delay));

    const StartOptions options = ParseCommandLine(CommandLineText(arguments));
    auto *form = new frmMain();
    form->Mode = 1;
    qint16 minFlag = 0;
    if (options.delayOff)
        StartDelay = 0;
    if (options.minimized)
        minFlag = 1;
    if (options.autoOff)
        form->Mode = 0;

    TitleSet(form);
    form->Form_Load();
    PosLoad(form, IniPath, Keys::MainWindow);
    if (minFlag == 1) {
        form->showMinimized();
    } else {
        form->setWindowState(form->windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized));
        form->show();
    }
    // The tray icon is a way in besides the main window; off with TRAY=0.
    if (TrayIcon::Wanted(IniPath))
        new TrayIcon(form);
    // Web windows are what the program is started for: the web engine starts
    // while the user looks at the list, so that the first View is as quick as
    // later ones. AUTOOFF says that no page is wanted at start: nothing of the
    // engine is loaded then before a web window opens.
    if (!options.autoOff)
        PrepareWebPagesWhenIdle();
    return form;
}
