// A classroom posting at once: copies of the program, each posting attendance and grade records,
// against one db1.sqlite and against one PostgreSQL server, and then against a server that is
// restarted (a fast shutdown) while they post. Prints records per second, the spread of single
// posts, and whether every record arrived exactly once; asserts nothing.
//
//   bench_classroom [copies] [records per copy]     (default 30 200)
//
// The server is the one LK_TEST_PG names, or else a throwaway one started with
// scripts/pg-cluster.sh for the run; the restart runs on a throwaway one of its own.

#include "BenchLine.h"
#include "store/CourseDatabase.h"
#include "store/Dataset.h"
#include "store/DateValue.h"
#include "store/LkError.h"
#include "store/ServerJournal.h"
#include "store/TDataModule2.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace {
// One copy of the program: posts `count` records and prints how long each post took (µs).
int postAsOneCopy(const QString& database, int count, const QString& student)
{
    try {
        TDataModule2 module(nullptr, database);
        module.DataModuleCreate();
        Dataset& jurnal = *module.Tjurnal;
        QByteArray times;
        for (int i = 0; i < count; ++i) {
            QElapsedTimer t;
            t.start();
            jurnal.insert();
            jurnal.setValue(QStringLiteral("data"), DateValue::today());
            jurnal.setValue(QStringLiteral("fio"), student);
            jurnal.setValue(QStringLiteral("gruppa"), QStringLiteral("Лаборатория"));
            jurnal.setValue(QStringLiteral("urok"), QStringLiteral("Урок %1").arg(i));
            jurnal.setValue(QStringLiteral("ocenka"), i % 2 == 0 ? 0 : i % 101);
            jurnal.post();
            times += QByteArray::number(t.nsecsElapsed() / 1000) + ' ';
        }
        std::printf("%s\n", times.constData());
    } catch (const LkError& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.message()));
        return 1;
    }
    return 0;
}

// One copy of the program on a server that may go away: posts through the program's server
// journal with the event loop running, a record every `paceMs`; prints the time of each post
// (µs) on one line, the ids of the records on the next and the window's longest stall (µs) on
// the third, once nothing waits any more.
int postThroughOutages(int count, const QString& student, int paceMs)
{
    TDataModule2 module(nullptr, QStringLiteral("db1.sqlite"));
    module.load([](const LkError&) {});
    ServerJournal* server = module.ADOConnection1->serverJournal();
    if (server == nullptr)
        return 3;
    QByteArray times;
    QByteArray ids;
    int posted = 0;
    int result = 0;
    // The window's stall: how much later than its pace each tick came, the posts included.
    QElapsedTimer sinceTick;
    qint64 longestStallUs = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(paceMs);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (sinceTick.isValid())
            longestStallUs =
                std::max(longestStallUs, sinceTick.nsecsElapsed() / 1000 - qint64(paceMs) * 1000);
        sinceTick.start();
        if (posted < count) {
            JournalEntry entry;
            entry.day = DateValue::today();
            entry.student = student;
            entry.group = QStringLiteral("Лаборатория");
            entry.lesson = QStringLiteral("Урок %1").arg(posted);
            entry.score = posted % 2 == 0 ? 0 : posted % 101;
            QElapsedTimer t;
            t.start();
            try {
                server->post(*module.Tjurnal, entry);
            } catch (const LkError& e) {
                std::fprintf(stderr, "%s\n", qPrintable(e.message()));
                result = 1;
            }
            times += QByteArray::number(t.nsecsElapsed() / 1000) + ' ';
            ids += server->lastPostedId().toLatin1() + ' ';
            ++posted;
        } else if (server->waiting() == 0 && server->isConnected()) {
            QCoreApplication::exit(result);
        }
    });
    tick.start();
    const int code = QCoreApplication::exec();
    std::printf("%s\n%s\n%lld\n", times.constData(), ids.constData(), longestStallUs);
    return code;
}

