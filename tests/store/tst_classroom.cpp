#include "TestServer.h"

#include "store/ClassroomSql.h"
#include "store/CourseDatabase.h"
#include "store/Dataset.h"
#include "store/DateValue.h"
#include "store/LkError.h"
#include "store/PasswordHash.h"
#include "store/ServerJournal.h"
#include "store/TDataModule2.h"

#include <QStandardPaths>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <map>
#include <memory>

// A server that is slow to take new connections, as one is while a whole class connects again
// at once: a proxy that holds each new connection for `delayMs` before it reaches the server.
class SlowConnections : public QObject
{
public:
    SlowConnections(quint16 serverPort, int delayMs) : m_serverPort(serverPort), m_delayMs(delayMs)
    {
        m_listener.listen(QHostAddress::LocalHost);
        connect(&m_listener, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* client = m_listener.nextPendingConnection())
                QTimer::singleShot(m_delayMs, client, [this, client] { forward(client); });
        });
    }
    quint16 port() const { return m_listener.serverPort(); }

private:
    void forward(QTcpSocket* client)
    {
        auto* server = new QTcpSocket(client);
        connect(server, &QTcpSocket::readyRead, client, [=] { client->write(server->readAll()); });
        connect(client, &QTcpSocket::readyRead, server, [=] { server->write(client->readAll()); });
        connect(server, &QTcpSocket::disconnected, client, &QTcpSocket::disconnectFromHost);
        connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
        connect(server, &QTcpSocket::errorOccurred, client, &QTcpSocket::disconnectFromHost);
        server->connectToHost(QHostAddress::LocalHost, m_serverPort);
        connect(server, &QTcpSocket::connected, client, [=] { server->write(client->readAll()); });
    }

    QTcpServer m_listener;
    quint16 m_serverPort;
    int m_delayMs;
};

// A classroom whose server goes away: posts made while it is stopped wait in each PC's outbox
// and arrive once it is back, each exactly once, also after the program was killed.
//
// The server is a cluster of the test's own (scripts/pg-cluster.sh), so that stopping it does
// not disturb the tests that run beside this one on the shared one.
class TestClassroom : public QObject
{
    Q_OBJECT

    QString m_clusterDir;
    QString m_connection;

    bool cluster(const QString& command, const QString& mode = QString())
    {
        QStringList args{qEnvironmentVariable("LK_SOURCE_DIR") +
                             QStringLiteral("/scripts/pg-cluster.sh"),
                         command, m_clusterDir};
        if (!mode.isEmpty())
            args << mode;
        QProcess p;
        p.start(QStringLiteral("bash"), args);
        if (!p.waitForFinished(120000) || p.exitCode() != 0) {
            qWarning("pg-cluster.sh %s: %s", qPrintable(command),
                     p.readAllStandardError().constData());
            return false;
        }
        if (command == QLatin1String("start"))
            m_connection = QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
        return true;
    }

    // A copy of the program posting `count` records as `student`, with its own data folder.
    std::unique_ptr<QProcess> poster(const QString& dataHome, int count, const QString& student,
                                     int paceMs = 5)
    {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LEKTORIKA_DATABASE"), m_connection);
        env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
        // A stopped server refuses at once; one that does not answer is not tested here.
        env.insert(QStringLiteral("PGCONNECT_TIMEOUT"), QStringLiteral("5"));
        p->setProcessEnvironment(env);
        p->start(QStringLiteral(LK_CLASSROOM_POSTER),
                 {QString::number(count), student, QString::number(paceMs)});
        return p;
    }

    // What a copy printed: the ids it posted, its outbox, and the closing "done" line.
    struct Output
    {
        QByteArray pending;
        QStringList posted;
        QString outbox;
        QString done;

        // Reads the lines the copy printed so far.
        void read(QProcess& p)
        {
            pending += p.readAllStandardOutput();
            qsizetype nl;
            while ((nl = pending.indexOf('\n')) >= 0) {
                const QString line = QString::fromUtf8(pending.left(nl));
                pending.remove(0, nl + 1);
                if (line.startsWith(QLatin1String("posted ")))
                    posted.append(line.mid(7));
                else if (line.startsWith(QLatin1String("outbox ")))
                    outbox = line.mid(7);
                else if (line.startsWith(QLatin1String("done ")))
                    done = line.mid(5);
            }
        }
    };

