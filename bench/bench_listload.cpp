// Cost of the main window's list load as the settings file grows: frmMain's
// Form_Load (the section list, then every entry's keys in the table's order,
// the rows added to the list) on files of 1,000, 10,000 and 100,000 entries,
// timed from the first read of the file (parse included) to the last row added. Prints the time
// per entry beside its target. Runs without a display (offscreen platform).
//   bench_listload [ENTRIES...]

#include "base/globals.h"
#include "settings/core/profile.h"
#include "shell/frmmain.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

QString makeFile(const QString &dir, int entries)
{
    const QString path = dir + QStringLiteral("/GLIMMET%1.INI").arg(entries);
    QByteArray text = "[MainWindow]\r\nSPLIT=!\r\nDELAY=0\r\n";
    for (int i = 0; i < entries; ++i) {
        const QByteArray n = QByteArray::number(i);
        text += "[Entry " + n + "]\r\nURL=http://127.0.0.1:9/page/" + n +
                "\r\nWIDTH=" + QByteArray::number(3000 + i % 977) +
                "\r\nHEIGHT=2400\r\nREFTIME=" + QByteArray::number(i % 60) +
                "\r\nVIEW=0\r\nMAXPX=0\r\nMAXPY=0\r\nMINPX=-1\r\nMINPY=-1\r\nNPL=120\r\nNPT=80\r\nNPR=600\r\n"
                "NPB=500\r\nSHOWCMD=1\r\n";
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

// One list load of file as the program's start-up makes it, in ms.
double loadMs(const QString &file)
{
    IniPath = file;
    frmMain form;
    form.Mode = 1;        // the start-up load; no entry is marked to open
    ProfileCacheClear();  // a start reads and parses the file
    QElapsedTimer t;
    t.start();
    form.Form_Load();
    return double(t.nsecsElapsed()) / 1e6;
}

}  // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    // bench_listload [ENTRIES...]: other sizes than the usual three.
    std::vector<int> sizes = {1000, 10000, 100000};
    if (argc > 1) {
        sizes.clear();
        for (int i = 1; i < argc; ++i)
            sizes.push_back(std::max(1, std::atoi(argv[i])));
    }
    std::vector<QString> files;
    for (int n : sizes)
        files.push_back(makeFile(dir.path(), n));
    QThread::msleep(300);  // let the files' time stamps settle

    std::printf("%10s %12s %14s %8s\n", "entries", "load ms", "us per entry", "target");
    // Runs of the sizes alternate, so that a change in the machine's load touches all alike.
    std::vector<std::vector<double>> runs(files.size());
    for (int round = 0; round < 5; ++round) {
        for (size_t i = 0; i < files.size(); ++i) {
            if (sizes[i] >= 100000 && round >= 3)
                continue;
            runs[i].push_back(loadMs(files[i]));
        }
    }
    for (size_t i = 0; i < files.size(); ++i) {
        const double ms = median(runs[i]);
        std::printf("%10d %12.1f %14.2f %8s\n", sizes[i], ms, ms * 1000.0 / sizes[i], "<= 10");
    }
    return 0;
}
