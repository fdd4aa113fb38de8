// glimmet-test: core
// The glimmet-ini tool, run as a real process: what it prints, its exit codes,
// and the file bytes it leaves.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <fcntl.h>
#include <iconv.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Stands for a file that does not exist. As "before" it keeps run() from creating one, as "after"
// it is what run() puts in place of the bytes when the file cannot be opened, so a missing file
// and an empty one stay apart.
const QByteArray kNoFile = QByteArrayLiteral("<no file>");

// The length comes from the array, so a NUL inside the literal does not cut it short; N counts the
// closing NUL, which is left out. B("") is therefore empty, with size 0.
template <size_t N> QByteArray B(const char (&s)[N])
{
    return QByteArray(s, qsizetype(N - 1));
}

QString U(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

// Makes the Shift-JIS bytes with iconv, so the expected file contents do not come from the program
// being tested.
QByteArray sjis(const char *utf8)
{
    const QByteArray in = QByteArray(utf8);
    iconv_t cd = iconv_open("CP932", "UTF-8");
    // A CP932 character takes at most two bytes and at least one byte of UTF-8, so twice the input
    // is room enough.
    QByteArray out(in.size() * 2 + 8, '\0');
    char *inPtr = const_cast<char *>(in.constData());
    size_t inLeft = size_t(in.size());
    char *outPtr = out.data();
    size_t outLeft = size_t(out.size());
    iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    // iconv has counted outLeft down to the bytes it did not use; cutting those off leaves the
    // converted text alone.
    out.truncate(out.size() - qsizetype(outLeft));
    return out;
}

}  // namespace

// Each row of run() starts the built program once in a folder of its own and looks at it only from
// outside: output, exit code, error text and what lies in the folder afterwards.
class tst_glimmet_ini : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void run_data();
    void run();
    void lockHeldByAnotherProcess();
};

