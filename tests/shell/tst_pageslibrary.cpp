// glimmet-test: display
// The installed program without its web windows' library (removed, or a file
// that is no library): opening an entry, at start-up or with View, says why in
// a box, opens nothing and leaves the row as it was, so that a later View
// tries again.

#include "filekit.h"
#include "programkit.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

namespace {

constexpr int kWait = 30000;

bool xdotool(const QStringList &args)
{
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), args);
    return tool.waitForFinished(kWait) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

}  // namespace

class tst_PagesLibrary : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void withoutLibraryNothingOpens_data();
    void withoutLibraryNothingOpens();

private:
    QTemporaryDir m_prefix;
    QString m_library;
};

void tst_PagesLibrary::initTestCase()
{
    QVERIFY(m_prefix.isValid());
    QProcess cmake;
    cmake.setProcessChannelMode(QProcess::MergedChannels);
    cmake.start(QStringLiteral(GLIMMET_CMAKE_COMMAND),
                {QStringLiteral("--install"), QStringLiteral(GLIMMET_BINARY_DIR), QStringLiteral("--prefix"),
                 m_prefix.path()});
    QVERIFY(cmake.waitForFinished(120000));
    QVERIFY2(cmake.exitCode() == 0, cmake.readAll().constData());
    m_library = QDir(m_prefix.path()).filePath(QStringLiteral("lib/glimmet/libglimmet-pages.so"));
    QVERIFY(QFile::rename(m_library, m_library + QLatin1String(".kept")));
}

void tst_PagesLibrary::withoutLibraryNothingOpens_data()
{
    QTest::addColumn<bool>("atStartup");
    QTest::addColumn<QByteArray>("library");  // what lies where the library belongs; null: nothing
    QTest::addColumn<QString>("why");         // in the loader's message

    QTest::newRow("opened at start-up, no library")
        << true << QByteArray() << "cannot open shared object file: No such file or directory";
    QTest::newRow("opened with View, no library")
        << false << QByteArray() << "cannot open shared object file: No such file or directory";
    QTest::newRow("opened with View, a file that is no library")
        << false << QByteArray(4096, 'x') << "invalid ELF header";
}

void tst_PagesLibrary::withoutLibraryNothingOpens()
{
    QFETCH(bool, atStartup);
    QFETCH(QByteArray, library);
    QFETCH(QString, why);

    QFile::remove(m_library);
    if (!library.isNull()) {
        QFile file(m_library);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(library);
    }
    const QString ini = QDir(m_prefix.path()).filePath(QStringLiteral("bin/GLIMMET.INI"));
    QFile::remove(ini);
    QFile file(ini);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray("[News]\r\nURL=http://127.0.0.1:9/\r\nVIEW=") + (atStartup ? "1" : "0") + "\r\n");
    file.close();

    QProcess glimmet;
    glimmet.start(QDir(m_prefix.path()).filePath(QStringLiteral("bin/glimmet")),
                  {QStringLiteral("DELAYOFF")});
    QVERIFY(glimmet.waitForStarted(kWait));
    const auto kill = qScopeGuard([&] {
        if (glimmet.state() != QProcess::NotRunning) {
            glimmet.kill();
            glimmet.waitForFinished(kWait);
        }
    });
    const qint64 pid = glimmet.processId();
    const QString main = ProgramKit::FindWindow(pid, QStringLiteral("^Glimmet Ver 0.28$"), kWait);
    QVERIFY2(!main.isEmpty(), "the main window did not appear");

    // Twice: the row's mark stays as it was, so View on it tries again (on an
    // entry marked open View would only bring its window to the front).
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (attempt > 0 || !atStartup) {
            // View has the focus and the entry's row is the current one.
            QVERIFY(xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), main}));
            QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("space")}));
        }
        const QString box = ProgramKit::FindWindow(pid, QStringLiteral("^Glimmet$"), kWait);
        QVERIFY2(!box.isEmpty(), "no box says why nothing opened");
        // Named before it is mapped: focus it once it shows.
        QTRY_VERIFY_WITH_TIMEOUT(
            xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                     QString::number(pid), QStringLiteral("--name"), QStringLiteral("^Glimmet$")}),
            kWait);
        QVERIFY(xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), box}));
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
        QTRY_VERIFY_WITH_TIMEOUT(ProgramKit::FindWindow(pid, QStringLiteral("^Glimmet$"), 0).isEmpty(),
                                 kWait);
    }
    QVERIFY(ProgramKit::FindWindow(pid, QStringLiteral("^News"), 0).isEmpty());
    QVERIFY(ProgramKit::Stop(glimmet));
    QCOMPARE(glimmet.exitCode(), 0);

    // The box's reason, the library's path and the loader's message, also went to the terminal.
    const QString err = QString::fromLocal8Bit(glimmet.readAllStandardError());
    QVERIFY2(err.contains(QStringLiteral("cannot load the web windows: ") + m_library + QStringLiteral(": ") +
                          why),
             qPrintable(err));
    // No web window was ever there to save a placement.
    const QByteArray after = readFile(ini);
    QVERIFY2(after.startsWith(QByteArray("[News]\r\nURL=http://127.0.0.1:9/\r\nVIEW=") +
                              (atStartup ? "1" : "0") + "\r\n[MainWindow]"),
             after.constData());
}

QTEST_MAIN(tst_PagesLibrary)
#include "tst_pageslibrary.moc"