QVariant firstValue(QSqlDatabase& db, const QString& sql)
{
    QSqlQuery q(db);
    if (!q.exec(sql) || !q.next()) {
        std::fprintf(stderr, "%s\n", qPrintable(q.lastError().text()));
        return {};
    }
    return q.value(0);
}

struct Server
{
    QString connection; // of the benchmark's own database
    QString clusterDir; // when the benchmark started the server itself
};

Server startServer()
{
    Server server;
    QString admin = qEnvironmentVariable("LK_TEST_PG").trimmed();
    if (admin.isEmpty()) {
        server.clusterDir = QDir::temp().filePath(
            QStringLiteral("lk-pg-bench-%1").arg(QCoreApplication::applicationPid()));
        QProcess start;
        start.start(QStringLiteral("bash"), {QStringLiteral(LK_SOURCE_DIR "/scripts/pg-cluster.sh"),
                                             QStringLiteral("start"), server.clusterDir});
        start.waitForFinished(120000);
        admin = QString::fromLocal8Bit(start.readAllStandardOutput()).trimmed();
        if (start.exitCode() != 0 || admin.isEmpty()) {
            std::fprintf(stderr, "no server: %s\n", start.readAllStandardError().constData());
            return server;
        }
    }
    {
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("admin"));
        db.setConnectOptions(admin + QStringLiteral(" options='-c client_min_messages=warning'"));
        if (db.open()) {
            firstValue(db, QStringLiteral("DROP DATABASE IF EXISTS lk_bench WITH (FORCE)"));
            QSqlQuery(db).exec(QStringLiteral("CREATE DATABASE lk_bench"));
            server.connection = admin + QStringLiteral(" dbname=lk_bench");
        } else {
            std::fprintf(stderr, "no server: %s\n", qPrintable(db.lastError().text()));
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("admin"));
    return server;
}

void stopServer(const Server& server)
{
    if (server.clusterDir.isEmpty())
        return;
    QProcess::execute(QStringLiteral("bash"),
                      {QStringLiteral(LK_SOURCE_DIR "/scripts/pg-cluster.sh"),
                       QStringLiteral("stop"), server.clusterDir});
}

// The figures of one run: records per second, the longest post, records lost or doubled.
void report(const char* what, qint64 rows, double seconds, std::vector<qint64> posts, qint64 lost,
            qint64 doubled, std::optional<double> stallMs = std::nullopt)
{
    std::sort(posts.begin(), posts.end());
    const double longest = posts.empty() ? 0.0 : double(posts.back()) / 1000.0;
    const double median = posts.empty() ? 0.0 : double(posts[posts.size() / 2]) / 1000.0;
    const double rate = rows > 0 ? double(rows) / seconds : 0.0;
    const QString name = QString::fromUtf8(what);
    // Thirty PCs each posting once a second is more than any lesson asks for.
    printBenchLine(name + QStringLiteral(": records per second"), rate, QStringLiteral("records/s"),
                   QStringLiteral(">= 30"), rate >= 30);
    printBenchLine(name + QStringLiteral(": median post"), median, QStringLiteral("ms"),
                   QStringLiteral("<= 100 ms"), median <= 100);
    printBenchLine(name + QStringLiteral(": longest post"), longest, QStringLiteral("ms"),
                   QStringLiteral("<= 100 ms"), longest <= 100);
    if (stallMs)
        printBenchLine(name + QStringLiteral(": longest stall of a window"), *stallMs,
                       QStringLiteral("ms"), QStringLiteral("<= 100 ms"), *stallMs <= 100);
    printBenchLine(name + QStringLiteral(": records lost"), double(lost), QStringLiteral("records"),
                   QStringLiteral("0"), lost == 0);
    printBenchLine(name + QStringLiteral(": records doubled"), double(doubled),
                   QStringLiteral("records"), QStringLiteral("0"), doubled == 0);
}

