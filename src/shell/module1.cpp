#include "shell/module1.h"

#include "base/globals.h"
#include "base/toolkit.h"
#include "settings/core/ini.h"
#include "settings/core/keys.h"
#include "settings/core/numconv.h"
#include "base/windowpos.h"
#include "shell/core/startup.h"
#include "shell/frmmain.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QPixmap>

#include <cstring>

QString WriteFailureText(const WriteFailure &failure)
{
    switch (failure.reason) {
    case WriteError::None:
        return {};
    case WriteError::LineBreakInName:
        return QStringLiteral("名前に改行文字かNUL文字が含まれています");
    case WriteError::LineBreakInValue:
        return QStringLiteral("値に改行文字かNUL文字が含まれています");
    case WriteError::NameNotStorable:
        return QStringLiteral("この名前は設定ファイルに保存できません");
    case WriteError::ValueNotStorable:
        return QStringLiteral("この値はこのキーに保存できません（別の行として読まれます）");
    case WriteError::ReadOnlyFileSystem:
        return QStringLiteral("読み取り専用のファイルシステムです");
    case WriteError::DiskFull:
        return QStringLiteral("ディスクの空き容量が足りません");
    case WriteError::PermissionDenied:
        return QStringLiteral("書き込む権限がありません");
    case WriteError::FolderMissing:
        return QStringLiteral("フォルダが見つかりません");
    case WriteError::NotAFile:
        return QStringLiteral("通常のファイルではありません");
    case WriteError::LockTimeout:
        return QStringLiteral("別のプロセスが設定ファイルをロックしたままです（10秒待ちました）");
    case WriteError::IoError:
        return QStringLiteral("入出力エラーです（%1）")
            .arg(QString::fromLocal8Bit(std::strerror(failure.error)));
    }
    return {};
}

void ShowWriteFailure(const QString &file, const WriteFailure &failure)
{
    QString text = file + QChar(13) + QStringLiteral("への書き込みに失敗しました");
    const QString reason = WriteFailureText(failure);
    if (!reason.isEmpty())
        text += QChar(13) + reason;
    // Over the main window, which outlives every other (the window active at
    // the time may be a web window that is being unloaded), unless it is out
    // of sight: a box over a minimized window might not show at all.
    QWidget *owner = MainForm();
    if (owner && (!owner->isVisible() || owner->isMinimized()))
        owner = nullptr;
    Toolkit::MsgBox(owner, text, QMessageBox::Warning, QMessageBox::Ok);
}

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
    IniSetWriteFailureHandler(ShowWriteFailure);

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
