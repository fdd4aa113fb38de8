// How the program meets the desktop: its UI font against the controls of every
// window, Qt's own texts in the user's language, and the platform it picks
// under Wayland.

#include "base/globals.h"
#include "dialogs/frmcustom.h"
#include "dialogs/frmedit.h"
#include "pages/frmwind.h"
#include "pages/webprofile.h"
#include "shell/frmmain.h"
#include "shell/session.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QFontInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QStyleOptionHeader>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QtTest>

#include <cstdio>
#include <memory>
#include <optional>

namespace {

// One entry, and the delay at its widest, two digits.
const QByteArray kSettings =
    "[MainWindow]\r\nDELAY=99\r\n[News]\r\nURL=http://127.0.0.1/news\r\nWIDTH=320\r\n";

// A control's text and the room the style gives it, in the control's coordinates.
struct TextRoom
{
    QString text;
    QRectF room;
    Qt::Alignment alignment;
};

// Where a label draws its text: inside its frame and margin, less the indent a
// framed label takes (half an "x") on its aligned side.
TextRoom labelRoom(const QLabel *label)
{
    QRectF room = QRectF(label->contentsRect())
                      .adjusted(label->margin(), label->margin(), -label->margin(), -label->margin());
    int indent = label->indent();
    if (indent < 0 && label->frameWidth() > 0)
        indent = label->fontMetrics().horizontalAdvance(u'x') / 2 - label->margin();
    const Qt::Alignment alignment = QStyle::visualAlignment(label->layoutDirection(), label->alignment());
    if (indent > 0) {
        if (alignment & Qt::AlignLeft)
            room.setLeft(room.left() + indent);
        if (alignment & Qt::AlignRight)
            room.setRight(room.right() - indent);
        if (alignment & Qt::AlignTop)
            room.setTop(room.top() + indent);
        if (alignment & Qt::AlignBottom)
            room.setBottom(room.bottom() - indent);
    }
    return {label->text(), room, alignment};
}

// A push button's label goes inside its frame; the style keeps its button margin
// free around it. A check box's goes beside the indicator.
TextRoom buttonRoom(const QAbstractButton *button)
{
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    QStyle *style = button->style();
    if (const auto *push = qobject_cast<const QPushButton *>(button)) {
        if (push->autoDefault())
            option.features |= QStyleOptionButton::AutoDefaultButton;
        if (push->isDefault())
            option.features |= QStyleOptionButton::DefaultButton;
        if (push->isFlat())
            option.features |= QStyleOptionButton::Flat;
        const qreal margin = style->pixelMetric(QStyle::PM_ButtonMargin, &option, button) / 2.0;
        const QRectF room = QRectF(style->subElementRect(QStyle::SE_PushButtonContents, &option, button))
                                .adjusted(margin, 0, -margin, 0);
        return {button->text(), room, Qt::AlignCenter};
    }
    return {button->text(), QRectF(style->subElementRect(QStyle::SE_CheckBoxContents, &option, button)),
            Qt::AlignLeft | Qt::AlignVCenter};
}

// The label room of section of a header, in the header's coordinates.
TextRoom headerRoom(const QHeaderView *header, int section)
{
    QStyleOptionHeader option;
    option.initFrom(header);
    option.section = section;
    option.orientation = header->orientation();
    option.text = header->model()->headerData(section, header->orientation()).toString();
    option.textAlignment = header->defaultAlignment();
    option.rect =
        QRect(header->sectionViewportPosition(section), 0, header->sectionSize(section), header->height());
    const QRectF room(header->style()->subElementRect(QStyle::SE_HeaderLabel, &option, header));
    return {option.text, room, option.textAlignment};
}

// The rectangle text of font takes when aligned in room.
QRectF drawnRect(const TextRoom &text, const QFont &font)
{
    const QFontMetricsF metrics(font);
    const QSizeF size(metrics.horizontalAdvance(text.text), metrics.height());
    qreal x = text.room.left();
    if (text.alignment & Qt::AlignRight)
        x = text.room.right() - size.width();
    else if (text.alignment & Qt::AlignHCenter)
        x = text.room.center().x() - size.width() / 2;
    qreal y = text.room.center().y() - size.height() / 2;
    if (text.alignment & Qt::AlignTop)
        y = text.room.top();
    else if (text.alignment & Qt::AlignBottom)
        y = text.room.bottom() - size.height();
    return {QPointF(x, y), size};
}

// What is wrong with text, or "": it must fit its room and, for a control that
// stands among others (control not nullptr), must not run under any of them.
QString checkText(const QString &where, const TextRoom &text, const QRectF &drawn, const QWidget *control)
{
    const QString what = where + QStringLiteral(" \"") + text.text + QStringLiteral("\"");
    if (drawn.width() > text.room.width() + 1e-6 || drawn.height() > text.room.height() + 1e-6)
        return QStringLiteral("%1: %2 × %3 px in %4 × %5 px")
            .arg(what)
            .arg(drawn.width(), 0, 'f', 2)
            .arg(drawn.height(), 0, 'f', 2)
            .arg(text.room.width())
            .arg(text.room.height());
    if (!control || !control->parentWidget())
        return QString();
    const QRectF inParent = drawn.translated(control->pos());
    for (const QObject *child : control->parentWidget()->children()) {
        const auto *sibling = qobject_cast<const QWidget *>(child);
        if (!sibling || sibling == control || !sibling->isVisible() || sibling->isWindow())
            continue;
        // Edges that meet do not overlap.
        const QRectF under = inParent.intersected(QRectF(sibling->geometry()));
        if (under.width() > 1e-6 && under.height() > 1e-6)
            return QStringLiteral("%1 runs under %2 (text %3 to %4 px, %2 from %5 px)")
                .arg(what, sibling->objectName())
                .arg(inParent.left(), 0, 'f', 2)
                .arg(inParent.right(), 0, 'f', 2)
                .arg(sibling->x());
    }
    return QString();
}

// Every label's, button's and column header's text of window that does not fit,
// and how many texts were checked.
QStringList textsNotFitting(QWidget *window, int *checked)
{
    QStringList faults;
    *checked = 0;
    for (QLabel *label : window->findChildren<QLabel *>()) {
        const TextRoom text = labelRoom(label);
        faults << checkText(label->objectName(), text, drawnRect(text, label->font()), label);
        ++*checked;
    }
    for (QAbstractButton *button : window->findChildren<QAbstractButton *>()) {
        if (button->text().isEmpty())
            continue;  // the spinner's arrows
        const TextRoom text = buttonRoom(button);
        faults << checkText(button->objectName(), text, drawnRect(text, button->font()), button);
        ++*checked;
    }
    for (QHeaderView *header : window->findChildren<QHeaderView *>()) {
        if (header->isHidden())
            continue;
        for (int section = 0; section < header->count(); ++section) {
            const TextRoom text = headerRoom(header, section);
            const QString where =
                QStringLiteral("%1 column %2").arg(header->parentWidget()->objectName()).arg(section + 1);
            faults << checkText(where, text, drawnRect(text, header->font()), nullptr);
            ++*checked;
        }
    }
    faults.removeAll(QString());
    return faults;
}

// The program's start-up as far as its texts go, reporting them one per line:
// the message box buttons, the text boxes' context menu and the web engine's
// page for a refused connection. Run as a child with the locale under test.
int reportTexts(int argc, char *argv[])
{
    QApplication app(argc, argv);
    ApplySessionLook();
    QTemporaryDir dir;
    IniPath = dir.filePath(QStringLiteral("GLIMMET.INI"));

    QMessageBox box(QMessageBox::Question, QString(), QString(),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Ok);
    std::printf("yes=%s\nno=%s\nok=%s\n", qPrintable(box.button(QMessageBox::Yes)->text()),
                qPrintable(box.button(QMessageBox::No)->text()),
                qPrintable(box.button(QMessageBox::Ok)->text()));
    QLineEdit edit;
    std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
    std::printf("undo=%s\n", qPrintable(menu->actions().value(0)->text().section(QLatin1Char('\t'), 0, 0)));

    // A port nothing listens on any more.
    quint16 port = 0;
    {
        QTcpServer server;
        if (!server.listen(QHostAddress::LocalHost))
            return 2;
        port = server.serverPort();
    }
    QString errorPage;
    {
        QWebEngineView view;
        view.setPage(new QWebEnginePage(WebProfile(), &view));
        QObject::connect(&view, &QWebEngineView::loadFinished, &app, [&view, &errorPage, &app] {
            view.page()->toPlainText([&errorPage, &app](const QString &text) {
                errorPage = text.trimmed().section(QLatin1Char('\n'), 0, 0);
                app.quit();
            });
        });
        view.resize(400, 300);
        view.show();
        view.load(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port)));
        QTimer::singleShot(60000, &app, &QApplication::quit);
        QApplication::exec();
    }
    WebProfileRelease();
    std::printf("error page=%s\n", qPrintable(errorPage));
    std::fflush(stdout);
    return 0;
}

