/*
 * Each put hands its write to the settings engine and passes the result to TellWriteResult, which
 * shows a box for a failure and gives the caller the plain success flag. The box's text joins the
 * path, a fixed sentence and the reason from WriteFailureText, and its owner is looked up at that
 * moment. Nothing is kept between calls. Outside test mode the box is modal, so a failed put
 * returns only after the box has closed.
 */
#include "base/iniput.h"

#include "base/toolkit.h"

#include <QApplication>
#include <QWidget>

#include <cstring>

namespace {

// The box stands over the dialog being saved, else over the main window (the
// one normal window; the window active at the time may be a web window that is
// being unloaded), unless it is out of sight: a box over a minimized window
// might not show at all.
QWidget *boxOwner()
{
    if (QWidget *modal = QApplication::activeModalWidget())
        return modal;
    const QList<QWidget *> windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        // The exact comparison leaves out dialogs, tool windows and popups, whose window types
        // differ from Qt::Window.
        if (window->windowType() == Qt::Window && window->isVisible() && !window->isMinimized())
            return window;
    }
    return nullptr;
}

}  // namespace

QString WriteFailureText(const WriteFailure &failure)
{
    // Without a default label a compiler can warn when WriteError gains a reason that has no text
    // here.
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
        // strerror answers in the locale's 8-bit encoding, so its text is decoded as such.
        return QStringLiteral("入出力エラーです（%1）")
            .arg(QString::fromLocal8Bit(std::strerror(failure.error)));
    }
    return {};
}

void ShowWriteFailure(const QString &file, const WriteFailure &failure)
{
    // MsgBox turns these carriage returns into newlines for display; in test mode the recorded
    // text keeps them.
    QString text = file + QChar(13) + QStringLiteral("への書き込みに失敗しました");
    const QString reason = WriteFailureText(failure);
    // WriteError::None gives an empty reason; the text then ends without a trailing break.
    if (!reason.isEmpty())
        text += QChar(13) + reason;
    Toolkit::MsgBox(boxOwner(), text, QMessageBox::Warning, QMessageBox::Ok);
}

bool TellWriteResult(const QString &file, const WriteResult &result)
{
    if (!result.ok())
        ShowWriteFailure(file, result.failure);
    return result.ok();
}

bool IniPut(const QString &section, const std::optional<QString> &key, const QString &value,
            const QString &file)
{
    return TellWriteResult(file, IniWrite(section, key, value, file));
}

bool IniPutKeys(const QString &section, const QList<std::pair<QString, QString>> &values, const QString &file)
{
    return TellWriteResult(file, IniWriteKeys(section, values, file));
}

bool EntryPutKey(const EntryName &name, EntryKey key, const QString &text, const QString &file)
{
    return TellWriteResult(file, EntryWriteKey(name, key, text, file));
}

bool ProgramPut(const QList<std::pair<ProgramKey, QString>> &values, const QString &file)
{
    return TellWriteResult(file, ProgramWrite(values, file));
}
