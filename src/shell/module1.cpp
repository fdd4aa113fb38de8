#include "shell/module1.h"

#include "base/globals.h"
#include "base/toolkit.h"
#include "base/windowpos.h"
#include "settings/core/ini.h"
#include "settings/core/keys.h"
#include "settings/core/numconv.h"
#include "shell/core/startup.h"
#include "shell/frmmain.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QPixmap>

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
    if (frmMain *form = MainForm())
        PosSave(form, IniPath, Keys::MainWindow);
}

QString ProgramIniPath()
{
    // applicationDirPath() is the directory of the real executable, symlinks resolved.
    return ChooseIniPath(QCoreApplication::applicationDirPath(), UserConfigHome(), FolderWritable);
}

frmMain *Main(const QStringList &arguments)
{
    IniPath = ProgramIniPath();
    // The settings folder of an installed program is made for it; the file
    // itself comes with the first write.
    QDir().mkpath(QFileInfo(IniPath).absolutePath());
    SplitStr = IniGet(Keys::MainWindow, Keys::Split, Keys::SplitDefault, IniPath);
    StartDelay = ToInt16(IniGet(Keys::MainWindow, Keys::Delay, Keys::Zero, IniPath));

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
    return form;
}
