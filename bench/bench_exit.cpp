// Cost of an exit's placement saves: the web windows of N entries and the main
// window each save their placement, against a settings file of N entries. The
// saves as PlacementWrite makes them (the ten keys in one write of the file)
// and as ten IniPut calls, one per key, as they were made before, at the first
// exit (no placement stored yet: ten keys to add per window) and at an exit
// where every window has moved (four keys to change per window); then an exit
// where no window has moved, which writes nothing. Prints a small table.

#include "settings/core/ini.h"
#include "settings/core/keys.h"
#include "settings/core/placement.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

const char *const kContentKeys[] = {"URL",  "WIDTH",  "HEIGHT", "REFTIME", "VIEW",
                                    "POST", "ANAURL", "ANASS",  "ANAES"};

QString makeFile(const QString &dir, int entries)
{
    const QString path = dir + QStringLiteral("/GLIMMET%1.INI").arg(entries);
    QByteArray text = "[MainWindow]\r\nSPLIT=!\r\nDELAY=0\r\n";
    for (int i = 0; i < entries; ++i) {
        text += "[Entry " + QByteArray::number(i) + "]\r\n";
        for (const char *key : kContentKeys)
            text += QByteArray(key) + "=" + QByteArray::number(i * 31 % 977) + "\r\n";
    }
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(text);
    return path;
}

// Where window i is at the exit of run: each run moves every window a little.
WindowPlacement placementOf(int i, int run)
{
    WindowPlacement p;
    p.left = 40 + (i * 37) % 900 + run;
    p.top = 30 + (i * 53) % 600 + run;
    p.right = p.left + 320 + i % 5;
    p.bottom = p.top + 240;
    return p;
}

QStringList sectionsOf(int entries)
{
    QStringList sections;
    for (int i = 0; i < entries; ++i)
        sections.append(QStringLiteral("Entry %1").arg(i));
    sections.append(QString(Keys::MainWindow));  // the main window saves last
    return sections;
}

// The save as it was made before: one IniPut per key, in the fixed order.
void keyByKey(const WindowPlacement &p, const QString &file, const QString &section)
{
    const std::pair<QLatin1StringView, qint32> fields[] = {
        {Keys::Flags, p.flags},     {Keys::MaxPX, p.maxX},        {Keys::MaxPY, p.maxY},
        {Keys::MinPX, p.minX},      {Keys::MinPY, p.minY},        {Keys::NormalBottom, p.bottom},
        {Keys::NormalLeft, p.left}, {Keys::NormalRight, p.right}, {Keys::NormalTop, p.top},
        {Keys::ShowCmd, p.showCmd}};
    for (const auto &[key, value] : fields)
        IniWrite(section, QString(key), QString::number(value), file);
}

double exitMs(const QString &file, const QStringList &sections, int run, bool oneWrite)
{
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < sections.size(); ++i) {
        const WindowPlacement p = placementOf(i, run);
        if (oneWrite)
            PlacementWrite(p, file, sections[i]);
        else
            keyByKey(p, file, sections[i]);
    }
    return double(t.nsecsElapsed()) / 1e6;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main()
{
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    std::printf("exit: placement saves of N web windows and the main window (median of 5 exits, ms)\n");
    std::printf("%8s %8s %12s %12s %12s %12s %12s\n", "windows", "file KB", "first: keys", "first: one",
                "moved: keys", "moved: one", "none moved");
    for (const int entries : {10, 50}) {
        const QStringList sections = sectionsOf(entries);
        std::vector<double> firstOld, firstNew, movedOld, movedNew, unchanged;
        int run = 0;
        for (int i = 0; i < 5; ++i) {
            firstOld.push_back(exitMs(makeFile(dir.path(), entries), sections, run++, false));
            firstNew.push_back(exitMs(makeFile(dir.path(), entries), sections, run++, true));
        }
        const QString file = makeFile(dir.path(), entries);
        exitMs(file, sections, run++, true);
        for (int i = 0; i < 5; ++i) {
            movedOld.push_back(exitMs(file, sections, run++, false));
            movedNew.push_back(exitMs(file, sections, run++, true));
        }
        // A file written a moment ago is read afresh by every call; the exit
        // without a move comes when the file has settled.
        QThread::msleep(300);
        for (int i = 0; i < 5; ++i)
            unchanged.push_back(exitMs(file, sections, run - 1, true));
        std::printf("%8d %8lld %12.2f %12.2f %12.2f %12.2f %12.2f\n", entries, QFile(file).size() / 1024LL,
                    median(firstOld), median(firstNew), median(movedOld), median(movedNew),
                    median(unchanged));
    }
    return 0;
}