    // How often each record id is on the server.
    std::map<QString, int> onServer(const QString& student)
    {
        std::map<QString, int> result;
        const QString name = QStringLiteral("lk_check");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
            db.setConnectOptions(m_connection);
            if (db.open()) {
                QSqlQuery q(db);
                q.prepare(QStringLiteral("SELECT CAST(uid AS text) FROM jurnal WHERE fio = ?"));
                q.addBindValue(student);
                if (q.exec()) {
                    while (q.next())
                        ++result[q.value(0).toString()];
                }
            }
        }
        QSqlDatabase::removeDatabase(name);
        return result;
    }

    static int waitingIn(const QString& outbox)
    {
        const QString name = QStringLiteral("lk_outbox_check");
        int count = -1;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(outbox);
            if (db.open()) {
                QSqlQuery q(db);
                if (q.exec(QStringLiteral("SELECT COUNT(*) FROM outbox")) && q.next())
                    count = q.value(0).toInt();
            }
        }
        QSqlDatabase::removeDatabase(name);
        return count;
    }

    // Runs `sql` as `connection`; returns the server's error text, "" when it went through.
    static QString refusal(const QString& connection, const QString& sql)
    {
        QString error;
        TestServer::run(connection, sql, &error);
        return error;
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        if (!TestServer::available())
            return; // the server tests skip one by one
        // Beside /tmp rather than in a private temporary folder: the server's own user must
        // reach it.
        m_clusterDir = QDir::temp().filePath(
            QStringLiteral("lk-pg-classroom-%1").arg(QCoreApplication::applicationPid()));
        QVERIFY(cluster(QStringLiteral("start")));
    }

    // The README gives the classroom's SQL exactly as the course tool prints and applies it.
    void readmeHoldsTheClassroomSql()
    {
        QFile readme(qEnvironmentVariable("LK_SOURCE_DIR") + QStringLiteral("/README.md"));
        QVERIFY(readme.open(QIODevice::ReadOnly));
        QVERIFY(QString::fromUtf8(readme.readAll()).contains(ClassroomSql::script()));
    }

    void cleanupTestCase()
    {
        if (!m_clusterDir.isEmpty())
            cluster(QStringLiteral("stop"));
    }

    // The server is stopped while a copy posts, and started again: every post returned, and
    // every record is on the server exactly once when the outbox is empty again.
    void postsSurviveAServerRestart_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("fast shutdown") << "fast";
        QTest::newRow("immediate shutdown") << "immediate";
    }
    void postsSurviveAServerRestart()
    {
        if (m_connection.isEmpty())
            QSKIP("LK_TEST_PG names no PostgreSQL server");
        QFETCH(QString, mode);
        constexpr int kRecords = 300;
        QTemporaryDir home;
        const QString student = QStringLiteral("Перезапуск ") + mode;
        auto p = poster(home.path(), kRecords, student);
        Output out;
        // Stopped after the first fifty posts, started again a second and a half later.
        QTRY_VERIFY_WITH_TIMEOUT(
            (out.read(*p), out.posted.size() >= 50 || p->state() == QProcess::NotRunning), 60000);
        QVERIFY2(p->state() == QProcess::Running, p->readAllStandardError().constData());
        QVERIFY(cluster(QStringLiteral("halt"), mode));
        QTest::qWait(1500);
        out.read(*p);
        const qsizetype duringStop = out.posted.size();
        QVERIFY(cluster(QStringLiteral("resume")));

        QVERIFY(p->waitForFinished(120000));
        out.read(*p);
        QVERIFY2(p->exitCode() == 0, p->readAllStandardError().constData());
        QCOMPARE(out.posted.size(), kRecords);
        QVERIFY2(!out.done.isEmpty(), "the copy did not see its outbox empty");
        // Posts went on while the server was away.
        QVERIFY(duringStop > 50);

        const std::map<QString, int> stored = onServer(student);
        QCOMPARE(int(stored.size()), kRecords);
        for (const QString& id : out.posted) {
            const auto found = stored.find(id);
            QVERIFY2(found != stored.end(), qPrintable(id));
            QCOMPARE(found->second, 1);
        }
        QCOMPARE(waitingIn(out.outbox), 0);
        const QStringList times = out.done.split(QLatin1Char(' '));
        QCOMPARE(times.size(), 2);
        const double longestGapMs = times.value(1).toDouble() / 1000.0;
        qInfo("longest post %.1f ms, longest event-loop gap %.1f ms",
              times.value(0).toDouble() / 1000.0, longestGapMs);
        // Not a speed target (the figures above are the evidence, a benchmark's business): a
        // bound no busy machine reaches, which a connection attempt that waits out its timeout
        // on the window's thread exceeds.
        QVERIFY2(longestGapMs < 2000.0,
                 qPrintable(QStringLiteral("the event loop stopped for %1 ms").arg(longestGapMs)));
    }

    // The server comes back slowly, taking three seconds for each new connection: the copy
    // makes its connection beside the window, which goes on meanwhile, and sends what waited.
    void slowReconnectionLeavesTheWindowAlone()
    {
        if (m_connection.isEmpty())
            QSKIP("LK_TEST_PG names no PostgreSQL server");
        static const QRegularExpression portWord(QStringLiteral("\\bport=(\\d+)"));
        const quint16 serverPort = quint16(portWord.match(m_connection).captured(1).toUInt());
        QVERIFY(serverPort > 0);
        constexpr int kDelayMs = 3000;
        SlowConnections slow(serverPort, kDelayMs);
        const QString direct = m_connection;
        const auto restore = qScopeGuard([&] { m_connection = direct; });
        // The last value of a keyword is the one libpq takes.
        m_connection = direct + QStringLiteral(" port=%1").arg(slow.port());

        constexpr int kRecords = 200;
        QTemporaryDir home;
        const QString student = QStringLiteral("Медленный сервер");
        auto p = poster(home.path(), kRecords, student, 10);
        Output out;
        QTRY_VERIFY_WITH_TIMEOUT(
            (out.read(*p), out.posted.size() >= 30 || p->state() == QProcess::NotRunning), 60000);
        QVERIFY2(p->state() == QProcess::Running, p->readAllStandardError().constData());
        QVERIFY(cluster(QStringLiteral("halt"), QStringLiteral("fast")));
        QTest::qWait(1000);
        QVERIFY(cluster(QStringLiteral("resume")));

        // The proxy lives in this process: its event loop runs while the copy finishes.
        QTRY_VERIFY_WITH_TIMEOUT(p->state() == QProcess::NotRunning, 120000);
        out.read(*p);
        QVERIFY2(p->exitCode() == 0, p->readAllStandardError().constData());
        QCOMPARE(out.posted.size(), kRecords);
        m_connection = direct; // the checks below wait for their answers without an event loop
        QCOMPARE(int(onServer(student).size()), kRecords);
        QCOMPARE(waitingIn(out.outbox), 0);
        const double longestGapMs = out.done.split(QLatin1Char(' ')).value(1).toDouble() / 1000.0;
        qInfo("longest event-loop gap %.1f ms", longestGapMs);
        // A window that waited for its connection would have stopped for the whole delay.
        QVERIFY2(longestGapMs < kDelayMs * 2 / 3,
                 qPrintable(QStringLiteral("the event loop stopped for %1 ms").arg(longestGapMs)));
    }

    // Records wait while the server is away; the program is killed; started again once the
    // server is back, it sends them.
    void waitingRecordsSurviveAKill()
    {
        if (m_connection.isEmpty())
            QSKIP("LK_TEST_PG names no PostgreSQL server");
        constexpr int kRecords = 40;
        QTemporaryDir home;
        const QString student = QStringLiteral("Убитый");
        QVERIFY(cluster(QStringLiteral("halt"), QStringLiteral("fast")));
        auto p = poster(home.path(), kRecords, student);
        Output out;
        QTRY_VERIFY_WITH_TIMEOUT(
            (out.read(*p), out.posted.size() >= kRecords || p->state() == QProcess::NotRunning),
            60000);
        QCOMPARE(out.posted.size(), kRecords);
        p->kill(); // SIGKILL, as a PC switched off
        QVERIFY(p->waitForFinished(10000));
        QCOMPARE(waitingIn(out.outbox), kRecords);

        // In the program itself: the record waits, the status text counts it, and once the
        // server is back it is sent and the closed tables are opened.
        {
            qputenv("LEKTORIKA_DATABASE", m_connection.toUtf8());
            const auto restore = qScopeGuard([] { qunsetenv("LEKTORIKA_DATABASE"); });
            TDataModule2 module(nullptr, QStringLiteral("db1.sqlite"));
            QStringList reports;
            module.load([&](const LkError& e) { reports.append(e.message()); });
            QVERIFY(!reports.isEmpty()); // the server is away at start-up
            QVERIFY(!module.Tjurnal->isActive());
            ServerJournal* server = module.ADOConnection1->serverJournal();
            QVERIFY(!server->isConnected());
            const int before = server->waiting();
            JournalEntry entry;
            entry.day = DateValue::today();
            entry.student = QStringLiteral("В программе");
            entry.group = QStringLiteral("9А");
            entry.lesson = QStringLiteral("Урок 1");
            QCOMPARE(server->post(*module.Tjurnal, entry), 0);
            QCOMPARE(server->waiting(), before + 1);
            QCOMPARE(
                ServerJournal::statusText(server->waiting()),
                QStringLiteral("нет связи с сервером — записей в очереди: %1").arg(before + 1));
            QCOMPARE(ServerJournal::statusText(0), QString());
            QVERIFY(cluster(QStringLiteral("resume")));
            QTRY_VERIFY_WITH_TIMEOUT(server->isConnected() && server->waiting() == 0, 60000);
            QTRY_VERIFY_WITH_TIMEOUT(module.Tjurnal->isActive(), 10000);
            QVERIFY(module.Tjurnal->locate(QStringLiteral("fio"), QStringLiteral("В программе")));
        }
        auto again = poster(home.path(), 0, student);
        QVERIFY(again->waitForFinished(120000));
        QVERIFY2(again->exitCode() == 0, again->readAllStandardError().constData());
        const std::map<QString, int> stored = onServer(student);
        QCOMPARE(int(stored.size()), kRecords);
        for (const QString& id : out.posted)
            QCOMPARE(stored.count(id) ? stored.at(id) : 0, 1);
        QCOMPARE(waitingIn(out.outbox), 0);
    }

    // The classroom's SQL applied by the course tool: the student role reads the lessons and
    // the journal, and adds journal records only through the checked function.
    void studentCannotRewriteTheJournal()
    {
        if (m_connection.isEmpty())
            QSKIP("LK_TEST_PG names no PostgreSQL server");
        const QString admin = m_connection;
        for (const char* sql :
             {"DROP DATABASE IF EXISTS lk_class WITH (FORCE)", "DROP ROLE IF EXISTS lk_student",
              "DROP ROLE IF EXISTS lk_teacher", "CREATE ROLE lk_teacher LOGIN",
              "CREATE ROLE lk_student LOGIN", "CREATE DATABASE lk_class OWNER lk_teacher"})
            QCOMPARE(refusal(admin, QString::fromLatin1(sql)), QString());
        const QString teacher = admin + QStringLiteral(" user=lk_teacher dbname=lk_class");
        const QString student = admin + QStringLiteral(" user=lk_student dbname=lk_class");

        QProcess tool;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LEKTORIKA_DATABASE"), teacher);
        tool.setProcessEnvironment(env);
        tool.start(QStringLiteral(LK_COURSE_TOOL),
                   {QStringLiteral("classroom-sql"), QStringLiteral("--apply"),
                    QStringLiteral("--student"), QStringLiteral("lk_student")});
        QVERIFY(tool.waitForFinished(60000));
        QVERIFY2(tool.exitCode() == 0, tool.readAllStandardError().constData());

        QCOMPARE(refusal(teacher, QStringLiteral("INSERT INTO urok (urok) VALUES ('Урок 1')")),
                 QString());
        QCOMPARE(refusal(teacher, QStringLiteral("UPDATE pas SET pas = '%1'")
                                      .arg(PasswordHash::make(QStringLiteral("учитель"), 1000))),
                 QString());
        QCOMPARE(refusal(teacher, QStringLiteral("INSERT INTO jurnal (urok, data, ocenka, fio, "
                                                 "gruppa) VALUES ('Урок 1', current_date, 90, "
                                                 "'Анна', '9А')")),
                 QString());

        // Nothing written directly, nothing changed, nothing removed; the hash stays unread.
        for (const char* sql :
             {"INSERT INTO jurnal (urok, data, ocenka, fio, gruppa) VALUES ('Урок 1', "
              "current_date, 100, 'Борис', '9А')",
              "UPDATE jurnal SET ocenka = 100", "DELETE FROM jurnal",
              "INSERT INTO otvet (kod, nomer, vybor, verno) VALUES (1, 1, 1, true)",
              "UPDATE otvet SET verno = true", "DELETE FROM otvet",
              "INSERT INTO pas (pas) VALUES ('x')", "UPDATE pas SET pas = 'x'", "DELETE FROM pas",
              "UPDATE urok SET urok = 'x'", "SELECT pas FROM pas", "SELECT * FROM pas",
              "SELECT posted_from FROM jurnal"}) {
            const QString error = refusal(student, QString::fromUtf8(sql));
            QVERIFY2(error.contains(QLatin1String("permission denied")),
                     qPrintable(QString::fromUtf8(sql) + QStringLiteral(": ") + error));
        }
        QCOMPARE(TestServer::run(teacher, QStringLiteral("SELECT ocenka FROM jurnal")).toInt(), 90);

        // Through the function, wrong values are refused.
        const auto post = [&](const QString& values) {
            return refusal(student, QStringLiteral("SELECT lk_post_journal(gen_random_uuid(), %1, "
                                                   "'{}', '{}', '{}')")
                                        .arg(values));
        };
        const std::pair<const char*, const char*> refused[] = {
            {"'Урок 1', CAST(current_date - 1 AS timestamp), 50, 'Борис', '9А'", "today"},
            {"'Урок 1', CAST(current_date + 1 AS timestamp), 50, 'Борис', '9А'", "today"},
            {"'Урок 1', CAST(current_date AS timestamp) + INTERVAL '1 hour', 50, 'Борис', '9А'",
             "today"},
            {"'Урок 1', CAST(current_date AS timestamp), 101, 'Борис', '9А'", "0 to 100"},
            {"'Урок 1', CAST(current_date AS timestamp), -1, 'Борис', '9А'", "0 to 100"},
            {"'Урок 1', CAST(current_date AS timestamp), 50, ' ', '9А'", "must not be empty"},
            {"'Урок 1', CAST(current_date AS timestamp), 50, 'Борис', ''", "must not be empty"},
            {"'Урок 9', CAST(current_date AS timestamp), 50, 'Борис', '9А'", "no lesson"},
        };
        for (const auto& [values, reason] : refused) {
            const QString error = post(QString::fromUtf8(values));
            QVERIFY2(error.contains(QLatin1String(reason)),
                     qPrintable(QString::fromUtf8(values) + QStringLiteral(": ") + error));
        }
        QCOMPARE(
            post(QStringLiteral("'Урок 1', CAST(current_date AS timestamp), 50, 'Борис', '9А'")),
            QString());

        // The password is checked by the server; the salt is all a student learns.
        const QString salt =
            TestServer::run(student, QStringLiteral("SELECT lk_password_salt()")).toString();
        QCOMPARE(salt.count(QLatin1Char('$')), 2);
        const auto matches = [&](const QString& typed) {
            return TestServer::run(student, QStringLiteral("SELECT lk_password_matches('%1')")
                                                .arg(PasswordHash::withParameters(typed, salt)))
                .toBool();
        };
        QVERIFY(matches(QStringLiteral("учитель")));
        QVERIFY(!matches(QStringLiteral("Учитель")));

        // The program as the student: the password's table stays closed without a report, the
        // records go through the function, stamped with the time and the address.
        qputenv("LEKTORIKA_DATABASE", student.toUtf8());
        const auto restore = qScopeGuard([] { qunsetenv("LEKTORIKA_DATABASE"); });
        {
            TDataModule2 module(nullptr, QStringLiteral("db1.sqlite"));
            QStringList reports;
            module.load([&](const LkError& e) { reports.append(e.message()); });
            QVERIFY2(reports.isEmpty(), qPrintable(reports.join(QLatin1Char('\n'))));
            QVERIFY(module.Tjurnal->isActive());
            QVERIFY(!module.Tpas->isActive());
            JournalEntry entry;
            entry.day = DateValue::today();
            entry.student = QStringLiteral("Вера");
            entry.group = QStringLiteral("9А");
            entry.lesson = QStringLiteral("Урок 1");
            entry.score = 75;
            entry.answers = {{1, 1, true}, {2, 0, false}};
            ServerJournal* server = module.ADOConnection1->serverJournal();
            const qint64 key = server->post(*module.Tjurnal, entry);
            QVERIFY(key > 0);
            QCOMPARE(module.Tjurnal->value(QStringLiteral("fio")).toString(),
                     QStringLiteral("Вера"));
            // A score out of range is refused with the server's reason, and nothing waits.
            entry.score = 150;
            QString error;
            try {
                server->post(*module.Tjurnal, entry);
            } catch (const LkError& e) {
                error = e.message();
            }
            QVERIFY2(error.contains(QLatin1String("0 to 100")), qPrintable(error));
            QCOMPARE(server->waiting(), 0);
        }
        QCOMPARE(
            TestServer::run(teacher, QStringLiteral("SELECT COUNT(*) FROM jurnal j JOIN otvet o ON "
                                                    "o.kod = j.\"код\" WHERE fio = 'Вера' AND "
                                                    "posted_at IS NOT NULL AND posted_from = "
                                                    "'127.0.0.1'"))
                .toInt(),
            2);
    }
};

QTEST_GUILESS_MAIN(TestClassroom)
#include "tst_classroom.moc"
