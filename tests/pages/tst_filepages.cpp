// Pages from local files in real web windows, on real files and links in a
// folder of the test's own: a page that sends its window where it may not go
// keeps the page it showed (an encoded "/" that leads out through a link
// included), a refresh reads the file anew, and the pages and frames of
// different folders keep their storage apart, in one run of the program and
// from one run to the next.

#include "base/globals.h"
#include "pages/frmwind.h"
#include "pages/webprofile.h"
#include "settings/core/keys.h"
#include "webwindowkit.h"

#include <QApplication>
#include <QProcess>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QtTest>

#include <cstdio>
#include <sys/stat.h>

using namespace WebWindowKit;

namespace {

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

/// address with "{T}" replaced by root's path.
QString inRoot(QString address, const QDir &root)
{
    return address.replace(QLatin1String("{T}"), root.path());
}

/// The title a probe page gives itself, "probe=...", or the title it has when
/// none came. (QTest::qWaitFor's long processEvents holds the page up for seconds.)
QString probeTitle(frmWind *window)
{
    QWebEngineView *view = window->WebBrowser1;
    QElapsedTimer waited;
    waited.start();
    while (!view->title().startsWith(QLatin1String("probe=")) && waited.elapsed() < kWait)
        QTest::qWait(20);
    return view->title();
}

/// The pages of the storage tests in root/a and root/b: store.html reports what
/// its folder's storage held before it stored its folder's letter there, in
/// the title when it is the window's page, to its parent when it is in a
/// frame; frame.html shows store.html in a frame and puts its report in the title.
bool makeStores(const QDir &root)
{
    for (const char *folder : {"a", "b"}) {
        const QString name = QLatin1String(folder);
        if (!root.mkpath(name) ||
            !writeFile(root.filePath(name + QStringLiteral("/store.html")),
                       "<html><body><script>"
                       "var said = 'probe=' + (localStorage.getItem('probe') || '');"
                       "localStorage.setItem('probe', '" +
                           name.toUtf8() +
                           "');"
                           "if (parent !== window) parent.postMessage(said, '*'); else document.title = said;"
                           "</script></body></html>") ||
            !writeFile(root.filePath(name + QStringLiteral("/frame.html")),
                       "<html><body><script>"
                       "addEventListener('message', function (e) { document.title = e.data; });"
                       "</script><iframe src='store.html'></iframe></body></html>"))
            return false;
    }
    return true;
}

/// Waits until the local storage of the profile holds on the disk a "probe"
/// of value, and says whether it came: the web engine writes what a page
/// stored a while after, and a program that ends before that loses it. In the
/// storage's log a record reads: key, "\0\1probe"; the value's length; "\1"
/// and the value.
bool waitForStoredProbe(const QByteArray &value)
{
    const QByteArray record = QByteArray("\0\1probe", 7) + char(value.size() + 1) + '\1' + value;
    const QDir storage(WebProfilePath() + QStringLiteral("/Local Storage/leveldb"));
    const auto stored = [&] {
        const QStringList logs = storage.entryList({QStringLiteral("*.log")}, QDir::Files);
        return std::any_of(logs.cbegin(), logs.cend(), [&](const QString &name) {
            QFile log(storage.filePath(name));
            return log.open(QIODevice::ReadOnly) && log.readAll().contains(record);
        });
    };
    QElapsedTimer waited;
    waited.start();
    while (!stored() && waited.elapsed() < kWait)
        QTest::qWait(50);
    return stored();
}

/// A showing's report, marked when what its page stored never reached the
/// profile: a later showing that reads nothing back is then explained here.
QString markedReport(const QString &report, bool stored)
{
    return stored ? report : report + QStringLiteral(" (not stored)");
}

/// Run as a child (GLIMMET_TEST_STORE_ENTRY set): a start of the program that
/// shows the entry named there from the settings file GLIMMET_TEST_STORE_INI
/// until its page reports, prints the report and ends as the program does.
int showEntryOnce(int argc, char *argv[])
{
    QApplication app(argc, argv);
    IniPath = qEnvironmentVariable("GLIMMET_TEST_STORE_INI");
    SplitStr = QStringLiteral("!");
    QList<QPointer<frmWind>> windows;
    frmWind *window = openWindow(windows, qEnvironmentVariable("GLIMMET_TEST_STORE_ENTRY"));
    const QString report = probeTitle(window);
    const bool stored =
        waitForStoredProbe(qEnvironmentVariable("GLIMMET_TEST_STORE_ENTRY").toLower().toLatin1());
    unloadAll(windows);
    std::printf("%s\n", qPrintable(markedReport(report, stored)));
    std::fflush(stdout);
    return 0;
}

}  // namespace

