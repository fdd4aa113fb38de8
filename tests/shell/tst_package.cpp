// glimmet-test: core
// The Debian package: scripts/package.sh builds it from this build, and the
// test unpacks it into a scratch root (dpkg-deb -x) and checks what an
// installation from it holds: every file the README promises, in Debian's
// modes and owned by root; control fields worked out from the build (the
// project's version, dependencies found in the binaries); a desktop file,
// metainfo and manual pages that their tools accept; and programs that run
// from the unpacked tree.

#include "filekit.h"
#include "version.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

constexpr int kWait = 120000;

const QString kVersion = QStringLiteral("%1.%2").arg(GLIMMET_VERSION_MAJOR).arg(GLIMMET_VERSION_MINOR);

struct Run
{
    int exitCode = -1;
    QByteArray out, err;
};

Run run(const QString &program, const QStringList &arguments, const QProcessEnvironment &env = {})
{
    QProcess process;
    if (!env.isEmpty())
        process.setProcessEnvironment(env);
    process.start(program, arguments);
    Run result;
    if (!process.waitForFinished(kWait) || process.exitStatus() != QProcess::NormalExit) {
        result.err = "did not finish: " + program.toLocal8Bit();
        return result;
    }
    result.exitCode = process.exitCode();
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

bool have(const char *program)
{
    return !QStandardPaths::findExecutable(QLatin1String(program)).isEmpty();
}

/// The width and height a PNG file's header gives; (0, 0) for anything else.
QSize pngSize(const QString &path)
{
    const QByteArray bytes = readFile(path);
    if (bytes.size() < 24 || !bytes.startsWith("\x89PNG\r\n\x1a\n") || bytes.mid(12, 4) != "IHDR")
        return {};
    auto number = [&](int at) {
        return int(quint32(quint8(bytes[at])) << 24 | quint32(quint8(bytes[at + 1])) << 16 |
                   quint32(quint8(bytes[at + 2])) << 8 | quint32(quint8(bytes[at + 3])));
    };
    return {number(16), number(20)};
}

}  // namespace

class tst_Package : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void promisedFiles_data();
    void promisedFiles();
    void modesAndOwners();
    void controlFields();
    void desktopFile();
    void metainfo();
    void manualPages_data();
    void manualPages();
    void programsRunFromTheTree();
    void lintianFindsNoError();

private:
    QString root(const QString &path = QString()) const { return m_root.filePath(path); }

    QTemporaryDir m_output;
    QTemporaryDir m_root;
    QString m_deb;
};

void tst_Package::initTestCase()
{
    if (!have("dpkg-deb"))
        QSKIP("dpkg-deb is not installed");
    QVERIFY(m_output.isValid() && m_root.isValid());
    const QString script = QStringLiteral(GLIMMET_TEST_DATA_DIR "/../scripts/package.sh");
    const Run made =
        run(QStringLiteral("bash"), {script, QStringLiteral("--no-build"), QStringLiteral("--output"),
                                     m_output.path(), QStringLiteral(GLIMMET_BINARY_DIR)});
    QVERIFY2(made.exitCode == 0, made.err.constData());
    const QString arch = QString::fromLatin1(
        run(QStringLiteral("dpkg"), {QStringLiteral("--print-architecture")}).out.trimmed());
    m_deb = m_output.filePath(QStringLiteral("glimmet_%1_%2.deb").arg(kVersion, arch));
    // The script names the package it made, on its last line.
    QCOMPARE(QString::fromLocal8Bit(made.out.trimmed().split('\n').last()), m_deb);
    const Run unpacked = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), m_deb, m_root.path()});
    QVERIFY2(unpacked.exitCode == 0, unpacked.err.constData());
}

void tst_Package::promisedFiles_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("iconSize");  // a PNG of that size; 0: any file

    for (const char *path :
         {"usr/bin/glimmet", "usr/bin/glimmet-ini", "usr/lib/glimmet/libglimmet-core.so",
          "usr/lib/glimmet/libglimmet-base.so", "usr/lib/glimmet/libglimmet-pages.so",
          "usr/share/applications/glimmet.desktop", "usr/share/metainfo/org.example.glimmet.metainfo.xml",
          "usr/share/man/man1/glimmet.1.gz", "usr/share/man/man1/glimmet-ini.1.gz",
          "usr/share/icons/hicolor/scalable/apps/glimmet.svg", "usr/share/doc/glimmet/copyright",
          "usr/share/doc/glimmet/changelog.gz"})
        QTest::newRow(path) << QString::fromLatin1(path) << 0;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QString path = QStringLiteral("usr/share/icons/hicolor/%1x%1/apps/glimmet.png").arg(size);
        QTest::newRow(qPrintable(path)) << path << size;
    }
}

