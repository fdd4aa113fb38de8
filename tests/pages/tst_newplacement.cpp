// glimmet-test: core
// Where a web window without a placement of its own opens: rows of free space
// from the top-left of the work area beside the windows there, then a cascade
// once the area is full; and which sections hold a placement of their own.

#include "pages/core/newplacement.h"
#include "settings/core/placement.h"

#include "filekit.h"

#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr int kStep = 24;

// Places count windows of size one after another, each beside those before it.
QList<QRect> placeSeveral(const QRect &area, const QList<QRect> &already, QSize size, int count)
{
    QList<QRect> taken = already;
    QList<QRect> placed;
    for (int i = 0; i < count; ++i) {
        const QRect rect(NewWindowPlace(area, size, taken, kStep), size);
        placed.append(rect);
        taken.append(rect);
    }
    return placed;
}

}  // namespace

class TstNewPlacement : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void place_data();
    void place();
    void newWindowsShareTheScreen_data();
    void newWindowsShareTheScreen();
    void cascadeOnceTheAreaIsFull();
    void storedPlacement_data();
    void storedPlacement();
};

void TstNewPlacement::place_data()
{
    QTest::addColumn<QRect>("area");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QList<QRect>>("taken");
    QTest::addColumn<QPoint>("expected");

    const QRect screen(0, 0, 1280, 800);
    const QSize small(300, 200);
    const int g = kPlacementGap;

    QTest::newRow("nothing there: the top-left corner") << screen << small << QList<QRect>{} << QPoint(0, 0);
    QTest::newRow("main window at the corner: right of it")
        << screen << small << QList<QRect>{{0, 0, 500, 300}} << QPoint(500 + g, 0);
    QTest::newRow("main window in the middle: the corner is free")
        << screen << small << QList<QRect>{{390, 250, 500, 300}} << QPoint(0, 0);
    QTest::newRow("row full: the next row starts under the first window")
        << QRect(0, 0, 1000, 800) << small
        << QList<QRect>{{0, 0, 300, 200}, {300 + g, 0, 300, 200}, {600 + 2 * g, 0, 300, 200}}
        << QPoint(0, 200 + g);
    QTest::newRow("a gap too narrow is passed over")
        << screen << small << QList<QRect>{{0, 0, 200, 200}, {420, 0, 300, 200}} << QPoint(720 + g, 0);
    QTest::newRow("a short window leaves room under it before the row below the tall one")
        << QRect(0, 0, 700, 800) << small << QList<QRect>{{0, 0, 340, 100}, {344, 0, 340, 500}}
        << QPoint(0, 100 + g);
    QTest::newRow("work area under a top panel")
        << QRect(0, 30, 1280, 770) << small << QList<QRect>{{0, 30, 500, 300}} << QPoint(500 + g, 30);
    QTest::newRow("second screen: windows of the first one do not count")
        << QRect(1280, 0, 1280, 800) << small << QList<QRect>{{0, 0, 1280, 800}} << QPoint(1280, 0);
    QTest::newRow("area to the left of the primary screen")
        << QRect(-1024, 0, 1024, 768) << small << QList<QRect>{{-1024, 0, 400, 300}}
        << QPoint(-1024 + 400 + g, 0);
    QTest::newRow("window larger than the area: its corner")
        << screen << QSize(2000, 1000) << QList<QRect>{{0, 0, 500, 300}} << QPoint(0, 0);
    QTest::newRow("empty rectangles are no windows")
        << screen << small << QList<QRect>{{0, 0, 0, 0}, QRect()} << QPoint(0, 0);
}

void TstNewPlacement::place()
{
    QFETCH(QRect, area);
    QFETCH(QSize, size);
    QFETCH(QList<QRect>, taken);
    QFETCH(QPoint, expected);
    QCOMPARE(NewWindowPlace(area, size, taken, kStep), expected);
}

