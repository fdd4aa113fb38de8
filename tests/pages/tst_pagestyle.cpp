// How an entry's page is shown as its user wants it: the mobile user agent on
// the wire and to the page's scripts, a user style sheet and the dark view in
// the document loaded and the one already shown, and the lines a load changed
// marked in the page and unmarked again without a trace.

#include "pages/core/pagestyle.h"
#include "pages/pagestyler.h"
#include "pages/webpage.h"
#include "pages/webprofile.h"
#include "testserver.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <QtTest>

// Drives real web views against a local test server and checks the result from two sides: the
// headers the server recorded and what scripts report from inside the page. Each page test sets a
// route, applies a look or marks to the view's page, loads through load() and reads the document
// back through run(). The server and one profile are shared by the tests, while each test has its
// own view and page. PrepareWebEngine is registered to run at program start-up, before QTEST_MAIN
// creates the application object.
Q_CONSTRUCTOR_FUNCTION(PrepareWebEngine)

class tst_PageStyle : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void storedLook_data();
    void storedLook();
    void mobileUserAgent_data();
    void mobileUserAgent();
    void styleAndDarkView();
    void changedLinesMarked();

private:
    bool load(QWebEngineView &view, const QString &path);
    QVariant run(QWebEngineView &view, const QString &script);

    TestServer m_server;
    // Made in initTestCase() and deleted in cleanupTestCase(). It must outlive the pages that use
    // it, which holds because each page is a child of a view local to its test.
    QWebEngineProfile *m_profile = nullptr;
};

void tst_PageStyle::initTestCase()
{
    QVERIFY(m_server.start());
    m_profile = new QWebEngineProfile(this);
}

void tst_PageStyle::cleanupTestCase()
{
    delete m_profile;
    m_profile = nullptr;
}

// False means either that no loadFinished came within 30 seconds or that it came with false as its
// argument.
bool tst_PageStyle::load(QWebEngineView &view, const QString &path)
{
    // The spy is connected before the load starts, so the signal can't be missed.
    QSignalSpy finished(view.page(), &QWebEnginePage::loadFinished);
    view.load(QUrl(m_server.url(path)));
    return finished.wait(30000) && finished.first().first().toBool();
}

// Turns the asynchronous runJavaScript() into a blocking call. Without an answer within 30 seconds
// it warns and returns an invalid QVariant, which reads as an empty string or false in the
// callers.
QVariant tst_PageStyle::run(QWebEngineView &view, const QString &script)
{
    QVariant result;
    bool done = false;
    view.page()->runJavaScript(script, [&](const QVariant &value) {
        result = value;
        done = true;
    });
    QElapsedTimer timer;
    timer.start();
    // The wait has to keep the event loop turning, since the script's answer is delivered through
    // it; a plain sleep would hold the answer back.
    while (!done && timer.elapsed() < 30000)
        QTest::qWait(10);
    if (!done)
        qWarning("script did not answer: %s", qPrintable(script.left(80)));
    return result;
}

void tst_PageStyle::storedLook_data()
{
    QTest::addColumn<QString>("agent");
    QTest::addColumn<QString>("dark");
    QTest::addColumn<QString>("style");
    QTest::addColumn<QString>("userAgent");
    QTest::addColumn<bool>("isDark");

    QTest::newRow("nothing stored") << QString() << QString() << QString() << QString() << false;
    // Surrounding spaces and case are ignored, so " Mobile " selects the built-in agent instead of
    // being sent as it stands.
    QTest::newRow("mobile, any case") << QStringLiteral(" Mobile ") << QStringLiteral("1") << QString()
                                      << QString::fromLatin1(kMobileUserAgent) << true;
    QTest::newRow("a text of the user's own") << QStringLiteral("MyAgent/1.0") << QStringLiteral("0")
                                              << QString() << QStringLiteral("MyAgent/1.0") << false;
    // The tab makes the whole text invalid: the expected agent is empty, not the text with the tab
    // taken out.
    QTest::newRow("a control character could end the header")
        << QStringLiteral("evil\tX-Injected: 1") << QString() << QString() << QString() << false;
    QTest::newRow("dark is 1 only") << QString() << QStringLiteral("yes") << QString() << QString() << false;
}

void tst_PageStyle::storedLook()
{
    QFETCH(QString, agent);
    QFETCH(QString, dark);
    QFETCH(QString, style);
    QFETCH(QString, userAgent);
    QFETCH(bool, isDark);

    const PageLook look = PageLookOf(agent, dark, style);
    QCOMPARE(look.userAgent, userAgent);
    QCOMPARE(look.dark, isDark);
    // mobileUserAgent() recognises the mobile agent by this word alone.
    QVERIFY(QString::fromLatin1(kMobileUserAgent).contains(QStringLiteral("Mobile")));
}

void tst_PageStyle::mobileUserAgent_data()
{
    QTest::addColumn<bool>("webWindowPage");
    QTest::newRow("a plain page") << false;
    // Its one interceptor also keeps its local files to their folder.
    QTest::newRow("a web window's page") << true;
}

