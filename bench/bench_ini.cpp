// Cost of reading the settings file as it grows: one IniGet on files of 10,
// 1,000 and 10,000 entries against the least work such a read must do (its
// floor, below), the first read that parses the file, one IniPut, and the
// reads of the list load for 1,000 entries (IniSections, then WIDTH, HEIGHT,
// URL, REFTIME and VIEW of every entry), and a read of a key as sections grow.
// Prints a small table, after a legend of what each figure means.

#include "settings/core/codepage.h"
#include "settings/core/ini.h"
#include "settings/core/profile.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

const char *const kKeys[] = {"URL",   "WIDTH", "HEIGHT", "REFTIME", "VIEW",   "POST",  "ANAURL",
                             "ANASS", "ANAES", "FLAGS",  "MAXPX",   "MAXPY",  "MINPX", "MINPY",
                             "NPB",   "NPL",   "NPR",    "NPT",     "SHOWCMD"};

QString makeFile(const QString &dir, int entries)
{
    const QString path = dir + QStringLiteral("/GLIMMET%1.INI").arg(entries);
    QByteArray text = "[MainWindow]\r\nSPLIT=!\r\nDELAY=0\r\n";
    for (int i = 0; i < entries; ++i) {
        text += "[Entry " + QByteArray::number(i) + "]\r\n";
        for (const char *key : kKeys)
            text += QByteArray(key) + "=" + QByteArray::number(i * 31 % 977) + "\r\n";
    }
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(text);
    return path;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The floor of one IniGet: the work that any read of a key must do, done
// the quickest way, with nothing else. The file's keys already in one hash
// table in memory (folded section and key -> value), one read() of an empty
// inotify queue that watches the file (the change check: the queue tells that
// the file is as it was read), the section and key names trimmed and folded as
// the file compares them, one lookup, and the value made the program's text.
class Floor
{
public:
    explicit Floor(const QString &file)
    {
        // The benchmark's own files: a header or key=value on every line.
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly))
            return;
        QByteArray section;
        for (const QByteArray &line : f.readAll().split('\n')) {
            const QByteArray l = line.trimmed();
            if (l.startsWith('[')) {
                section = l.mid(1, l.size() - 2).toLower();
                continue;
            }
            const qsizetype eq = l.indexOf('=');
            if (eq > 0) {
                const QByteArray name = section + '\n' + l.left(eq).toLower();
                if (!m_index.contains(name))
                    m_index.insert(name, l.mid(eq + 1));
            }
        }
        m_queue = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ::inotify_add_watch(m_queue, QFile::encodeName(file).constData(),
                            IN_MODIFY | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF);
    }
    ~Floor() { ::close(m_queue); }
    Floor(const Floor &) = delete;
    Floor &operator=(const Floor &) = delete;

    QString get(const QString &section, const QString &key, const QString &def) const
    {
        char buf[4096];
        if (::read(m_queue, buf, sizeof buf) > 0)
            return def;  // the file changed: not measured here
        char name[320];
        qsizetype n = fold(section, name, 256);
        name[n++] = '\n';
        n += fold(key, name + n, 64);
        const auto value = m_index.constFind(QByteArray::fromRawData(name, n));
        return value == m_index.constEnd() ? def : QString::fromLatin1(*value);
    }

private:
    static qsizetype fold(const QString &name, char *out, qsizetype room)
    {
        const QChar *p = name.constData();
        qsizetype from = 0, to = name.size();
        while (from < to && (p[from] == u' ' || p[from] == u'\t'))
            ++from;
        while (to > from && (p[to - 1] == u' ' || p[to - 1] == u'\t'))
            --to;
        to = std::min(to, from + room);
        for (qsizetype i = from; i < to; ++i) {
            const char16_t c = p[i].unicode();
            out[i - from] = char(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
        }
        return to - from;
    }

    QHash<QByteArray, QByteArray> m_index;
    int m_queue = -1;
};

// Median cost in microseconds of one IniGet of a random entry and key, and of
// its floor on the same calls. Batches of the two alternate, so that a change
// in the machine's load touches both alike.
std::pair<double, double> getCost(const QString &file, int entries)
{
    const Floor floor(file);
    QRandomGenerator random(7);
    std::vector<double> perCall, perFloor;
    for (int batch = 0; batch < 41; ++batch) {
        std::vector<QString> sections;
        std::vector<QString> keys;
        for (int i = 0; i < 200; ++i) {
            sections.push_back(QStringLiteral("Entry %1").arg(random.bounded(entries)));
            keys.push_back(QString::fromLatin1(kKeys[random.bounded(int(std::size(kKeys)))]).toLower());
        }
        const QString def = QStringLiteral("0");
        QElapsedTimer t;
        t.start();
        qint64 read = 0, least = 0;
        for (size_t i = 0; i < sections.size(); ++i)
            read += IniGet(sections[i], keys[i], def, file).size();
        perCall.push_back(double(t.nsecsElapsed()) / 1000.0 / double(sections.size()));
        t.restart();
        for (size_t i = 0; i < sections.size(); ++i)
            least += floor.get(sections[i], keys[i], def).size();
        perFloor.push_back(double(t.nsecsElapsed()) / 1000.0 / double(sections.size()));
        if (read != least)
            std::puts("(IniGet and its floor read different values: the figures compare nothing)");
    }
    return {median(perCall), median(perFloor)};
}