class tst_FilePages : public QObject, protected WebWindowKit::Fixture
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void refusedNavigationKeepsPage_data();
    void refusedNavigationKeepsPage();
    void refreshShowsTheFileAnew();
    void storageKeptApart_data();
    void storageKeptApart();

private:
    QString showOnce(const QString &name, bool ownStart);
};

void tst_FilePages::initTestCase()
{
    startFixture();
}

void tst_FilePages::init()
{
    initFixture();
}

void tst_FilePages::cleanup()
{
    cleanupFixture();
}

void tst_FilePages::refusedNavigationKeepsPage_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("later");     // sent after the page has loaded, not while it loads
    QTest::addColumn<QString>("shown");  // the title after the page has sent its window on

    // The entry's page is site/page.html, "entry page"; {T} is the test's folder.
    // site/L links to other/deep, so site/L/.. is other/, where page.html is
    // "outside page"; site/root links to /.
    QTest::newRow("a page beside goes") << "next.html" << false << "next page";
    QTest::newRow("a file outside") << "file://{T}/other/secret.txt" << false << "entry page";
    QTest::newRow("a file of the system") << "file:///etc/passwd" << false << "entry page";
    QTest::newRow("out through a link to /") << "root{T}/other/secret.txt" << false << "entry page";
    QTest::newRow("the entry's own name through an encoded slash and a link")
        << "glimmet-local://f1{T}/site/L%2F..%2Fpage.html" << false << "entry page";
    QTest::newRow("the same as a file address")
        << "file://{T}/site/L%2F..%2Fpage.html" << false << "entry page";
    // A file that passes the check and is refused when it is opened, as one
    // whose link changes in between.
    QTest::newRow("a named pipe in the folder, sent while loading") << "pipe" << false << "entry page";
    QTest::newRow("a named pipe in the folder, sent later") << "pipe" << true << "entry page";
}

void tst_FilePages::refusedNavigationKeepsPage()
{
    QFETCH(QString, target);
    QFETCH(bool, later);
    QFETCH(QString, shown);

    const QDir root(m_dir->path());
    QVERIFY(root.mkpath(QStringLiteral("site")) && root.mkpath(QStringLiteral("other/deep")));
    // The page sends its window on once, after it has been shown; going back
    // to it does not send it again.
    QVERIFY(writeFile(root.filePath(QStringLiteral("site/page.html")),
                      "<html><head><title>entry page</title></head><body>entry page<script>"
                      "function send() { location.href = '" +
                          inRoot(target, root).toUtf8() +
                          "'; }"
                          "addEventListener('load', function () { if (sessionStorage.getItem('sent')) return;"
                          "  sessionStorage.setItem('sent', '1'); " +
                          (later ? "setTimeout(send, 0)" : "send()") + "; });</script></body></html>"));
    QVERIFY(writeFile(root.filePath(QStringLiteral("site/next.html")),
                      "<html><head><title>next page</title></head><body>next page</body></html>"));
    QVERIFY(writeFile(root.filePath(QStringLiteral("other/page.html")),
                      "<html><head><title>outside page</title></head><body>outside page</body></html>"));
    QVERIFY(writeFile(root.filePath(QStringLiteral("other/secret.txt")), "SECRET-TEXT"));
    QVERIFY(QFile::link(QStringLiteral("../other/deep"), root.filePath(QStringLiteral("site/L"))));
    QVERIFY(QFile::link(QStringLiteral("/"), root.filePath(QStringLiteral("site/root"))));
    QCOMPARE(::mkfifo(QFile::encodeName(root.filePath(QStringLiteral("site/pipe"))).constData(), 0600), 0);

    const QString name = QStringLiteral("Local");
    writeEntry(
        name, {{Keys::Url, QUrl::fromLocalFile(root.filePath(QStringLiteral("site/page.html"))).toString()}});
    frmWind *window = open(name);
    QWebEnginePage *page = window->WebBrowser1->page();
    // The paths of the loads that have ended, shown or refused.
    const QString entryPath = root.filePath(QStringLiteral("site/page.html"));
    QStringList ended;
    const QObject scope;
    connect(page, &QWebEnginePage::loadingChanged, &scope, [&ended](const QWebEngineLoadingInfo &info) {
        if (info.status() != QWebEngineLoadingInfo::LoadStartedStatus)
            ended.append(info.url().path());
    });

    // The decisive event: the load of the target has ended.
    QTRY_VERIFY_WITH_TIMEOUT(
        std::any_of(ended.cbegin(), ended.cend(), [&](const QString &path) { return path != entryPath; }),
        kWait);
    // Then the window shows the page it showed, under its own address.
    const bool kept = shown == QLatin1String("entry page");
    QTRY_VERIFY2_WITH_TIMEOUT(
        window->WebBrowser1->title() == shown && (page->url().path() == entryPath) == kept,
        qPrintable(window->WebBrowser1->title() + QLatin1Char(' ') + page->url().toString()), kWait);
}