void tst_glimmet_ini::run_data()
{
    QTest::addColumn<QByteArray>("before");
    // "@" stands for the file, "@missing" for one in a missing folder, "@empty" for ""
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("output");
    // 0 when the command was carried out, also when a key was not found; 1 when a write was
    // refused or failed; 2 when the arguments make no command, in which case the usage text is
    // expected.
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<QByteArray>("reason");  // printed after the path when a write fails

    // The file mixes line ends, CR LF in most places and LF in "[News]", and has a quoted value
    // with blanks around it, so a write that tidied up more than its own line would show in the
    // bytes.
    const QByteArray file =
        B("; keep\r\n[MainWindow]\r\nSPLIT = \"!\" \r\n\r\n[News]\nURL=http://a/?x=1\n[Weather]\r\n");

    QTest::newRow("sections in file order") << file << QStringList{"@", "sections"}
                                            << B("MainWindow\nNews\nWeather\n") << 0 << file << QByteArray();
    QTest::newRow("sections of a missing file")
        << kNoFile << QStringList{"@", "sections"} << B("") << 0 << kNoFile << QByteArray();
    QTest::newRow("get prints the value exactly") << file << QStringList{"@", "get", "news", "url"}
                                                  << B("http://a/?x=1\n") << 0 << file << QByteArray();
    // The blanks outside the quotes go first, then the one pair of quotes; the blanks that stood
    // inside them are part of the value, which leaves " x ".
    QTest::newRow("get removes quotes, keeps blanks inside")
        << B("[s]\r\nk= \" x \" \r\n") << QStringList{"@", "get", "s", "k"} << B(" x \n") << 0
        << B("[s]\r\nk= \" x \" \r\n") << QByteArray();
    QTest::newRow("get of a missing key prints the default")
        << file << QStringList{"@", "get", "News", "WIDTH", "0"} << B("0\n") << 0 << file << QByteArray();
    QTest::newRow("get without default prints an empty line")
        << file << QStringList{"@", "get", "News", "WIDTH"} << B("\n") << 0 << file << QByteArray();
    // The key is asked for as "split", but the line keeps its own spelling and the blanks around
    // the equals sign. All that followed them, quotes and trailing blank included, gives way to
    // "#".
    QTest::newRow("put changes only its line")
        << file << QStringList{"@", "put", "MainWindow", "split", "#"} << B("") << 0
        << B("; keep\r\n[MainWindow]\r\nSPLIT = #\r\n\r\n[News]\nURL=http://a/?x=1\n[Weather]\r\n")
        << QByteArray();
    // The new line ends in LF as the URL line above it does, although the file's first line ends
    // in CR LF.
    QTest::newRow("put adds a key ending like the line above")
        << file << QStringList{"@", "put", "News", "WIDTH", "320"} << B("") << 0
        << B("; keep\r\n[MainWindow]\r\nSPLIT = \"!\" "
             "\r\n\r\n[News]\nURL=http://a/?x=1\nWIDTH=320\n[Weather]\r\n")
        << QByteArray();
    QTest::newRow("put creates a file") << kNoFile << QStringList{"@", "put", "s", "k", "v"} << B("") << 0
                                        << B("[s]\r\nk=v\r\n") << QByteArray();
    QTest::newRow("put of an empty value removes the key")
        << file << QStringList{"@", "put", "News", "URL", ""} << B("") << 0
        << B("; keep\r\n[MainWindow]\r\nSPLIT = \"!\" \r\n\r\n[News]\n[Weather]\r\n") << QByteArray();
    QTest::newRow("delete removes a key")
        << file << QStringList{"@", "delete", "MAINWINDOW", "SPLIT"} << B("") << 0
        << B("; keep\r\n[MainWindow]\r\n\r\n[News]\nURL=http://a/?x=1\n[Weather]\r\n") << QByteArray();
    // The section runs from its header to the next one. The empty line ahead of "[News]" belongs
    // to "[MainWindow]" and stays.
    QTest::newRow("delete removes a section")
        << file << QStringList{"@", "delete", "News"} << B("") << 0
        << B("; keep\r\n[MainWindow]\r\nSPLIT = \"!\" \r\n\r\n[Weather]\r\n") << QByteArray();
    QTest::newRow("delete on a missing file creates none")
        << kNoFile << QStringList{"@", "delete", "News"} << B("") << 0 << kNoFile << QByteArray();
    QTest::newRow("UTF-8 arguments in a UTF-8 locale")
        << kNoFile << QStringList{"@", "put", U("天気"), "URL", U("ü")} << B("") << 0
        << U("[天気]\r\nURL=ü\r\n").toUtf8() << QByteArray();

    // Keys above the first header are the section named "" (php.ini and the like).
    const QByteArray top = B("post_max_size = 50M\nmemory_limit=750M\n[PHP]\nengine=On\n");
    QTest::newRow("get of a key above the first header")
        << top << QStringList{"@", "get", "", "post_max_size", "d"} << B("50M\n") << 0 << top << QByteArray();
    QTest::newRow("put of a key above the first header")
        << top << QStringList{"@", "put", "", "memory_limit", "1G"} << B("") << 0
        << B("post_max_size = 50M\nmemory_limit=1G\n[PHP]\nengine=On\n") << QByteArray();
    QTest::newRow("delete of a key above the first header")
        << top << QStringList{"@", "delete", "", "POST_MAX_SIZE"} << B("") << 0
        << B("memory_limit=750M\n[PHP]\nengine=On\n") << QByteArray();
    // This file has neither a "[]" header nor lines above "[PHP]", so there is no section of that
    // name to write to, and a new one is not made.
    QTest::newRow("put of the section named empty where there is none is refused")
        << B("[PHP]\nengine=On\n") << QStringList{"@", "put", "", "k", "v"} << B("") << 1
        << B("[PHP]\nengine=On\n") << B("name cannot be stored");

    // The path lies in a folder that was never created. The file itself must stay absent, and
    // run() also checks that no folder was made for it.
    QTest::newRow("failed write exits 1") << kNoFile << QStringList{"@missing", "put", "s", "k", "v"} << B("")
                                          << 1 << kNoFile << B("folder does not exist");
    QTest::newRow("write to an empty file name creates nothing")
        << kNoFile << QStringList{"@empty", "put", "a", "b", "c"} << B("") << 1 << kNoFile
        << B("not a regular file");
    QTest::newRow("removal from an empty file name fails")
        << kNoFile << QStringList{"@empty", "delete", "a"} << B("") << 1 << kNoFile
        << B("not a regular file");
    QTest::newRow("value with a line break is refused")
        << file << QStringList{"@", "put", "News", "URL", "a\n[x]"} << B("") << 1 << file
        << B("line break or NUL in value");
    QTest::newRow("key with a line break is refused") << file << QStringList{"@", "delete", "News", "U\rRL"}
                                                      << B("") << 1 << file << B("line break or NUL in name");
    // "[x=1" has no closing bracket and so is an ordinary key line with the key "[x". With the
    // value "a]" the line would be "[x=a]", which reads as a header, so the next row expects that
    // write to be refused.
    const QByteArray bracketKey = B("[s]\r\n[x=1\r\n");
    QTest::newRow("key starting with a bracket") << B("[s]\r\n") << QStringList{"@", "put", "s", "[x", "1"}
                                                 << B("") << 0 << bracketKey << QByteArray();
    QTest::newRow("value that would turn the key line into a header is refused")
        << bracketKey << QStringList{"@", "put", "s", "[x", "a]"} << B("") << 1 << bracketKey
        << B("value cannot be stored under this key");

    // From here to the unknown code page the arguments themselves are wrong: exit code 2, nothing
    // on standard output, and the file as it was.
    QTest::newRow("no arguments") << kNoFile << QStringList{} << B("") << 2 << kNoFile << QByteArray();
    QTest::newRow("file without command") << file << QStringList{"@"} << B("") << 2 << file << QByteArray();
    QTest::newRow("unknown command") << file << QStringList{"@", "list"} << B("") << 2 << file
                                     << QByteArray();
    QTest::newRow("get without key") << file << QStringList{"@", "get", "News"} << B("") << 2 << file
                                     << QByteArray();
    QTest::newRow("put without value")
        << file << QStringList{"@", "put", "News", "URL"} << B("") << 2 << file << QByteArray();
    QTest::newRow("delete with too much")
        << file << QStringList{"@", "delete", "a", "b", "c"} << B("") << 2 << file << QByteArray();
    QTest::newRow("sections with too much")
        << file << QStringList{"@", "sections", "x"} << B("") << 2 << file << QByteArray();
    QTest::newRow("code page without name")
        << file << QStringList{"--codepage"} << B("") << 2 << file << QByteArray();
    QTest::newRow("unknown code page") << file << QStringList{"--codepage", "NO-SUCH-CP", "@", "sections"}
                                       << B("") << 2 << file << QByteArray();

    // The second byte of "ゾ" in Shift-JIS is 0x5D, the code of "]", and that of "表" is 0x5C, the
    // code of a backslash. A program that took single bytes for characters would misread this
    // header or value.
    const QByteArray jis = sjis("[天気ゾ]\r\nURL=表示\r\n");
    QTest::newRow("Shift-JIS sections printed in UTF-8")
        << jis << QStringList{"--codepage", "CP932", "@", "sections"} << U("天気ゾ\n").toUtf8() << 0 << jis
        << QByteArray();
    QTest::newRow("Shift-JIS value printed in UTF-8")
        << jis << QStringList{"--codepage", "CP932", "@", "get", U("天気ゾ"), "url"} << U("表示\n").toUtf8()
        << 0 << jis << QByteArray();
    QTest::newRow("key outside Shift-JIS is refused")
        << jis << QStringList{"--codepage", "CP932", "@", "put", U("天気ゾ"), U("URL😀"), "x"} << B("") << 1
        << jis << B("name cannot be stored");
    QTest::newRow("Shift-JIS value written")
        << jis << QStringList{"--codepage", "CP932", "@", "put", U("天気ゾ"), "POST", U("能=1")} << B("") << 0
        << sjis("[天気ゾ]\r\nURL=表示\r\nPOST=能=1\r\n") << QByteArray();
}