void tst_Package::promisedFiles()
{
    QFETCH(QString, path);
    QFETCH(int, iconSize);

    QVERIFY2(QFileInfo(root(path)).isFile(), qPrintable(path));
    if (iconSize)
        QCOMPARE(pngSize(root(path)), QSize(iconSize, iconSize));
}

void tst_Package::modesAndOwners()
{
    // dpkg-deb -c lists each member as "drwxr-xr-x root/root 0 date ./usr/".
    const Run listing = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-c"), m_deb});
    QCOMPARE(listing.exitCode, 0);
    const QList<QByteArray> lines = listing.out.trimmed().split('\n');
    QVERIFY(lines.size() > 20);
    for (const QByteArray &line : lines) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        QVERIFY2(fields.size() >= 6, line.constData());
        const QByteArray mode = fields.at(0), owner = fields.at(1), path = fields.last();
        QVERIFY2(owner == "root/root", line.constData());
        QByteArray expected = "-rw-r--r--";
        if (mode.startsWith('d') || path.startsWith("./usr/bin/"))
            expected = mode.left(1) + "rwxr-xr-x";
        QVERIFY2(mode == expected, line.constData());
        // Nothing but /usr: no leftovers of the staging folder or the build.
        QVERIFY2(path == "./" || path.startsWith("./usr/"), line.constData());
    }
}

void tst_Package::controlFields()
{
    const Run fields =
        run(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), m_deb, QStringLiteral("Package"),
                                         QStringLiteral("Version"), QStringLiteral("Depends")});
    QCOMPARE(fields.exitCode, 0);
    const QString text = QString::fromUtf8(fields.out);
    QVERIFY2(text.startsWith(QStringLiteral("Package: glimmet\nVersion: %1\n").arg(kVersion)),
             qPrintable(text));
    // From the binaries, every one of them: libcurl from the core library,
    // Qt WebEngine and Xfixes from the web windows' library, which no program
    // links (the program loads it at run time).
    for (const char *package :
         {"libc6", "libcurl4", "libqt6widgets6", "libqt6webenginewidgets6", "libxfixes3"})
        QVERIFY2(QRegularExpression(
                     QStringLiteral("\\b%1\\b").arg(QRegularExpression::escape(QLatin1String(package))))
                     .match(text)
                     .hasMatch(),
                 package);
    // The package's own libraries are not something to depend on.
    QVERIFY2(!text.contains(QLatin1String("glimmet-")), qPrintable(text));
}

void tst_Package::desktopFile()
{
    const QString file = root(QStringLiteral("usr/share/applications/glimmet.desktop"));
    const QByteArray desktop = readFile(file);
    QVERIFY(desktop.contains("\nExec=/usr/bin/glimmet\n"));
    // Named, as the icon theme finds it in /usr/share/icons at every size.
    QVERIFY(desktop.contains("\nIcon=glimmet\n"));
    if (!have("desktop-file-validate"))
        QSKIP("desktop-file-validate is not installed (desktop-file-utils)");
    const Run validate = run(QStringLiteral("desktop-file-validate"), {file});
    QVERIFY2(validate.exitCode == 0 && (validate.out + validate.err).trimmed().isEmpty(),
             (validate.out + validate.err).constData());
}

void tst_Package::metainfo()
{
    const QString file = root(QStringLiteral("usr/share/metainfo/org.example.glimmet.metainfo.xml"));
    const QByteArray xml = readFile(file);
    QVERIFY(xml.contains("<id>org.example.glimmet</id>"));
    QVERIFY(xml.contains("<launchable type=\"desktop-id\">glimmet.desktop</launchable>"));
    const QRegularExpressionMatch release =
        QRegularExpression(QStringLiteral("<release version=\"([^\"]*)\" date=\"(\\d{4}-\\d\\d-\\d\\d)\"/>"))
            .match(QString::fromUtf8(xml));
    QVERIFY2(release.hasMatch(), xml.constData());
    QCOMPARE(release.captured(1), kVersion);
    // English and Japanese, each with its own summary and description.
    QVERIFY(xml.contains("<summary xml:lang=\"ja\">"));
    QVERIFY(xml.contains("<p xml:lang=\"ja\">"));
    if (!have("appstreamcli"))
        QSKIP("appstreamcli is not installed (appstream)");
    const Run validate = run(QStringLiteral("appstreamcli"),
                             {QStringLiteral("validate"), QStringLiteral("--no-net"),
                              QStringLiteral("--pedantic"), QStringLiteral("--no-color"), file});
    QVERIFY2(validate.exitCode == 0, (validate.out + validate.err).constData());
}

