#include "shell/session.h"

#include "shell/core/startup.h"

#include <QApplication>
#include <QByteArray>
#include <QLibraryInfo>
#include <QList>
#include <QString>
#include <QTranslator>

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace {

QtMessageHandler g_previousHandler = nullptr;

// What Qt says while the platform starts (inside QApplication's constructor):
// held back until it has started, and dropped when it cannot, as the one line
// of exitWithoutSession says all there is to say then.
struct HeldMessage
{
    QtMsgType type;
    QByteArray category, file, function;
    int line;
    QString text;
};
bool g_holding = false;
QList<HeldMessage> g_held;

[[noreturn]] void exitWithoutSession()
{
    const QByteArray line = NoDisplayText(TerminalInJapanese()).toLocal8Bit();
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
    // Also called from inside QApplication's constructor: nothing half-built is torn down.
    std::_Exit(1);
}

void interceptPlatformFailure(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // Qt aborts, with a core file, when no platform plugin starts: a display that
    // is set but gone, or Wayland without the plugin and without XWayland.
    if (type == QtFatalMsg && message.contains(QLatin1String("platform plugin")))
        exitWithoutSession();
    // Without XDG_RUNTIME_DIR Qt says so at each use of the runtime folder; the
    // program does without, and a user can do nothing about it.
    if (message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set")))
        return;
    if (g_holding && type != QtFatalMsg) {
        g_held.append({type, context.category, context.file, context.function, context.line, message});
        return;
    }
    g_previousHandler(type, context, message);
}

bool hasArgument(int argc, char **argv, const char *name)
{
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        if (arg[0] == '-' && arg[1] == '-')
            ++arg;
        if (qstrcmp(arg, name) == 0)
            return true;
    }
    return false;
}

}  // namespace

void PrepareSession(int argc, char **argv)
{
    RequireGraphicalSession(argc, argv);
    PreferXWayland();
}

void RequireGraphicalSession(int argc, char **argv)
{
    if (!g_previousHandler)
        g_previousHandler = qInstallMessageHandler(interceptPlatformFailure);
    g_holding = true;

    // "-platform offscreen", "-display :1": the user has said where to go.
    if (hasArgument(argc, argv, "-platform") || hasArgument(argc, argv, "-display"))
        return;
    const QByteArray platforms = qgetenv("QT_QPA_PLATFORM");
    for (const QByteArray &platform : platforms.split(';')) {
        if (!platform.isEmpty() && !platform.startsWith("xcb") && !platform.startsWith("wayland"))
            return;
    }
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        exitWithoutSession();
}

void PreferXWayland()
{
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return;
    if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") && !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
}

void PlatformStarted()
{
    if (!g_holding)
        return;
    g_holding = false;
    const QList<HeldMessage> held = std::exchange(g_held, {});
    for (const HeldMessage &m : held) {
        const QMessageLogContext context(m.file.isEmpty() ? nullptr : m.file.constData(), m.line,
                                         m.function.isEmpty() ? nullptr : m.function.constData(),
                                         m.category.isEmpty() ? nullptr : m.category.constData());
        g_previousHandler(m.type, context, m.text);
    }
}

void ApplySessionLook()
{
    PlatformStarted();
    ApplyUiFont();
    LoadQtTranslations();
}

QFont UiFont()
{
    QFont font = QApplication::font();
    // Proportional kana, like the Japanese UI fonts the layout was drawn with: a
    // font with full-width kana cuts "エンド" and "POSTデータ" short. The first is
    // fonts-horai-umefont's; the others are fall-backs that fit a little worse.
    font.setFamilies(
        {QStringLiteral("Ume UI Gothic"), QStringLiteral("IPAPGothic"), QStringLiteral("Noto Sans CJK JP")});
    font.setPointSize(9);
    return font;
}

void ApplyUiFont()
{
    QApplication::setFont(UiFont());
}

void LoadQtTranslations(const QLocale &locale)
{
    const QString directory = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // "qt" is the catalogue that pulls in qtbase and the other modules' catalogues.
    for (const char *catalogue : {"qt", "qtwebengine"}) {
        auto *translator = new QTranslator(QCoreApplication::instance());
        if (translator->load(locale, QLatin1String(catalogue), QStringLiteral("_"), directory))
            QCoreApplication::installTranslator(translator);
        else
            delete translator;
    }
}
