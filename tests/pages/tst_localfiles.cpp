// glimmet-test: core
// The display-free rules of local files on real files and links in a folder
// of the test's own: an address's path decoded once, the file opened being the
// file checked (links changed between the check and the open included), and
// what a local address opens for the host it names.

#include "pages/core/localfiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <functional>
#include <sys/stat.h>
#include <thread>

namespace {

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

/// In root:
///   site/        the folder: in.txt, sub/x.txt, inner/z.txt, pipe (a named pipe),
///                and the links same.txt -> in.txt, F -> inner, L -> ../other/deep,
///                own.html -> ../other/own.html
///   other/       outside it: x.txt, own.html, deep/y.txt, deep/z.txt, deep/x.txt
/// Every file inside holds "inside", every file outside "outside" (own.html "own").
bool makeFolders(const QDir &root)
{
    if (!root.mkpath(QStringLiteral("site/sub")) || !root.mkpath(QStringLiteral("site/inner")) ||
        !root.mkpath(QStringLiteral("other/deep")))
        return false;
    for (const char *inside : {"site/in.txt", "site/sub/x.txt", "site/inner/z.txt"}) {
        if (!writeFile(root.filePath(QLatin1String(inside)), "inside"))
            return false;
    }
    for (const char *outside : {"other/x.txt", "other/deep/y.txt", "other/deep/z.txt", "other/deep/x.txt"}) {
        if (!writeFile(root.filePath(QLatin1String(outside)), "outside"))
            return false;
    }
    return writeFile(root.filePath(QStringLiteral("other/own.html")), "own") &&
           ::mkfifo(QFile::encodeName(root.filePath(QStringLiteral("site/pipe"))).constData(), 0600) == 0 &&
           QFile::link(QStringLiteral("in.txt"), root.filePath(QStringLiteral("site/same.txt"))) &&
           QFile::link(QStringLiteral("inner"), root.filePath(QStringLiteral("site/F"))) &&
           QFile::link(QStringLiteral("../other/deep"), root.filePath(QStringLiteral("site/L"))) &&
           QFile::link(QStringLiteral("../other/own.html"), root.filePath(QStringLiteral("site/own.html")));
}

/// What the open gave: the file's text, or "" for no file.
QString textOf(OpenedFile &opened)
{
    return opened.file ? QString::fromUtf8(opened.file->readAll()) : QString();
}

/// Replaces the entry at path by a link to target: a file in one rename, so
/// there is no moment without it; a folder is moved aside first.
bool relink(const QString &target, const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    if (QFileInfo(path).isDir() && !QFileInfo(path).isSymLink() &&
        ::rename(name.constData(), (name + ".old").constData()) != 0)
        return false;
    const QString fresh = path + QStringLiteral(".new");
    return QFile::link(target, fresh) &&
           ::rename(QFile::encodeName(fresh).constData(), name.constData()) == 0;
}

}  // namespace

class tst_LocalFiles : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();

    void localPathOf_data();
    void localPathOf();
    void openFileInFolder_data();
    void openFileInFolder();
    void linkFlippedMeanwhileNeverLeadsOut();
    void openLocalAddress_data();
    void openLocalAddress();
    void hostsOfFolders();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_site;  // the resolved path of site/
};

void tst_LocalFiles::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(makeFolders(QDir(m_dir->path())));
    m_site = QDir(m_dir->filePath(QStringLiteral("site"))).canonicalPath();
    QVERIFY(!m_site.isEmpty());
}

void tst_LocalFiles::localPathOf_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("path");

    QTest::newRow("a file address") << "file:///a/b.html"
                                    << "/a/b.html";
    QTest::newRow("a file address of this machine") << "file://localhost/a/b.html"
                                                    << "/a/b.html";
    QTest::newRow("a local address") << "glimmet-local://p0123/a/b.html"
                                     << "/a/b.html";
    QTest::newRow("encoded letters are decoded once") << "glimmet-local://p0123/a/%E3%81%82%2520b.html"
                                                      << "/a/\u3042%20b.html";
    QTest::newRow("an encoded slash in a part") << "glimmet-local://p0123/a/L%2F..%2Fb.html"
                                                << "";
    QTest::newRow("an encoded slash in a file address") << "file:///a/L%2F..%2Fb.html"
                                                        << "";
    QTest::newRow("an encoded slash in lower case") << "glimmet-local://p0123/a/L%2f..%2fb.html"
                                                    << "";
    QTest::newRow("an encoded NUL") << "glimmet-local://p0123/a/b.html%00.png"
                                    << "";
    QTest::newRow("a file address of another machine") << "file://server/a/b.html"
                                                       << "";
    QTest::newRow("an address of a server") << "http://127.0.0.1/a/b.html"
                                            << "";
}

void tst_LocalFiles::localPathOf()
{
    QFETCH(QString, address);
    QFETCH(QString, path);
    QCOMPARE(LocalPathOf(QUrl(address)), path);
}