void tst_Package::manualPages_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QStringList>("sections");

    const QStringList common = {QStringLiteral("NAME"),        QStringLiteral("SYNOPSIS"),
                                QStringLiteral("DESCRIPTION"), QStringLiteral("OPTIONS"),
                                QStringLiteral("EXIT STATUS"), QStringLiteral("SEE ALSO")};
    QTest::newRow("glimmet(1)") << "glimmet"
                                << common +
                                       QStringList{QStringLiteral("FILES"), QStringLiteral("ENVIRONMENT")};
    QTest::newRow("glimmet-ini(1)") << "glimmet-ini" << common + QStringList{QStringLiteral("COMMANDS")};
}

void tst_Package::manualPages()
{
    QFETCH(QString, page);
    QFETCH(QStringList, sections);

    if (!have("man"))
        QSKIP("man is not installed (man-db)");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    env.insert(QStringLiteral("MANWIDTH"), QStringLiteral("80"));
    env.remove(QStringLiteral("MANPAGER"));
    env.remove(QStringLiteral("PAGER"));
    const QString file = root(QStringLiteral("usr/share/man/man1/%1.1.gz").arg(page));
    const Run man =
        run(QStringLiteral("man"), {QStringLiteral("--warnings"), QStringLiteral("-l"), file}, env);
    QCOMPARE(man.exitCode, 0);
    // groff's warnings (a bad macro, a line that does not fit) go to the error output.
    QVERIFY2(man.err.isEmpty(), man.err.constData());
    const QString text = QString::fromUtf8(man.out);
    for (const QString &section : sections)
        QVERIFY2(text.contains(QLatin1Char('\n') + section + QLatin1Char('\n')), qPrintable(section));
    // Filled in at install time: the version in the footer, no placeholder left.
    QVERIFY2(text.contains(QStringLiteral("Glimmet %1").arg(kVersion)), qPrintable(text.right(200)));
    QVERIFY2(!text.contains(QLatin1Char('@')), qPrintable(text));
}

void tst_Package::programsRunFromTheTree()
{
    // The programs find their libraries in usr/lib/glimmet through paths
    // relative to themselves, stripped as they are.
    const Run version = run(root(QStringLiteral("usr/bin/glimmet")), {QStringLiteral("--version")});
    QCOMPARE(version.exitCode, 0);
    QCOMPARE(version.out, QStringLiteral("Glimmet %1\n").arg(kVersion).toUtf8());

    QTemporaryDir work;
    const QString ini = work.filePath(QStringLiteral("GLIMMET.INI"));
    const QString tool = root(QStringLiteral("usr/bin/glimmet-ini"));
    QCOMPARE(run(tool, {ini, QStringLiteral("put"), QStringLiteral("News"), QStringLiteral("REFTIME"),
                        QStringLiteral("5")})
                 .exitCode,
             0);
    const Run got =
        run(tool, {ini, QStringLiteral("get"), QStringLiteral("News"), QStringLiteral("REFTIME")});
    QCOMPARE(got.out, QByteArray("5\n"));

    // The web windows' library, loaded at run time, finds everything it links.
    const Run ldd = run(QStringLiteral("ldd"), {root(QStringLiteral("usr/lib/glimmet/libglimmet-pages.so"))});
    QCOMPARE(ldd.exitCode, 0);
    QVERIFY2(!ldd.out.contains("not found"), ldd.out.constData());
    QVERIFY2(ldd.out.contains(root(QStringLiteral("usr/lib/glimmet/libglimmet-base.so")).toLocal8Bit()),
             ldd.out.constData());
}

void tst_Package::lintianFindsNoError()
{
    if (!have("lintian"))
        QSKIP("lintian is not installed");
    const Run lintian = run(QStringLiteral("lintian"), {QStringLiteral("--no-tag-display-limit"), m_deb});
    // It fails on errors alone, the lines "E: ..."; warnings are for the README.
    const QByteArray said = lintian.out + lintian.err;
    QVERIFY2(lintian.exitCode == 0, said.constData());
    for (const QByteArray &line : said.split('\n'))
        QVERIFY2(!line.startsWith("E:"), said.constData());
}

QTEST_GUILESS_MAIN(tst_Package)
#include "tst_package.moc"
