// Cost of reading the settings file as it grows: one IniGet on files of 10,
// 1,000 and 10,000 entries, the first read that parses the file, one IniPut, and
// the reads of the list load for 1,000 entries (IniSections, then WIDTH, HEIGHT,
// URL, REFTIME and VIEW of every entry). Prints a small table.

#include "settings/core/codepage.h"
#include "settings/core/ini.h"
#include "settings/core/profile.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <sys/stat.h>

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

// Median cost in microseconds of one IniGet of a random entry and key, and of
// its floor: one stat() of the file and one hash lookup of the section name
// among entries names. Batches of the two alternate, so that a change in the
// machine's load touches both alike.
std::pair<double, double> getCost(const QString &file, int entries)
{
    QHash<QByteArray, int> names;
    for (int i = 0; i < entries; ++i)
        names.insert(QByteArray("entry ") + QByteArray::number(i), i);
    const QByteArray path = QFile::encodeName(file);
    QRandomGenerator random(7);
    std::vector<double> perCall, perFloor;
    for (int batch = 0; batch < 41; ++batch) {
        std::vector<QString> sections;
        std::vector<QByteArray> sectionBytes;
        std::vector<QString> keys;
        for (int i = 0; i < 200; ++i) {
            const int n = random.bounded(entries);
            sections.push_back(QStringLiteral("entry %1").arg(n));
            sectionBytes.push_back(QByteArray("entry ") + QByteArray::number(n));
            keys.push_back(QString::fromLatin1(kKeys[random.bounded(int(std::size(kKeys)))]).toLower());
        }
        QElapsedTimer t;
        t.start();
        qint64 sink = 0;
        for (size_t i = 0; i < sections.size(); ++i)
            sink += IniGet(sections[i], keys[i], QStringLiteral("0"), file).size();
        perCall.push_back(double(t.nsecsElapsed()) / 1000.0 / double(sections.size()));
        t.restart();
        for (const QByteArray &section : sectionBytes) {
            struct stat st
            {
            };
            ::stat(path.constData(), &st);
            sink += st.st_size + names.value(section, -1);
        }
        perFloor.push_back(double(t.nsecsElapsed()) / 1000.0 / double(sections.size()));
        if (sink < 0)
            std::puts("");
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
        std::printf("list load of 1000 entries (IniSections + 5 IniGet each): %.2f ms\n\n",
                    listLoadMs(files[1]));
    }
    return 0;
}