void tst_FilePages::refreshShowsTheFileAnew()
{
    // A page from a file shows in its folder's origin, and every refresh reads
    // the file again, there and under the same address.
    const QDir root(m_dir->path());
    QVERIFY(root.mkpath(QStringLiteral("site")));
    const QString path = root.filePath(QStringLiteral("site/page.html"));
    QVERIFY(writeFile(path, "<html><head><title>first</title></head><body>first</body></html>"));
    const QString name = QStringLiteral("Local");
    writeEntry(name, {{Keys::Url, QUrl::fromLocalFile(path).toString()}});
    frmWind *window = open(name);
    QTRY_COMPARE_WITH_TIMEOUT(window->WebBrowser1->title(), QStringLiteral("first"), kWait);
    const QUrl shown = window->WebBrowser1->url();
    QCOMPARE(shown.scheme(), QStringLiteral("glimmet-local"));
    QCOMPARE(shown.path(), path);

    QVERIFY(writeFile(path, "<html><head><title>second</title></head><body>second</body></html>"));
    window->ViewRefresh();
    QTRY_COMPARE_WITH_TIMEOUT(window->WebBrowser1->title(), QStringLiteral("second"), kWait);
    QCOMPARE(window->WebBrowser1->url(), shown);
}

void tst_FilePages::storageKeptApart_data()
{
    QTest::addColumn<QString>("page");   // the entries' page in their folder
    QTest::addColumn<bool>("restarts");  // each window in a start of the program of its own

    QTest::newRow("pages of two folders, one start") << "store.html" << false;
    QTest::newRow("pages of two folders, a start each") << "store.html" << true;
    QTest::newRow("frames of two folders, one start") << "frame.html" << false;
    QTest::newRow("frames of two folders, a start each") << "frame.html" << true;
}

void tst_FilePages::storageKeptApart()
{
    QFETCH(QString, page);
    QFETCH(bool, restarts);

    const QDir root(m_dir->path());
    QVERIFY(makeStores(root));
    for (const char *folder : {"a", "b"}) {
        writeEntry(
            QString::fromLatin1(folder).toUpper(),
            {{Keys::Url, QUrl::fromLocalFile(root.filePath(QLatin1String(folder) + QLatin1Char('/') + page))
                             .toString()}});
    }
    // Each report tells what the folder's storage held before: nothing the
    // other folder's page stored, and what its own stored at its last showing.
    // On a very busy machine the web engine now and then drops a new
    // document's storage (what it writes never reaches the profile, or it
    // reads nothing): such a showing is made again, a few times at the most.
    // A page that reads another folder's value, or never its own, still fails.
    const auto show = [&](const QString &name, const QString &expected) {
        QString report;
        for (int attempt = 0; attempt < 4; ++attempt) {
            report = showOnce(name, restarts);
            if (report == expected)
                break;
            // The value read, before any mark of a lost write.
            const QString read = report.section(QLatin1Char(' '), 0, 0).mid(6);
            if (report.startsWith(QStringLiteral("probe=")) && !read.isEmpty() && read != expected.mid(6))
                break;  // another folder's value: no busy machine explains that
        }
        return report;
    };
    QCOMPARE(show(QStringLiteral("A"), QStringLiteral("probe=")), QStringLiteral("probe="));
    QCOMPARE(show(QStringLiteral("B"), QStringLiteral("probe=")), QStringLiteral("probe="));
    QCOMPARE(show(QStringLiteral("A"), QStringLiteral("probe=a")), QStringLiteral("probe=a"));
    QCOMPARE(show(QStringLiteral("B"), QStringLiteral("probe=b")), QStringLiteral("probe=b"));
}

/// Shows entry name until its page reports, in this process or, with ownStart,
/// in a start of the program of its own; the report (marked when what the page
/// stored did not reach the disk), or "" for none.
QString tst_FilePages::showOnce(const QString &name, bool ownStart)
{
    if (!ownStart) {
        frmWind *window = open(name);
        const QString report = probeTitle(window);
        // The last window's close ends its page's process, as the program
        // does: what the page stored must have reached the profile by then.
        const bool stored = waitForStoredProbe(name.toLower().toLatin1());
        unload(window);
        return markedReport(report, stored);
    }
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("GLIMMET_TEST_STORE_INI"), IniPath);
    environment.insert(QStringLiteral("GLIMMET_TEST_STORE_ENTRY"), name);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {});
    if (!child.waitForFinished(120000) || child.exitCode() != 0)
        return QString();
    return QString::fromUtf8(child.readAllStandardOutput()).trimmed();
}

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsSet("GLIMMET_TEST_STORE_ENTRY"))
        return showEntryOnce(argc, argv);
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    tst_FilePages test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_filepages.moc"
