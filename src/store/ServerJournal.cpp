#include "ServerJournal.h"

#include "CourseDatabase.h"
#include "Dataset.h"
#include "DateValue.h"
#include "LkError.h"

#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QUuid>

#include <algorithm>
#include <mutex>
#include <thread>

namespace {
// How long one turn of sending waiting records may keep the window busy.
constexpr int kSendSliceMs = 20;
// How long one attempt to reach the server may take; also the longest wait when the program
// closes during an attempt.
constexpr int kProbeTimeoutSeconds = 5;

// A Postgres array literal of the values; 0 stands for Null where `zeroIsNull`.
QString arrayText(const QList<int>& values, bool zeroIsNull = false)
{
    QStringList parts;
    for (int v : values)
        parts.append(zeroIsNull && v == 0 ? QStringLiteral("NULL") : QString::number(v));
    return QLatin1Char('{') + parts.join(QLatin1Char(',')) + QLatin1Char('}');
}
} // namespace

// The state a background connection attempt shares with its journal: the attempt reports to the
// journal only while the journal still exists.
struct ServerJournal::Probe
{
    std::mutex mutex;
    ServerJournal* owner = nullptr;
    // A connection handed over to the journal's thread and not yet taken.
    QString handedOver;
};

ServerJournal::ServerJournal(CourseDatabase& db, const QString& serverTag, QObject* parent)
    : QObject(parent), m_db(db), m_outbox(serverTag), m_probe(std::make_shared<Probe>())
{
    m_probe->owner = this;
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &ServerJournal::startProbe);
    m_sending.setSingleShot(true);
    m_sending.setInterval(0);
    connect(&m_sending, &QTimer::timeout, this, &ServerJournal::sendSome);
    // Records left by an earlier run (the program closed or killed while the server was away)
    // are sent once the connection is there.
    try {
        m_waiting = m_outbox.count();
    } catch (const LkError&) {
        m_waiting = 0;
    }
    if (m_waiting > 0)
        m_sending.start();
}

ServerJournal::~ServerJournal()
{
    {
        std::lock_guard<std::mutex> lock(m_probe->mutex);
        m_probe->owner = nullptr;
    }
    // The attempt uses the SQL driver, which must not outlive the program's objects; its
    // connection timeout bounds this wait.
    if (m_probeThread.joinable())
        m_probeThread.join();
    if (!m_probe->handedOver.isEmpty())
        QSqlDatabase::removeDatabase(m_probe->handedOver);
}

QString ServerJournal::statusText(int waiting)
{
    if (waiting <= 0)
        return {};
    return QStringLiteral("нет связи с сервером — записей в очереди: %1").arg(waiting);
}

void ServerJournal::setWaiting(int count)
{
    if (count == m_waiting)
        return;
    m_waiting = count;
    emit waitingChanged(count);
}

qint64 ServerJournal::post(Dataset& journal, JournalEntry entry)
{
    // A journal that is closed while the server answers reports itself before anything is
    // written; one closed because the server could not be reached leaves its records waiting.
    if (!journal.isActive() && !m_lost)
        journal.insert();
    const std::optional<qint64> key = post(entry);
    if (journal.isActive()) {
        // Shown at once; a record that waits has a stand-in key until the table is read again.
        journal.insert();
        try {
            journal.setValue(QStringLiteral("data"), entry.day);
            journal.setValue(QStringLiteral("fio"), entry.student);
            journal.setValue(QStringLiteral("gruppa"), entry.group);
            journal.setValue(QStringLiteral("urok"), entry.lesson);
            journal.setValue(QStringLiteral("ocenka"), entry.score);
            journal.postWritten(key ? *key : --m_provisionalKey);
        } catch (...) {
            journal.cancel();
            throw;
        }
    }
    return key.value_or(0);
}

std::optional<qint64> ServerJournal::post(JournalEntry& entry)
{
    if (entry.id.isEmpty())
        entry.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    m_lastId = entry.id;
    // While records wait, a new one waits behind them: the records arrive in the order posted.
    if (!m_lost && m_waiting == 0) {
        try {
            return send(entry);
        } catch (const LkError&) {
            if (alive())
                throw; // the server refused it: a retry would not mend that
            connectionLost();
        }
    }
    m_outbox.add(entry);
    setWaiting(m_outbox.count());
    if (!m_lost && !m_sending.isActive())
        m_sending.start();
    return std::nullopt;
}

