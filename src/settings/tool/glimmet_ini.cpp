// glimmet-ini: reads and writes Glimmet's settings file from the command line,
// through the same profile calls as the program itself.

#include "settings/core/codepage.h"
#include "settings/core/ini.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <optional>

namespace {

const char kUsage[] = "usage: glimmet-ini [--codepage NAME] FILE sections\n"
                      "       glimmet-ini [--codepage NAME] FILE get SECTION KEY [DEFAULT]\n"
                      "       glimmet-ini [--codepage NAME] FILE put SECTION KEY VALUE\n"
                      "       glimmet-ini [--codepage NAME] FILE delete SECTION [KEY]\n"
                      "An empty VALUE removes the key; delete without KEY removes the whole section.\n"
                      "Files without a byte-order mark are read in the code page (default: the locale's).\n";

// Returns the exit status so that main can report and leave in one statement. A null problem
// prints the usage text alone.
int usage(const char *problem)
{
    if (problem)
        std::fprintf(stderr, "glimmet-ini: %s\n", problem);
    std::fputs(kUsage, stderr);
    return 2;
}

void printLine(const QString &text)
{
    const QByteArray bytes = text.toLocal8Bit();
    // Written by length, so a NUL inside the text does not cut the line short.
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fputc('\n', stdout);
}

// The switch has no default, so a compiler can warn when a WriteError is added without a text. The
// IoError text belongs to strerror and a later call may overwrite it, so use the result at once,
// as written() does.
const char *reasonOf(const WriteFailure &failure)
{
    switch (failure.reason) {
    case WriteError::None:
        break;
    case WriteError::LineBreakInName:
        return "line break or NUL in name";
    case WriteError::LineBreakInValue:
        return "line break or NUL in value";
    case WriteError::NameNotStorable:
        return "name cannot be stored";
    case WriteError::ValueNotStorable:
        return "value cannot be stored under this key (the line would read as another)";
    case WriteError::ReadOnlyFileSystem:
        return "read-only file system";
    case WriteError::DiskFull:
        return "disk full";
    case WriteError::PermissionDenied:
        return "permission denied";
    case WriteError::FolderMissing:
        return "folder does not exist";
    case WriteError::NotAFile:
        return "not a regular file";
    case WriteError::LockTimeout:
        return "lock time-out (another process held the lock for 10 s)";
    case WriteError::IoError:
        return std::strerror(failure.error);
    }
    return "unknown reason";
}

// Turns a write result into the exit status: 0 when stored, 1 when the write failed. Scripts can
// tell this from 2, which usage() returns for a wrong call.
int written(const QString &file, const WriteResult &result)
{
    if (result.ok())
        return 0;
    std::fprintf(stderr, "glimmet-ini: cannot write %s: %s\n", file.toLocal8Bit().constData(),
                 reasonOf(result.failure));
    return 1;
}

}  // namespace

int main(int argc, char **argv)
{
    // A C program starts in the "C" locale; this takes the user's from the environment, which also
    // sets the language of strerror's messages.
    std::setlocale(LC_ALL, "");
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args.append(QString::fromLocal8Bit(argv[i]));

    // Help counts only as the first argument. It was asked for, so it goes to stdout with status
    // 0, while usage() writes to stderr.
    if (!args.isEmpty() && (args.first() == QLatin1String("--help") || args.first() == QLatin1String("-h"))) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    // Handled before any command so that the code page is set when the file is read. Removing both
    // words leaves FILE in front; after FILE, "--codepage" is just another argument.
    if (args.size() >= 1 && args.first() == QLatin1String("--codepage")) {
        if (args.size() < 2)
            return usage("--codepage needs a name");
        if (!CodePageSet(args.at(1).toLocal8Bit()))
            return usage("unknown code page");
        args.remove(0, 2);
    }
    // Also guards the two takeFirst() calls below, which need a non-empty list.
    if (args.size() < 2)
        return usage(nullptr);

    const QString file = args.takeFirst();
    const QString command = args.takeFirst();

    if (command == QLatin1String("sections")) {
        if (!args.isEmpty())
            return usage("sections takes no further argument");
        for (const QString &name : IniSections(file))
            printLine(name);
        return 0;
    }
    if (command == QLatin1String("get")) {
        if (args.size() < 2 || args.size() > 3)
            return usage("get needs SECTION KEY [DEFAULT]");
        // value(2) gives an empty string when DEFAULT is left out. The status is 0 whether or not
        // the key was found.
        printLine(IniGet(args.at(0), args.at(1), args.value(2), file));
        return 0;
    }
    if (command == QLatin1String("put")) {
        // An empty VALUE still has to be given as an argument of its own, and one with spaces has
        // to be quoted in the shell.
        if (args.size() != 3)
            return usage("put needs SECTION KEY VALUE");
        return written(file, IniWrite(args.at(0), args.at(1), args.at(2), file));
    }
    if (command == QLatin1String("delete")) {
        if (args.isEmpty() || args.size() > 2)
            return usage("delete needs SECTION [KEY]");
        // An absent key and an empty one differ: "delete S" passes nullopt for the whole section,
        // while "delete S K" passes K with an empty value, which removes that key alone.
        const std::optional<QString> key =
            args.size() == 2 ? std::optional<QString>(args.at(1)) : std::nullopt;
        return written(file, IniWrite(args.at(0), key, QString(), file));
    }
    return usage("unknown command");
}
