// The analysis fetch against the local test server: the time of a fetch of a
// small document one after the other and twenty at once, and the TCP
// connections they took (the server records each request's client port).
//   bench_fetch [count]

#include "pages/core/fetchjob.h"
#include "testserver.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSet>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

/// Runs jobs fetches of url at once and waits for all; false when one failed.
bool fetchAll(const QString &url, int jobs)
{
    std::vector<std::unique_ptr<FetchJob>> running;
    int left = jobs;
    bool ok = true;
    QEventLoop loop;
    for (int i = 0; i < jobs; ++i) {
        running.push_back(std::make_unique<FetchJob>());
        QObject::connect(running.back().get(), &FetchJob::finished, &loop, [&](const FetchResult &r) {
            ok = ok && r.ok;
            if (--left == 0)
                loop.quit();
        });
        running.back()->Start(url, 30);
    }
    loop.exec();
    return ok;
}

int connections(const TestServer &server)
{
    QSet<int> ports;
    for (const TestServer::Request &request : server.requests())
        ports.insert(request.peerPort);
    return int(ports.size());
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qputenv("no_proxy", "*");
    const int count = argc > 1 ? qMax(20, atoi(argv[1])) : 200;
    TestServer server;
    if (!server.start())
        return 1;
    server.setRoute(QStringLiteral("/doc"), 200, QByteArray(2048, 'x'), "text/plain");
    const QString url = server.url(QStringLiteral("/doc"));
    fetchAll(url, 1);  // the first connection and libcurl's start-up, not measured
    server.clear();

    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < count; ++i) {
        if (!fetchAll(url, 1))
            return 2;
    }
    const double one = double(timer.nsecsElapsed()) / 1e6 / count;
    const int oneConnections = connections(server);
    server.clear();

    timer.restart();
    const int rounds = count / 20;
    for (int i = 0; i < rounds; ++i) {
        if (!fetchAll(url, 20))
            return 2;
    }
    const double twenty = double(timer.nsecsElapsed()) / 1e6 / (rounds * 20);
    std::printf("fetch one after the other: %.2f ms a fetch, %d connections for %d fetches\n", one,
                oneConnections, count);
    std::printf("fetch twenty at once:      %.2f ms a fetch, %d connections for %d fetches\n", twenty,
                connections(server), rounds * 20);
    return 0;
}