// Sets or removes an environment variable for the life of the object.
class EnvironmentOverride
{
public:
    EnvironmentOverride(const char *name, const std::optional<QByteArray> &value)
        : m_name(name), m_old(qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt)
    {
        set(value);
    }
    ~EnvironmentOverride() { set(m_old); }
    EnvironmentOverride(const EnvironmentOverride &) = delete;
    EnvironmentOverride &operator=(const EnvironmentOverride &) = delete;

private:
    void set(const std::optional<QByteArray> &value)
    {
        if (value)
            qputenv(m_name, *value);
        else
            qunsetenv(m_name);
    }
    const char *m_name;
    std::optional<QByteArray> m_old;
};

}  // namespace

class tst_Session : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void everyTextFitsItsControl_data();
    void everyTextFitsItsControl();
    void qtTextsFollowTheLocale_data();
    void qtTextsFollowTheLocale();
    void xwaylandUnderWayland_data();
    void xwaylandUnderWayland();
    void cleanupTestCase();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

void tst_Session::initTestCase()
{
    // As the program does at start-up.
    ApplyUiFont();
}

void tst_Session::cleanupTestCase()
{
    // The web window's page lived on the shared profile, which goes before QApplication.
    WebProfileRelease();
}

void tst_Session::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    IniPath = m_dir->filePath(QStringLiteral("GLIMMET.INI"));
    QFile file(IniPath);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(kSettings), kSettings.size());
}

