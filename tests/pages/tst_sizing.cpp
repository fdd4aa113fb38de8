// glimmet-test: core
// The web window's size formulas: browser and window from the page size, the
// frame metrics and the twips per pixel, with out-of-range page sizes held.

#include "pages/core/sizing.h"

#include <QTest>

#include <cmath>
#include <limits>

// Checks the arithmetic that turns a page size into a browser area and the window around it, and
// the rounding of twips to whole pixels. Both tests are table driven: Qt Test calls the _data slot
// first, then runs the slot of the same name once per row, and QFETCH picks up the columns by
// name, so names and types must agree in both places. FrameMetrics is declared to the meta-type
// system because the formula table carries it as a column.
Q_DECLARE_METATYPE(FrameMetrics)

class TstSizing : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void formula_data();
    void formula();
    void twipsToPixels_data();
    void twipsToPixels();
};

// With metrics {a, b, c, d} and nothing held, the rows fit browser = (w + c + 2a, h + 2b + 2) and
// window = browser + (2a, d + 2b). For 320x240 in the classic frame that is 320+16+6 = 342 and
// 240+6+2 = 248, then 342+6 = 348 and 248+15+6 = 269. Streamed values must have the exact column
// type: 15 in place of 15.0 would stop the test program.
void TstSizing::formula_data()
{
    QTest::addColumn<qint32>("w");
    QTest::addColumn<qint32>("h");
    QTest::addColumn<FrameMetrics>("metrics");
    QTest::addColumn<double>("tx");
    QTest::addColumn<double>("ty");
    QTest::addColumn<QSize>("maxWindow");
    QTest::addColumn<QSize>("browser");
    QTest::addColumn<QSize>("window");

    const FrameMetrics classic{3, 3, 16, 15};
    const FrameMetrics thin{1, 5, 14, 15};  // a window manager with thin sides and a bottom grip
    const QSize noLimit(kMaxWindowPixels, kMaxWindowPixels);
    const qint32 maxInt = std::numeric_limits<qint32>::max();
    const qint32 minInt = std::numeric_limits<qint32>::min();

    QTest::newRow("320x240 at 96 dpi")
        << 320 << 240 << classic << 15.0 << 15.0 << noLimit << QSize(342, 248) << QSize(348, 269);
    QTest::newRow("320x240 at 120 dpi")
        << 320 << 240 << classic << 12.0 << 12.0 << noLimit << QSize(342, 248) << QSize(348, 269);
    QTest::newRow("320x240 at 110 dpi (fractional twips)")
        << 320 << 240 << classic << 1440.0 / 110 << 1440.0 / 110 << noLimit << QSize(342, 248)
        << QSize(348, 269);
    QTest::newRow("different twips across and down")
        << 100 << 50 << classic << 12.0 << 20.0 << noLimit << QSize(122, 58) << QSize(128, 79);
    QTest::newRow("thin frame") << 320 << 240 << thin << 15.0 << 15.0 << noLimit << QSize(336, 252)
                                << QSize(338, 277);
    QTest::newRow("no frame at all") << 320 << 240 << FrameMetrics{0, 0, 0, 0} << 15.0 << 15.0 << noLimit
                                     << QSize(320, 242) << QSize(320, 242);
    QTest::newRow("0x0 gets the allowances only")
        << 0 << 0 << classic << 15.0 << 15.0 << noLimit << QSize(22, 8) << QSize(28, 29);
    QTest::newRow("negative inside the allowances")
        << -5 << -5 << classic << 15.0 << 15.0 << noLimit << QSize(17, 3) << QSize(23, 24);
    // -1000+22 and -23+8 are both below 0, so the browser is held at 0 before the frame is added,
    // which leaves the window 6 by 21.
    QTest::newRow("negative beyond the allowances: browser 0")
        << -1000 << -23 << classic << 15.0 << 15.0 << noLimit << QSize(0, 0) << QSize(6, 21);
    QTest::newRow("smallest 32-bit page")
        << minInt << minInt << classic << 15.0 << 15.0 << noLimit << QSize(0, 0) << QSize(6, 21);
    QTest::newRow("huge width held, height kept")
        << 99999999 << 240 << classic << 15.0 << 15.0 << noLimit << QSize(kMaxWindowPixels, 248)
        << QSize(kMaxWindowPixels, 269);
    // Adding the allowances to the largest qint32 would overflow in 32-bit arithmetic, so the
    // result depends on a wider sum or an earlier hold.
    QTest::newRow("largest 32-bit page does not wrap")
        << maxInt << maxInt << classic << 15.0 << 15.0 << noLimit << QSize(kMaxWindowPixels, kMaxWindowPixels)
        << QSize(kMaxWindowPixels, kMaxWindowPixels);
    // The two sizes are held separately: the browser's 325+22 = 347 is inside 350, the window's
    // 347+6 = 353 is cut to 350, and the height 269 stays under 270.
    QTest::newRow("browser fits, window held at the limit")
        << 325 << 240 << classic << 15.0 << 15.0 << QSize(350, 270) << QSize(347, 248) << QSize(350, 269);
    QTest::newRow("both held at a small limit")
        << 320 << 240 << classic << 15.0 << 15.0 << QSize(200, 100) << QSize(200, 100) << QSize(200, 100);
    QTest::newRow("a limit beyond the largest is held at the largest")
        << maxInt << 0 << classic << 15.0 << 15.0 << QSize(1 << 30, 1 << 30) << QSize(kMaxWindowPixels, 8)
        << QSize(kMaxWindowPixels, 29);
    QTest::newRow("a negative limit gives nothing")
        << 320 << 240 << classic << 15.0 << 15.0 << QSize(-1, -1) << QSize(0, 0) << QSize(0, 0);
    QTest::newRow("zero twips per pixel counts as 15")
        << 320 << 240 << classic << 0.0 << -3.0 << noLimit << QSize(342, 248) << QSize(348, 269);
    QTest::newRow("not-a-number twips per pixel counts as 15")
        << 320 << 240 << classic << std::nan("") << std::nan("") << noLimit << QSize(342, 248)
        << QSize(348, 269);
}