bool ServerJournal::alive()
{
    if (!m_db.isOpen())
        return false;
    QSqlQuery q(m_db.database());
    return q.exec(QStringLiteral("SELECT 1")) && q.next();
}

qint64 ServerJournal::send(const JournalEntry& entry)
{
    if (!m_db.isOpen())
        m_db.open();
    if (!m_hasFunction)
        m_hasFunction = m_db.hasFunction(QStringLiteral("lk_post_journal"));
    QList<int> numbers;
    QList<int> chosen;
    QStringList right;
    for (const AnswerRow& a : entry.answers) {
        numbers.append(a.question);
        chosen.append(a.chosen >= 1 && a.chosen <= 5 ? a.chosen : 0);
        right.append(a.right ? QStringLiteral("t") : QStringLiteral("f"));
    }
    const QVariant lesson =
        entry.lesson.isNull() ? QVariant(QMetaType::fromType<QString>()) : entry.lesson;
    const double day = DateValue::fromDateTime(entry.day);
    if (*m_hasFunction) {
        // The server checks the values and stamps the record; the student's role may not write
        // the tables itself.
        QSqlQuery q(m_db.database());
        if (!q.prepare(QStringLiteral(
                "SELECT lk_post_journal(CAST(? AS uuid), CAST(? AS text), TIMESTAMP '1899-12-30 "
                "00:00' + CAST(? AS double precision) * INTERVAL '1 day', CAST(? AS integer), "
                "CAST(? AS text), CAST(? AS text), CAST(? AS integer[]), CAST(? AS integer[]), "
                "CAST(? AS boolean[]))")))
            CourseDatabase::fail(q.lastError());
        q.addBindValue(entry.id);
        q.addBindValue(lesson);
        q.addBindValue(day);
        q.addBindValue(entry.score);
        q.addBindValue(entry.student);
        q.addBindValue(entry.group);
        q.addBindValue(arrayText(numbers));
        q.addBindValue(arrayText(chosen, true));
        q.addBindValue(QLatin1Char('{') + right.join(QLatin1Char(',')) + QLatin1Char('}'));
        if (!q.exec() || !q.next()) {
            const QSqlError error = q.lastError();
            q.finish();
            CourseDatabase::fail(error);
        }
        return q.value(0).toLongLong();
    }

    const bool withIds = m_db.ensureRecordIds();
    if (!entry.answers.isEmpty())
        m_db.ensureAnswerTable();
    qint64 key = 0;
    m_db.inTransaction([&] {
        QSqlQuery q(m_db.database());
        const QString values = QStringLiteral(
            "(urok, data, ocenka, fio, gruppa%1) VALUES (?, TIMESTAMP '1899-12-30 00:00' + "
            "CAST(? AS double precision) * INTERVAL '1 day', ?, ?, ?%2)");
        if (!q.prepare(QStringLiteral("INSERT INTO jurnal ") +
                       (withIds ? values.arg(QStringLiteral(", uid"),
                                             QStringLiteral(", CAST(? AS uuid)")) +
                                      QStringLiteral(" ON CONFLICT (uid) DO NOTHING")
                                : values.arg(QString(), QString())) +
                       QStringLiteral(" RETURNING \"код\"")))
            CourseDatabase::fail(q.lastError());
        q.addBindValue(lesson);
        q.addBindValue(day);
        q.addBindValue(entry.score);
        q.addBindValue(entry.student);
        q.addBindValue(entry.group);
        if (withIds)
            q.addBindValue(entry.id);
        if (!q.exec()) {
            const QSqlError error = q.lastError();
            q.finish();
            CourseDatabase::fail(error);
        }
        if (q.next()) {
            key = q.value(0).toLongLong();
            q.finish();
            AnswerTable::insert(m_db, key, entry.answers);
            return;
        }
        // Sent before: the connection was lost after the server had stored it.
        q.finish();
        QSqlQuery known(m_db.database());
        known.prepare(QStringLiteral("SELECT \"код\" FROM jurnal WHERE uid = CAST(? AS uuid)"));
        known.addBindValue(entry.id);
        if (!known.exec() || !known.next())
            CourseDatabase::fail(known.lastError());
        key = known.value(0).toLongLong();
    });
    return key;
}