void TstNewPlacement::newWindowsShareTheScreen_data()
{
    QTest::addColumn<QRect>("main");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("count");

    // The windows of entries of 300 × 200 pixels, frames included, beside a
    // main window of its designed size.
    const QSize window(328, 229);
    QTest::newRow("six beside a main window at the corner") << QRect(0, 0, 496, 290) << window << 6;
    QTest::newRow("six around a centred main window") << QRect(392, 255, 496, 290) << window << 6;
    QTest::newRow("six above a main window at the bottom right") << QRect(780, 505, 496, 290) << window << 6;
    QTest::newRow("as many small ones as fit") << QRect(0, 0, 496, 290) << QSize(200, 150) << 20;
}

void TstNewPlacement::newWindowsShareTheScreen()
{
    QFETCH(QRect, main);
    QFETCH(QSize, size);
    QFETCH(int, count);

    const QRect screen(0, 0, 1280, 800);
    const QList<QRect> placed = placeSeveral(screen, {main}, size, count);
    for (qsizetype i = 0; i < placed.size(); ++i) {
        QVERIFY2(screen.contains(placed[i]), qPrintable(QString::number(i)));
        QVERIFY2(!placed[i].intersects(main), qPrintable(QString::number(i)));
        for (qsizetype j = 0; j < i; ++j)
            QVERIFY2(!placed[i].intersects(placed[j]), qPrintable(QStringLiteral("%1 and %2").arg(i).arg(j)));
    }
}

void TstNewPlacement::cascadeOnceTheAreaIsFull()
{
    // Four windows fill the area; the next ones step down from the corner, each
    // on a corner of its own, and go round again when the steps run out.
    const QRect area(0, 0, 604, 404);
    const QSize size(300, 200);
    const QList<QRect> placed = placeSeveral(area, {}, size, 4 + 12);
    QCOMPARE(placed[0].topLeft(), QPoint(0, 0));
    QCOMPARE(placed[3].topLeft(), QPoint(300 + kPlacementGap, 200 + kPlacementGap));
    // 0,0 holds a window: the cascade starts one step in.
    QCOMPARE(placed[4].topLeft(), QPoint(kStep, kStep));
    QCOMPARE(placed[5].topLeft(), QPoint(2 * kStep, 2 * kStep));
    // Steps 0 to 8 keep the window inside (8 × 24 = 192 ≤ 204); then every
    // step has a window, and the 13th window goes round to step 12 mod 9 = 3.
    for (const QRect &rect : placed)
        QVERIFY(area.contains(rect));
    QCOMPARE(placed[4 + 7].topLeft(), QPoint(8 * kStep, 8 * kStep));
    QCOMPARE(placed[4 + 8].topLeft(), QPoint(3 * kStep, 3 * kStep));
}

void TstNewPlacement::storedPlacement_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("stored");

    QTest::newRow("no section") << QByteArray("[Other]\r\nNPL=10\r\n") << false;
    QTest::newRow("entry keys only") << QByteArray("[News]\r\nURL=x\r\nWIDTH=300\r\n") << false;
    QTest::newRow("show state and flags without a rectangle")
        << QByteArray("[News]\r\nFLAGS=0\r\nSHOWCMD=1\r\nMINPX=-1\r\n") << false;
    QTest::newRow("the ten keys") << QByteArray("[News]\r\nFLAGS=0\r\nMAXPX=-1\r\nMAXPY=-1\r\nMINPX=-1\r\n"
                                                "MINPY=-1\r\nNPB=300\r\nNPL=0\r\nNPR=300\r\nNPT=0\r\n"
                                                "SHOWCMD=1\r\n")
                                  << true;
    QTest::newRow("one key of the rectangle, empty") << QByteArray("[News]\r\nNPT=\r\n") << true;
    QTest::newRow("name in another letter case") << QByteArray("[NEWS]\r\nnpl=5\r\n") << true;
}

void TstNewPlacement::storedPlacement()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, stored);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("GLIMMET.INI"));
    writeFile(path, file);
    QCOMPARE(PlacementStored(path, QStringLiteral("News")), stored);
}

QTEST_GUILESS_MAIN(TstNewPlacement)
#include "tst_newplacement.moc"