void tst_Session::cleanup()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_dir.reset();
}

void tst_Session::everyTextFitsItsControl_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<int>("texts");  // labels, buttons and column headers with a text

    QTest::newRow("main window: six column headers, six buttons") << "frmMain" << 12;
    QTest::newRow("entry editor unfolded: nine labels, a check box, four buttons") << "frmEdit" << 14;
    QTest::newRow("preferences with a delay of 99: three labels, two buttons") << "frmCustom" << 5;
    // Its caption is the window manager's and its page is the site's.
    QTest::newRow("web window: no text of its own") << "frmWind" << 0;
}

void tst_Session::everyTextFitsItsControl()
{
    QFETCH(QString, window);
    QFETCH(int, texts);

    frmMain owner;
    owner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&owner, 30000));
    std::unique_ptr<QWidget> shown;
    if (window == "frmMain") {
        owner.Form_Load();
    } else if (window == "frmEdit") {
        auto *editor = new frmEdit(&owner, nullptr);
        shown.reset(editor);
        editor->DataGet(QStringLiteral("News"));
        editor->Command4_Click();
    } else if (window == "frmCustom") {
        auto *custom = new frmCustom(&owner);
        shown.reset(custom);
        QCOMPARE(custom->Label3->text(), QStringLiteral("99"));
    } else {
        shown = std::make_unique<frmWind>();
    }
    QWidget *form = shown ? shown.get() : &owner;
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form, 30000));

    int checked = 0;
    const QStringList faults = textsNotFitting(form, &checked);
    QCOMPARE(checked, texts);
    QVERIFY2(faults.isEmpty(), qPrintable(QStringLiteral("font %1 %2 pt: ")
                                              .arg(QFontInfo(form->font()).family())
                                              .arg(form->font().pointSizeF()) +
                                          faults.join(QStringLiteral("; "))));
    // What was measured is the program's font.
    QCOMPARE(form->font().families(), UiFont().families());
}