// Runs the copies against `file` or, with `connection`, the server; prints the figures.
void classroom(const char* what, const QString& file, const QString& connection, int copies,
               int records)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("LEKTORIKA_DATABASE"));
    if (!connection.isEmpty())
        env.insert(QStringLiteral("LEKTORIKA_DATABASE"), connection);

    // The course exists before the class starts.
    QProcess init;
    init.setProcessEnvironment(env);
    init.start(QCoreApplication::applicationFilePath(),
               {QStringLiteral("--post"), file, QStringLiteral("0"), QStringLiteral("init")});
    init.waitForFinished(60000);

    QElapsedTimer wall;
    wall.start();
    std::vector<std::unique_ptr<QProcess>> running;
    for (int i = 0; i < copies; ++i) {
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(env);
        p->start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--post"), file, QString::number(records),
                  QStringLiteral("Студент %1").arg(i)});
        running.push_back(std::move(p));
    }
    std::vector<qint64> posts;
    int failed = 0;
    for (auto& p : running) {
        p->waitForFinished(-1);
        if (p->exitStatus() != QProcess::NormalExit || p->exitCode() != 0) {
            ++failed;
            std::fprintf(stderr, "  a copy failed: %s", p->readAllStandardError().constData());
        }
        for (const QByteArray& t : p->readAllStandardOutput().simplified().split(' ')) {
            if (!t.isEmpty())
                posts.push_back(t.toLongLong());
        }
    }
    const double seconds = double(wall.nsecsElapsed()) / 1e9;

    qint64 rows = -1;
    qint64 distinct = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(connection.isEmpty() ? QStringLiteral("QSQLITE")
                                                                         : QStringLiteral("QPSQL"),
                                                    QStringLiteral("count"));
        if (connection.isEmpty())
            db.setDatabaseName(file);
        else
            db.setConnectOptions(connection);
        if (db.open()) {
            rows = firstValue(db, QStringLiteral("SELECT COUNT(*) FROM jurnal")).toLongLong();
            distinct = firstValue(db, QStringLiteral("SELECT COUNT(*) FROM (SELECT DISTINCT fio, "
                                                     "urok FROM jurnal) AS d"))
                           .toLongLong();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("count"));

    const qint64 expected = qint64(copies) * records;
    report(what, rows, seconds, posts,
           failed == 0 ? std::max<qint64>(0, expected - distinct) : expected,
           std::max<qint64>(0, rows - distinct));
}

bool cluster(const QString& dir, const QString& command, const QString& mode = QString(),
             QString* output = nullptr)
{
    QStringList args{QStringLiteral(LK_SOURCE_DIR "/scripts/pg-cluster.sh"), command, dir};
    if (!mode.isEmpty())
        args << mode;
    QProcess p;
    p.start(QStringLiteral("bash"), args);
    p.waitForFinished(120000);
    if (output)
        *output = QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
    if (p.exitCode() != 0)
        std::fprintf(stderr, "pg-cluster.sh %s: %s\n", qPrintable(command),
                     p.readAllStandardError().constData());
    return p.exitCode() == 0;
}