void ServerJournal::connectionLost()
{
    const bool wasLost = m_lost;
    m_lost = true;
    m_hasFunction.reset();
    m_db.close();
    if (!wasLost) {
        m_retryMs = kFirstRetryMs;
        emit connectedChanged(false);
    }
    if (!m_retry.isActive() && !m_probing)
        m_retry.start(m_retryMs);
}

void ServerJournal::startProbe()
{
    if (m_probing)
        return;
    m_probing = true;
    // The attempt runs beside the window: a server that does not answer may keep it waiting
    // for the whole connection timeout, and one that answers slowly (a whole class connecting
    // again at once) would hold the window for as long. The connection it makes is the one
    // the journal goes on with: the window never waits for a connection to be made.
    // A bounded attempt: the last value of a keyword is the one libpq takes.
    const QString options = m_db.serverConnectOptions() +
                            QStringLiteral(" connect_timeout=%1").arg(kProbeTimeoutSeconds);
    std::shared_ptr<Probe> probe = m_probe;
    QThread* home = thread();
    if (m_probeThread.joinable())
        m_probeThread.join(); // the last attempt has reported; its thread is ending
    m_probeThread = std::thread([options, probe, home] {
        const QString name =
            QStringLiteral("lk_server_") + QUuid::createUuid().toString(QUuid::Id128);
        bool reachable = false;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
            db.setConnectOptions(options);
            if (db.open()) {
                QSqlQuery q(db);
                reachable = q.exec(QStringLiteral("SELECT 1")) && q.next();
            }
            if (!reachable)
                db.close();
        }
        std::lock_guard<std::mutex> lock(probe->mutex);
        if (reachable && probe->owner) {
            // A connection belongs to the thread of its driver: the driver moves to the
            // journal's thread before the journal is told.
            QSqlDatabase::database(name, false).driver()->moveToThread(home);
            probe->handedOver = name;
        } else {
            QSqlDatabase::removeDatabase(name);
        }
        if (probe->owner)
            QMetaObject::invokeMethod(
                probe->owner,
                [owner = probe->owner, taken = reachable ? name : QString()] {
                    owner->probeDone(taken);
                },
                Qt::QueuedConnection);
    });
}

void ServerJournal::probeDone(const QString& connection)
{
    m_probing = false;
    bool reachable = !connection.isEmpty();
    if (reachable) {
        {
            std::lock_guard<std::mutex> lock(m_probe->mutex);
            m_probe->handedOver.clear();
        }
        try {
            m_db.adoptServerConnection(connection);
        } catch (const LkError&) {
            reachable = false;
        }
    }
    if (!reachable) {
        m_retryMs = std::min(m_retryMs * 2, kLongestRetryMs);
        m_retry.start(m_retryMs);
        return;
    }
    m_lost = false;
    m_retryMs = kFirstRetryMs;
    emit connectedChanged(true);
    // Connecting took a turn of the window already: the waiting records go in the next ones.
    m_sending.start();
}

void ServerJournal::sendSome()
{
    if (m_lost)
        return;
    QElapsedTimer slice;
    slice.start();
    // The slowest record of this turn so far: the next one is sent only if one as slow still
    // fits, so that the turn ends near its bound rather than a whole record past it.
    qint64 slowestNs = 0;
    bool worked = false;
    try {
        while (slice.nsecsElapsed() + slowestNs < qint64(kSendSliceMs) * 1000000) {
            const qint64 startedNs = slice.nsecsElapsed();
            const std::optional<JournalEntry> next = m_outbox.first();
            if (!next) {
                setWaiting(0);
                if (worked) {
                    // Records went in this turn: the tables are read again in a turn of their
                    // own.
                    m_sending.start();
                    return;
                }
                emit reconnected();
                return;
            }
            worked = true;
            try {
                send(*next);
                m_outbox.remove(next->id);
                slowestNs = std::max(slowestNs, slice.nsecsElapsed() - startedNs);
            } catch (const LkError& e) {
                if (!alive()) {
                    setWaiting(m_outbox.count());
                    connectionLost();
                    return;
                }
                m_outbox.setAside(next->id, e.message());
                emit recordRefused(e.message());
            }
        }
        setWaiting(m_outbox.count());
    } catch (const LkError& e) {
        // The outbox file itself failed: say so, and try again at the next chance.
        emit recordRefused(e.message());
        return;
    }
    m_sending.start();
}