void tst_Session::qtTextsFollowTheLocale_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QStringList>("report");

    QTest::newRow("Japanese locale") << "ja_JP.UTF-8"
                                     << QStringList{"yes=はい(&Y)", "no=いいえ(&N)", "ok=OK",
                                                    "undo=元に戻す(&U)",
                                                    "error page=このサイトにアクセスできません"};
    QTest::newRow("C locale") << "C.UTF-8"
                              << QStringList{"yes=&Yes", "no=&No", "ok=OK", "undo=&Undo",
                                             QStringLiteral("error page=This site can\u2019t be reached")};
}

void tst_Session::qtTextsFollowTheLocale()
{
    QFETCH(QString, lang);
    QFETCH(QStringList, report);

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANGUAGE"})
        environment.remove(QLatin1String(name));
    environment.insert(QStringLiteral("LANG"), lang);
    environment.insert(QStringLiteral("GLIMMET_REPORT_TEXTS"), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForFinished(120000));
    const QString errors = QString::fromLocal8Bit(child.readAllStandardError());
    QCOMPARE(child.exitCode(), 0);
    // Without the locale installed Qt falls back to C.UTF-8 and says so.
    QVERIFY2(!errors.contains(QLatin1String("which is not UTF-8")),
             "the locale is not installed: run scripts/setup.sh");
    const QStringList lines =
        QString::fromUtf8(child.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines, report);
}

void tst_Session::xwaylandUnderWayland_data()
{
    // A null value is a variable not set.
    QTest::addColumn<QByteArray>("wayland");   // WAYLAND_DISPLAY
    QTest::addColumn<QByteArray>("display");   // DISPLAY
    QTest::addColumn<QByteArray>("chosen");    // QT_QPA_PLATFORM before
    QTest::addColumn<QByteArray>("platform");  // QT_QPA_PLATFORM after, "(not set)" for none

    const QByteArray none;
    const QByteArray empty("");
    QTest::newRow("Wayland with XWayland runs on X11")
        << QByteArray("wayland-0") << QByteArray(":0") << none << QByteArray("xcb");
    QTest::newRow("an empty platform is no choice")
        << QByteArray("wayland-0") << QByteArray(":0") << empty << QByteArray("xcb");
    QTest::newRow("the user's platform stays")
        << QByteArray("wayland-0") << QByteArray(":0") << QByteArray("wayland") << QByteArray("wayland");
    QTest::newRow("Wayland without XWayland is left to Qt")
        << QByteArray("wayland-0") << none << none << QByteArray("(not set)");
    QTest::newRow("X11 alone is left to Qt") << none << QByteArray(":0") << none << QByteArray("(not set)");
    QTest::newRow("an empty WAYLAND_DISPLAY is no Wayland")
        << empty << QByteArray(":0") << none << QByteArray("(not set)");
}

void tst_Session::xwaylandUnderWayland()
{
    QFETCH(QByteArray, wayland);
    QFETCH(QByteArray, display);
    QFETCH(QByteArray, chosen);
    QFETCH(QByteArray, platform);

    QByteArray after("(not set)");
    {
        const auto value = [](const QByteArray &v) { return v.isNull() ? std::nullopt : std::optional(v); };
        EnvironmentOverride waylandDisplay("WAYLAND_DISPLAY", value(wayland));
        EnvironmentOverride x11Display("DISPLAY", value(display));
        EnvironmentOverride qpa("QT_QPA_PLATFORM", value(chosen));
        PreferXWayland();
        if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
            after = qgetenv("QT_QPA_PLATFORM");
    }
    QCOMPARE(after, platform);
}

int main(int argc, char *argv[])
{
    PrepareWebEngine();
    if (qEnvironmentVariableIsSet("GLIMMET_REPORT_TEXTS"))
        return reportTexts(argc, argv);
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    tst_Session test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_session.moc"