double firstReadMs(const QString &file)
{
    std::vector<double> runs;
    for (int i = 0; i < 5; ++i) {
        ProfileCacheClear();
        QElapsedTimer t;
        t.start();
        IniGet(QStringLiteral("MainWindow"), QStringLiteral("SPLIT"), QStringLiteral("!"), file);
        runs.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    return median(runs);
}

double putMs(const QString &file)
{
    std::vector<double> runs;
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer t;
        t.start();
        IniWrite(QStringLiteral("Entry 0"), QStringLiteral("WIDTH"), QString::number(1000 + i), file);
        runs.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    return median(runs);
}

double listLoadMs(const QString &file)
{
    std::vector<double> runs;
    for (int i = 0; i < 9; ++i) {
        QElapsedTimer t;
        t.start();
        qsizetype sink = 0;
        for (const QString &name : IniSections(file)) {
            sink += IniGet(name, QStringLiteral("WIDTH"), QStringLiteral("0"), file).size();
            sink += IniGet(name, QStringLiteral("HEIGHT"), QStringLiteral("0"), file).size();
            sink += IniGet(name, QStringLiteral("URL"), QString(), file).size();
            sink += IniGet(name, QStringLiteral("REFTIME"), QStringLiteral("0"), file).size();
            sink += IniGet(name, QStringLiteral("VIEW"), QStringLiteral("0"), file).size();
        }
        runs.push_back(double(t.nsecsElapsed()) / 1e6);
        if (sink < 0)
            std::puts("");
    }
    return median(runs);
}

// Median cost in microseconds of one IniGet of a random key of a random entry
// among 1,000 entries of keysPerEntry keys each: how a key is found in its
// section, as sections grow.
double keyLookupUs(const QString &dir, int keysPerEntry)
{
    const QString file = dir + QStringLiteral("/KEYS%1.INI").arg(keysPerEntry);
    QByteArray text;
    for (int i = 0; i < 1000; ++i) {
        text += "[Entry " + QByteArray::number(i) + "]\r\n";
        for (int k = 0; k < keysPerEntry; ++k)
            text += "KEY" + QByteArray::number(k) + "=" + QByteArray::number(i + k) + "\r\n";
    }
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size())
        return 0;
    f.close();
    QThread::msleep(300);  // settled, as above
    QRandomGenerator random(11);
    std::vector<QString> sections, keys;
    for (int i = 0; i < 1000; ++i) {
        sections.push_back(QStringLiteral("Entry %1").arg(random.bounded(1000)));
        keys.push_back(QStringLiteral("key%1").arg(random.bounded(keysPerEntry)));
    }
    const QString def = QStringLiteral("0");
    std::vector<double> runs;
    for (int run = 0; run < 41; ++run) {
        QElapsedTimer t;
        t.start();
        qint64 sink = 0;
        for (size_t i = 0; i < sections.size(); ++i)
            sink += IniGet(sections[i], keys[i], def, file).size();
        runs.push_back(double(t.nsecsElapsed()) / 1000.0 / double(sections.size()));
        if (sink < 0)
            std::puts("");
    }
    return median(runs);
}

}  // namespace

int main()
{
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    const int sizes[] = {10, 1000, 10000};
    std::vector<QString> files;
    for (int n : sizes)
        files.push_back(makeFile(dir.path(), n));
    // A file changed a moment ago is re-read on every call until its time stamps
    // are safely in the past; measure the settled state.
    QThread::msleep(300);

    std::puts("IniGet us     median time of one IniGet of a random entry and key, the file unchanged\n"
              "floor us      the same reads done by the least work any read must do: one read() of\n"
              "              an empty inotify queue watching the file (the change check), the fold\n"
              "              of the section and key names, one lookup in a hash table of every\n"
              "              (section, key) already in memory, and the value made the program's text\n"
              "x floor       IniGet us / floor us: 1.00 is no cost beyond that work\n"
              "first read ms the first IniGet after the cache is cleared: the file read and parsed\n"
              "IniPut ms     one IniWrite of a key in place: lock, re-read, replace, sync\n"
              "N keys        IniGet us of a random key of 1000 entries of N keys each: a section\n"
              "              of up to 24 lines is looked through line by line, a longer one through\n"
              "              a table of its keys\n");
    for (const char *cp : {"UTF-8", "CP932"}) {
        if (!CodePageSet(cp))
            continue;
        std::printf("code page %s\n", cp);
        std::printf("%10s %10s %10s %10s %8s %8s %14s %12s\n", "entries", "file KB", "IniGet us", "floor us",
                    "x floor", "target", "first read ms", "IniPut ms");
        for (size_t i = 0; i < files.size(); ++i) {
            const auto [get, floor] = getCost(files[i], sizes[i]);
            const double first = firstReadMs(files[i]);
            const double put = putMs(files[i]);
            QThread::msleep(300);  // let the written file settle again
            std::printf("%10d %10lld %10.2f %10.2f %8.2f %8s %14.2f %12.2f\n", sizes[i],
                        QFile(files[i]).size() / 1024LL, get, floor, get / floor, "<= 1.3", first, put);
        }
        std::printf("list load of 1000 entries (IniSections + 5 IniGet each): %.2f ms\n",
                    listLoadMs(files[1]));
        std::printf("IniGet us of a random key, 1000 entries of");
        for (int keys : {4, 12, 24, 48})
            std::printf("  %d keys: %.2f", keys, keyLookupUs(dir.path(), keys));
        std::printf("\n\n");
    }
    return 0;
}