void tst_LocalFiles::openFileInFolder_data()
{
    QTest::addColumn<QString>("path");    // in the test's folder
    QTest::addColumn<QString>("change");  // done between the check and the open
    QTest::addColumn<QString>("text");    // what opens; "" for nothing

    QTest::newRow("a file beside") << "site/in.txt"
                                   << ""
                                   << "inside";
    QTest::newRow("a file below") << "site/sub/x.txt"
                                  << ""
                                  << "inside";
    QTest::newRow("a link that stays inside") << "site/same.txt"
                                              << ""
                                              << "inside";
    QTest::newRow("out through a linked folder") << "site/L/y.txt"
                                                 << ""
                                                 << "";
    QTest::newRow("a linked folder's .. leads on from where it points") << "site/L/../x.txt"
                                                                        << ""
                                                                        << "";
    QTest::newRow("a folder") << "site/sub"
                              << ""
                              << "";
    QTest::newRow("a named pipe opens nothing and waits for nobody") << "site/pipe"
                                                                     << ""
                                                                     << "";
    QTest::newRow("a file that does not exist") << "site/none.txt"
                                                << ""
                                                << "";
    // The file checked is the one served, or none: never where a link points
    // after the check.
    QTest::newRow("the link on the path is turned out after the check") << "site/F/z.txt"
                                                                        << "F>../other/deep"
                                                                        << "inside";
    QTest::newRow("a folder on the path becomes a link out after the check") << "site/sub/x.txt"
                                                                             << "sub>../other/deep"
                                                                             << "";
    QTest::newRow("the file becomes a link out after the check") << "site/in.txt"
                                                                 << "in.txt>../other/x.txt"
                                                                 << "";
}

void tst_LocalFiles::openFileInFolder()
{
    QFETCH(QString, path);
    QFETCH(QString, change);
    QFETCH(QString, text);

    bool changed = false;
    const auto flip = [&] {
        const QString name = change.section(QLatin1Char('>'), 0, 0);
        const QString target = change.section(QLatin1Char('>'), 1);
        changed = relink(target, m_dir->filePath(QStringLiteral("site/") + name));
    };
    OpenedFile opened =
        OpenFileInFolder(m_dir->filePath(path), m_site, change.isEmpty() ? std::function<void()>() : flip);
    QCOMPARE(changed, !change.isEmpty());
    QCOMPARE(textOf(opened), text);
    if (opened.file)
        QVERIFY(opened.path.startsWith(m_site + QLatin1Char('/')));
}

void tst_LocalFiles::linkFlippedMeanwhileNeverLeadsOut()
{
    // A link turned in and out of the folder as fast as it goes, while the
    // file behind it is opened again and again: what opens is inside or nothing.
    const QString link = m_dir->filePath(QStringLiteral("site/F"));
    std::atomic<bool> stop = false;
    std::atomic<int> flips = 0;
    std::thread flipper([&] {
        while (!stop) {
            if (!relink(flips % 2 ? QStringLiteral("inner") : QStringLiteral("../other/deep"), link))
                return;
            ++flips;
        }
    });
    int inside = 0, outside = 0;
    // At least 3000 opens, and on a busy machine on until the link has turned
    // often enough (10 s at the most).
    QElapsedTimer opening;
    opening.start();
    for (int i = 0; i < 3000 || (flips <= 100 && opening.elapsed() < 10000); ++i) {
        OpenedFile opened = OpenFileInFolder(link + QStringLiteral("/z.txt"), m_site);
        const QString text = textOf(opened);
        inside += text == QLatin1String("inside");
        outside += text == QLatin1String("outside");
    }
    stop = true;
    flipper.join();
    QVERIFY(flips > 100);
    QVERIFY(inside > 0);
    QCOMPARE(outside, 0);
}

void tst_LocalFiles::openLocalAddress_data()
{
    QTest::addColumn<QString>("address");  // {S} is site's resolved path, {H} the site's host
    QTest::addColumn<QString>("text");

    QTest::newRow("a file of the folder") << "glimmet-local://{H}{S}/in.txt"
                                          << "inside";
    QTest::newRow("the entry's own file, a link out of the folder") << "glimmet-local://{H}{S}/own.html"
                                                                    << "own";
    QTest::newRow("out through an encoded slash and ..") << "glimmet-local://{H}{S}/L%2F..%2Fx.txt"
                                                         << "";
    QTest::newRow("the entry's own file by an encoded slash") << "glimmet-local://{H}{S}/L%2F..%2Fown.html"
                                                              << "";
    QTest::newRow("out through a linked folder") << "glimmet-local://{H}{S}/L/y.txt"
                                                 << "";
    QTest::newRow("a host nobody was given") << "glimmet-local://p0000000000/{S}/in.txt"
                                             << "";
    QTest::newRow("a file address") << "file://{S}/in.txt"
                                    << "";
}

void tst_LocalFiles::openLocalAddress()
{
    QFETCH(QString, address);
    QFETCH(QString, text);

    const QString host = LocalPageHost(m_site);
    RememberLocalHost(host, m_site, m_site + QStringLiteral("/own.html"));
    address.replace(QLatin1String("{H}"), host).replace(QLatin1String("{S}"), m_site);
    OpenedFile opened = OpenLocalAddress(QUrl(address));
    QCOMPARE(textOf(opened), text);
}

void tst_LocalFiles::hostsOfFolders()
{
    // A host is a name, not a number, and each folder (each frame's file) has its own.
    const QString other = QDir(m_dir->filePath(QStringLiteral("other"))).canonicalPath();
    const QStringList hosts = {LocalPageHost(m_site), LocalPageHost(other),
                               LocalFrameHost(m_site, m_site + QStringLiteral("/in.txt")),
                               LocalFrameHost(m_site, m_site + QStringLiteral("/sub/x.txt")),
                               LocalFrameHost(other, m_site + QStringLiteral("/in.txt"))};
    for (const QString &host : hosts) {
        const QUrl address = LocalAddress(QUrl::fromLocalFile(m_site + QStringLiteral("/in.txt")), host);
        QVERIFY2(address.isValid(), qPrintable(host));
        QCOMPARE(address.host(), host);
        QVERIFY2(!host.at(0).isDigit(), qPrintable(host));
    }
    QCOMPARE(QSet<QString>(hosts.cbegin(), hosts.cend()).size(), hosts.size());
}

QTEST_GUILESS_MAIN(tst_LocalFiles)
#include "tst_localfiles.moc"