void tst_PageStyle::mobileUserAgent()
{
    QFETCH(bool, webWindowPage);
    m_server.setRoute(QStringLiteral("/ua"), 200, "<title>ua</title><p>ua</p>");
    QWebEngineView view;
    view.setPage(webWindowPage ? new WebPage(m_profile, &view) : new QWebEnginePage(m_profile, &view));
    view.resize(320, 240);
    view.show();
    // Applied before the first load, so that the very first request already carries the agent.
    ApplyPageLook(view.page(), PageLookOf(QStringLiteral("mobile"), QString(), QString()));
    QVERIFY(load(view, QStringLiteral("/ua")));
    QList<TestServer::Request> requests = m_server.requests(QStringLiteral("/ua"));
    QVERIFY(!requests.isEmpty());
    QVERIFY2(requests.last().header("User-Agent").contains("Mobile"), requests.last().header("User-Agent"));
    QVERIFY(run(view, QStringLiteral("navigator.userAgent")).toString().contains(QStringLiteral("Mobile")));

    // Back to the engine's own.
    ApplyPageLook(view.page(), PageLook());
    m_server.clear();
    QVERIFY(load(view, QStringLiteral("/ua")));
    requests = m_server.requests(QStringLiteral("/ua"));
    QVERIFY(!requests.isEmpty());
    QVERIFY(!requests.last().header("User-Agent").contains("Mobile"));
    // Losing the word "Mobile" is not enough: the header must equal what the profile reports.
    QCOMPARE(requests.last().header("User-Agent"), m_profile->httpUserAgent().toUtf8());
}

void tst_PageStyle::styleAndDarkView()
{
    m_server.setRoute(QStringLiteral("/style"), 200,
                      "<html><body><h1 id=h>Site header</h1><p id=p>Price</p></body></html>");
    QWebEngineView view;
    view.setPage(new QWebEnginePage(m_profile, &view));
    view.show();
    ApplyPageLook(view.page(), PageLookOf(QString(), QString(), QStringLiteral("#h { display: none }")));
    QVERIFY(load(view, QStringLiteral("/style")));
    const QString display = QStringLiteral("getComputedStyle(document.getElementById('h')).display");
    const QString filter = QStringLiteral("getComputedStyle(document.documentElement).filter");
    QTRY_COMPARE_WITH_TIMEOUT(run(view, display).toString(), QStringLiteral("none"), 10000);
    // A style sheet alone must not switch on the dark view.
    QCOMPARE(run(view, filter).toString(), QStringLiteral("none"));

    // Changed while the page is shown: the document shown takes it at once.
    ApplyPageLook(view.page(), PageLookOf(QString(), QStringLiteral("1"), QString()));
    QTRY_VERIFY_WITH_TIMEOUT(run(view, filter).toString().contains(QStringLiteral("invert")), 10000);
    // This look has no style sheet, so the rule that hid the heading must be gone and the h1 is a
    // block again.
    QCOMPARE(run(view, display).toString(), QStringLiteral("block"));
    // And the next load too.
    QVERIFY(load(view, QStringLiteral("/style")));
    QTRY_VERIFY_WITH_TIMEOUT(run(view, filter).toString().contains(QStringLiteral("invert")), 10000);
    // Nothing asked: nothing of Glimmet's stays in the page.
    ApplyPageLook(view.page(), PageLook());
    QTRY_COMPARE_WITH_TIMEOUT(run(view, filter).toString(), QStringLiteral("none"), 10000);
    QCOMPARE(run(view, QStringLiteral("document.getElementById('glimmet-entry-style') === null")).toBool(),
             true);
}

void tst_PageStyle::changedLinesMarked()
{
    m_server.setRoute(QStringLiteral("/marks"), 200,
                      "<html><body><p>商品A</p><p id=old><b>10,980</b> 円</p><p id=new>9,800 円 (税込)</p>"
                      "<p>送料無料</p></body></html>");
    QWebEngineView view;
    view.setPage(new QWebEnginePage(m_profile, &view));
    view.show();
    QVERIFY(load(view, QStringLiteral("/marks")));
    // Taken from the engine, not from the source above, so that the comparison at the end is
    // between two texts serialised the same way.
    const QString text = run(view, QStringLiteral("document.body.innerHTML")).toString();

    // The first text lies inside one text node and gets a mark element. The second is split by the
    // b element, so the paragraph around it gets the box attribute. The third is not on the page
    // and must add nothing.
    MarkChanges(view.page(),
                {QStringLiteral("9,800 円"), QStringLiteral("10,980 円"), QStringLiteral("not there")});
    // Joins four values with commas: the number of marks, the number of boxes, the text marked in
    // #new and whether #old is boxed. In "1,1,9,800 円,true" the comma inside 9,800 belongs to the
    // marked text, which stops before " (税込)".
    const QString marked = QStringLiteral(
        "document.querySelectorAll('mark[data-glimmet-changed]').length + ',' +"
        "document.querySelectorAll('[data-glimmet-changed-box]').length + ',' +"
        "(document.querySelector('#new mark') ? document.querySelector('#new mark').textContent : '') + ',' +"
        "document.getElementById('old').hasAttribute('data-glimmet-changed-box')");
    QTRY_COMPARE_WITH_TIMEOUT(run(view, marked).toString(), QStringLiteral("1,1,9,800 円,true"), 10000);

    ClearChangeMarks(view.page());
    // The third value is empty because #new no longer holds a mark.
    QTRY_COMPARE_WITH_TIMEOUT(run(view, marked).toString(), QStringLiteral("0,0,,false"), 10000);
    // A wrapper or attribute left behind would show up here as a difference.
    QCOMPARE(run(view, QStringLiteral("document.body.innerHTML")).toString(), text);
}

QTEST_MAIN(tst_PageStyle)
#include "tst_pagestyle.moc"