// The copies post through the program's server journal, a record every 10 ms each, while the
// server is stopped with a fast shutdown and started again two seconds later.
void throughRestart(int copies, int records)
{
    const QString what = copies == 1
                             ? QStringLiteral("one copy through a server restart")
                             : QStringLiteral("%1 copies through a server restart").arg(copies);
    const QString dir = QDir::temp().filePath(
        QStringLiteral("lk-pg-bench-restart-%1").arg(QCoreApplication::applicationPid()));
    QString admin;
    if (!cluster(dir, QStringLiteral("start"), QString(), &admin) || admin.isEmpty()) {
        std::fprintf(stderr, "%s: no server\n", qPrintable(what));
        return;
    }
    const QString connection = admin + QStringLiteral(" dbname=lk_test");
    QTemporaryDir homes;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LEKTORIKA_DATABASE"), connection);
    const auto start = [&](int i, int count) {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment own = env;
        // Each PC has its own outbox.
        own.insert(QStringLiteral("XDG_DATA_HOME"), homes.filePath(QString::number(i)));
        p->setProcessEnvironment(own);
        p->start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--server-post"), QString::number(count),
                  QStringLiteral("Студент %1").arg(i), QStringLiteral("10")});
        return p;
    };
    // The tables exist before the class starts.
    start(copies, 0)->waitForFinished(60000);

    QElapsedTimer wall;
    wall.start();
    std::vector<std::unique_ptr<QProcess>> running;
    for (int i = 0; i < copies; ++i)
        running.push_back(start(i, records));
    QThread::msleep(1000);
    cluster(dir, QStringLiteral("halt"), QStringLiteral("fast"));
    QThread::msleep(2000);
    cluster(dir, QStringLiteral("resume"));

    std::vector<qint64> posts;
    std::set<QString> ids;
    qint64 longestStallUs = 0;
    int failed = 0;
    for (auto& p : running) {
        p->waitForFinished(-1);
        if (p->exitStatus() != QProcess::NormalExit || p->exitCode() != 0) {
            ++failed;
            std::fprintf(stderr, "  a copy failed: %s", p->readAllStandardError().constData());
        }
        const QList<QByteArray> lines = p->readAllStandardOutput().split('\n');
        for (const QByteArray& t : lines.value(0).simplified().split(' ')) {
            if (!t.isEmpty())
                posts.push_back(t.toLongLong());
        }
        for (const QByteArray& id : lines.value(1).simplified().split(' ')) {
            if (!id.isEmpty())
                ids.insert(QString::fromLatin1(id));
        }
        longestStallUs = std::max(longestStallUs, lines.value(2).trimmed().toLongLong());
    }
    const double seconds = double(wall.nsecsElapsed()) / 1e9;

    qint64 rows = -1;
    qint64 lost = qint64(copies) * records;
    std::set<QString> stored;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("ids"));
        db.setConnectOptions(connection);
        if (db.open()) {
            rows = firstValue(db, QStringLiteral("SELECT COUNT(*) FROM jurnal")).toLongLong();
            QSqlQuery q(db);
            q.exec(QStringLiteral("SELECT CAST(uid AS text) FROM jurnal"));
            while (q.next())
                stored.insert(q.value(0).toString());
            lost = qint64(copies) * records - qint64(ids.size());
            for (const QString& id : ids)
                lost += stored.count(id) ? 0 : 1;
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("ids"));
    cluster(dir, QStringLiteral("stop"));
    report(qPrintable(what), rows, seconds, posts, failed == 0 ? lost : qint64(copies) * records,
           std::max<qint64>(0, rows - qint64(stored.size())), double(longestStallUs) / 1000.0);
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 5 && args[1] == QLatin1String("--post"))
        return postAsOneCopy(args[2], args[3].toInt(), args[4]);
    if (args.size() == 5 && args[1] == QLatin1String("--server-post"))
        return postThroughOutages(args[2].toInt(), args[3], args[4].toInt());

    const int copies = args.size() > 1 ? args[1].toInt() : 30;
    const int records = args.size() > 2 ? args[2].toInt() : 200;

    std::fprintf(stderr, "%d copies of the program, each posting %d journal records\n", copies,
                 records);
    QTemporaryDir dir;
    classroom("one db1.sqlite", dir.filePath(QStringLiteral("db1.sqlite")), QString(), copies,
              records);

    const Server server = startServer();
    if (server.connection.isEmpty())
        std::fprintf(stderr, "one server: skipped, no PostgreSQL server\n");
    else
        classroom("one server", QString(), server.connection, copies, records);
    stopServer(server);
    // One PC's program alone, as in a classroom where each copy has its own processor and disk;
    // then the whole class on this one machine, where the copies also wait for each other.
    throughRestart(1, records);
    throughRestart(copies, records);
    return 0;
}