void tst_glimmet_ini::run()
{
    QFETCH(QByteArray, before);
    QFETCH(QStringList, args);
    QFETCH(QByteArray, output);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, after);
    QFETCH(QByteArray, reason);

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("GLIMMET.INI"));
    // The QFile closes at the end of this block, so the bytes are on disk before the process
    // starts.
    if (before != kNoFile) {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(before);
    }
    // Only an argument that is exactly one of the marks is replaced. QFETCH made args a copy, so
    // the row's own data stays as it was.
    for (QString &a : args) {
        if (a == QLatin1String("@"))
            a = file;
        else if (a == QLatin1String("@missing"))
            a = dir.filePath(QStringLiteral("missing/GLIMMET.INI"));
        else if (a == QLatin1String("@empty"))
            a = QString();
    }

    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // LC_ALL goes before the other locale settings, so arguments and output are UTF-8 whatever
    // locale the tests are started in.
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    tool.setProcessEnvironment(env);
    // Whatever a command leaves in the current folder shows beside the file.
    tool.setWorkingDirectory(dir.path());
    tool.start(QStringLiteral(GLIMMET_BINARY_DIR "/glimmet-ini"), args);
    QVERIFY(tool.waitForFinished(30000));
    // The exit code means something only after a normal exit, so a crash has to be caught before
    // the codes are compared.
    QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
    const QByteArray err = tool.readAllStandardError();
    QCOMPARE(tool.exitCode(), exitCode);
    QCOMPARE(tool.readAllStandardOutput(), output);
    if (exitCode == 0)
        QCOMPARE(err, QByteArray());
    if (exitCode == 1) {
        // The message starts with the path as it was given: the third argument after "--codepage
        // NAME", otherwise the first. With "@empty" the path is empty, and the text looked for is
        // ": not a regular file".
        const QByteArray path =
            QFile::encodeName(args.first() == QLatin1String("--codepage") ? args[2] : args[0]);
        QVERIFY2(err.contains(path + ": " + reason), err.constData());
    }
    if (exitCode == 2)
        QVERIFY2(err.contains("usage: glimmet-ini"), err.constData());

    QFile f(file);
    QCOMPARE(f.open(QIODevice::ReadOnly) ? f.readAll() : kNoFile, after);
    // Hidden names are listed too, so a temporary file left behind would be seen. The lock file
    // may stay after a write and is taken out before the comparison.
    QStringList entries = QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    entries.removeAll(QStringLiteral(".GLIMMET.INI.lock"));
    QCOMPARE(entries, after == kNoFile ? QStringList{} : QStringList{"GLIMMET.INI"});
}