void TstSizing::formula()
{
    QFETCH(qint32, w);
    QFETCH(qint32, h);
    QFETCH(FrameMetrics, metrics);
    QFETCH(double, tx);
    QFETCH(double, ty);
    QFETCH(QSize, maxWindow);
    QFETCH(QSize, browser);
    QFETCH(QSize, window);

    const PageSizing s = ComputeSizing(w, h, metrics, tx, ty, maxWindow);
    QCOMPARE(s.browserPixels, browser);
    QCOMPARE(s.windowPixels, window);

    // The twips are the pixels at the twips per pixel in use (15 when the given one is unusable).
    const double usedTx = std::isfinite(tx) && tx > 0 ? tx : 15.0;
    const double usedTy = std::isfinite(ty) && ty > 0 ? ty : 15.0;
    // QCOMPARE allows doubles a small relative difference, so a factor such as 1440/110 needs no
    // bit-exact product.
    QCOMPARE(s.browserWidthTwips, browser.width() * usedTx);
    QCOMPARE(s.browserHeightTwips, browser.height() * usedTy);
    QCOMPARE(s.windowWidthTwips, window.width() * usedTx);
    QCOMPARE(s.windowHeightTwips, window.height() * usedTy);
}

// The quotient is rounded to the nearest pixel: 4575/12 = 381.25 gives 381, 7/15 gives 0, and
// exactly half, 7.5/15, gives 1.
void TstSizing::twipsToPixels_data()
{
    QTest::addColumn<double>("twips");
    QTest::addColumn<double>("perPixel");
    QTest::addColumn<int>("pixels");

    QTest::newRow("form width at 96 dpi") << 4590.0 << 15.0 << 306;
    QTest::newRow("form height at 96 dpi") << 3180.0 << 15.0 << 212;
    QTest::newRow("browser width at 120 dpi") << 4575.0 << 12.0 << 381;
    QTest::newRow("below half a pixel rounds down") << 7.0 << 15.0 << 0;
    QTest::newRow("above half a pixel rounds up") << 8.0 << 15.0 << 1;
    QTest::newRow("half a pixel rounds away from 0") << 7.5 << 15.0 << 1;
    QTest::newRow("negative") << -4590.0 << 15.0 << -306;
    // 1e300/15 does not fit an int, and C++ leaves such a conversion undefined, so the range has
    // to be held before the cast.
    QTest::newRow("beyond int saturates") << 1e300 << 15.0 << std::numeric_limits<int>::max();
    QTest::newRow("below int saturates") << -1e300 << 15.0 << std::numeric_limits<int>::min();
    QTest::newRow("not a number gives 0") << std::nan("") << 15.0 << 0;
    QTest::newRow("zero per pixel counts as 15") << 300.0 << 0.0 << 20;
}

void TstSizing::twipsToPixels()
{
    QFETCH(double, twips);
    QFETCH(double, perPixel);
    QFETCH(int, pixels);
    QCOMPARE(TwipsToPixels(twips, perPixel), pixels);
}

// Starts a QCoreApplication, so no display is needed. The moc include must follow because the
// Q_OBJECT class is declared in this .cpp.
QTEST_GUILESS_MAIN(TstSizing)
#include "tst_sizing.moc"
