// What the dialog tests share: typing and pasting as a user does, reading and
// writing the settings file's bytes, the fixture every test runs over, running a
// dialog modally, the places of its controls, and the key presses a dialog must
// ignore.

#pragma once

#include "base/globals.h"
#include "base/iniput.h"
#include "base/toolkit.h"

#include <QApplication>
#include <QByteArray>
#include <QClipboard>
#include <QCloseEvent>
#include <QDialog>
#include <QFile>
#include <QInputMethodEvent>
#include <QPushButton>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QWidget>
#include <QWindow>
#include <QtTest>

#include <functional>
#include <initializer_list>
#include <memory>
#include <type_traits>
#include <utility>

// Types text into box as a user does: Latin-1 characters by their keys, the
// others committed by the input method, as Japanese input arrives.
inline void typeText(QWidget *box, const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.unicode() < 0x80) {
            QTest::keyClick(box, c.toLatin1());
            continue;
        }
        const qsizetype length = c.isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        QInputMethodEvent commit;
        commit.setCommitString(text.mid(i, length));
        QApplication::sendEvent(box, &commit);
        i += length - 1;
    }
}

// Pastes text into box with Ctrl+V through the system clipboard. Other programs
// on the same display may take the clipboard at any moment, so the paste is made
// again, after prepare has set the box up afresh, until it was this text that
// went in.
inline bool pasteText(QWidget *box, const QString &text, const std::function<void()> &prepare)
{
    QClipboard *clipboard = QApplication::clipboard();
    for (int attempt = 0; attempt < 50; ++attempt) {
        prepare();
        clipboard->setText(text);
        QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
        if (clipboard->ownsClipboard() && clipboard->text() == text)
            return true;
        QTest::qWait(20);
    }
    return false;
}

inline QByteArray readBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

inline void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// The ground every dialog test stands on: the settings file in a fresh temporary
// folder, message boxes recorded instead of shown, and a shown window that owns
// the dialog.
class DialogTestFixture
{
protected:
    // For init(). When it fails the test is marked failed.
    void initFixture()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        IniPath = m_dir->filePath(QStringLiteral("GLIMMET.INI"));
        Toolkit::MsgBoxSetTestMode(true);
        m_owner = std::make_unique<QWidget>();
        m_owner->setGeometry(60, 60, 400, 300);
        m_owner->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_owner.get(), 30000));
    }

    // For cleanup(): undoes initFixture and gives back the files of the write
    // failure boxes shown and not taken by the test.
    QStringList cleanupFixture()
    {
        m_owner.reset();
        QStringList failedWrites;
        for (const Toolkit::MsgBoxCall &call : Toolkit::MsgBoxTakeCalls()) {
            if (call.text.contains(QStringLiteral("への書き込みに失敗しました")))
                failedWrites.append(call.text.section(QChar(13), 0, 0));
        }
        Toolkit::MsgBoxSetTestMode(false);
        m_dir.reset();
        return failedWrites;
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QWidget> m_owner;
};

// Runs dialog modally through the toolkit; steps act inside the modal loop and
// end by closing it. A dialog left open is closed with result -1.
template <typename Dialog>
int runModal(Dialog &dialog, const std::type_identity_t<std::function<void(Dialog &)>> &steps)
{
    Toolkit::ModalSetNextAction([&steps](QDialog *shown) {
        if (auto *typed = qobject_cast<Dialog *>(shown))
            steps(*typed);
        if (shown->isVisible())
            shown->done(-1);
    });
    return Toolkit::ShowModal(&dialog);
}

// Whether the display has the 96 DPI (15 twips a pixel) that the tables of the
// controls' places are written for.
inline bool at96Dpi()
{
    return Toolkit::TwipsPerPixelX() == 15 && Toolkit::TwipsPerPixelY() == 15;
}

// Shows dialog and checks that its size is size, fixed, and that its control
// named control has the place pixels. When not, the test is marked failed.
inline void checkControlPlacement(QDialog &dialog, QSize size, const QString &control, QRect pixels)
{
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog, 30000));
    QCOMPARE(dialog.size(), size);
    QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
    auto *widget = dialog.findChild<QWidget *>(control);
    QVERIFY2(widget, qPrintable(control));
    QCOMPARE(widget->geometry(), pixels);
}

// The title bar offers none of the window system's buttons. When it does the
// test is marked failed.
inline void checkNoTitleBarButtons(Qt::WindowFlags flags)
{
    for (Qt::WindowType hint :
         {Qt::WindowSystemMenuHint, Qt::WindowCloseButtonHint, Qt::WindowMinimizeButtonHint,
          Qt::WindowMaximizeButtonHint, Qt::WindowContextHelpButtonHint})
        QVERIFY2(!flags.testFlag(hint), qPrintable(QString::number(hint, 16)));
}

// The rows of a test that cancels the dialog in each of the ways a user can.
inline void addCancelRows()
{
    QTest::addColumn<QString>("how");

    QTest::newRow("Cancel button") << "button";
    QTest::newRow("Cancel by the space key") << "space";
    QTest::newRow("close request from the window system") << "close";
}

// Cancels dialog as the row of addCancelRows says: by clicking cancel, by the space
// key on it, or by the window system's close request.
inline void cancelBy(const QString &how, QWidget &dialog, QPushButton *cancel)
{
    if (how == "button") {
        QTest::mouseClick(cancel, Qt::LeftButton);
    } else if (how == "space") {
        cancel->setFocus();
        QTest::keyClick(cancel, Qt::Key_Space);
    } else {
        // What the window system's close request becomes on the dialog's window.
        QCloseEvent request;
        QApplication::sendEvent(dialog.windowHandle(), &request);
    }
}

// The rows of a test that presses Return, Enter and Esc on each of the controls
// named in focuses.
inline void addEnterAndEscRows(std::initializer_list<const char *> focuses)
{
    QTest::addColumn<QString>("focus");
    QTest::addColumn<int>("key");

    for (const char *focus : focuses) {
        for (const auto &[key, keyName] :
             {std::pair{Qt::Key_Return, "Return"}, std::pair{Qt::Key_Enter, "Enter"},
              std::pair{Qt::Key_Escape, "Esc"}})
            QTest::addRow("%s on %s", keyName, focus) << QString::fromLatin1(focus) << int(key);
    }
}

// Gives the focus to the control of dialog named focus, presses key on it and lets
// the dialog answer. When there is no such control the test is marked failed.
inline void pressKeyOn(QWidget &dialog, const QString &focus, int key)
{
    auto *target = dialog.findChild<QWidget *>(focus);
    QVERIFY(target);
    target->setFocus();
    QTest::keyClick(target, Qt::Key(key));
    // What the key would start (a dialog closing, a box shown) is posted, not done at once.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}