// A writer that cannot have the lock within 10 s fails instead of hanging, and
// says why; reading needs no lock.
void tst_glimmet_ini::lockHeldByAnotherProcess()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("GLIMMET.INI"));
    const QByteArray before = B("[s]\r\nk=1\r\n");
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(before);
    }
    const QByteArray lockPath = QFile::encodeName(dir.filePath(QStringLiteral(".GLIMMET.INI.lock")));
    // The lock file is the settings file's name with a dot in front and ".lock" behind, in the
    // same folder. O_CLOEXEC keeps the descriptor out of the started processes: a flock lock
    // belongs to the open file, and a child that inherited it would keep the lock alive after the
    // close below.
    const int lock = ::open(lockPath.constData(), O_RDONLY | O_CREAT | O_CLOEXEC, 0666);
    QVERIFY(lock >= 0);
    QVERIFY(::flock(lock, LOCK_EX) == 0);

    // Runs the program on the file and returns the finished process, from which the caller reads
    // code and output. One still running at the deadline is killed and then waited for, so it ends
    // with a status other than NormalExit.
    auto run = [&](const QStringList &args, int deadlineMs) {
        auto tool = std::make_unique<QProcess>();
        tool->start(QStringLiteral(GLIMMET_BINARY_DIR "/glimmet-ini"), QStringList{file} + args);
        if (!tool->waitForFinished(deadlineMs))
            tool->kill();
        tool->waitForFinished();
        return tool;
    };
    const auto get = run({"get", "s", "k"}, 30000);
    QCOMPARE(get->exitCode(), 0);
    QCOMPARE(get->readAllStandardOutput(), B("1\n"));

    // The 60 s leave ample room above the 10 s the program waits for the lock, so being killed
    // here means that it hung and not that it was slow.
    const auto put = run({"put", "s", "k", "2"}, 60000);
    ::close(lock);
    QCOMPARE(put->exitStatus(), QProcess::NormalExit);
    QCOMPARE(put->exitCode(), 1);
    const QByteArray err = put->readAllStandardError();
    // The failure names the file the user gave, not the lock file.
    QVERIFY2(err.contains(QFile::encodeName(file) + ": lock time-out"), err.constData());
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), before);
}

QTEST_GUILESS_MAIN(tst_glimmet_ini)
#include "tst_glimmet_ini.moc"
