#include "Outbox.h"

#include "CourseDatabase.h"
#include "DateValue.h"
#include "LkError.h"

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QUuid>

namespace {
QString answersText(const QList<AnswerRow>& answers)
{
    QStringList parts;
    for (const AnswerRow& a : answers)
        parts.append(QStringLiteral("%1:%2:%3").arg(a.question).arg(a.chosen).arg(a.right ? 1 : 0));
    return parts.join(QLatin1Char(';'));
}

QList<AnswerRow> answersFrom(const QString& text)
{
    QList<AnswerRow> result;
    for (const QString& part : text.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QStringList f = part.split(QLatin1Char(':'));
        if (f.size() == 3)
            result.append({f[0].toInt(), f[1].toInt(), f[2] == QLatin1String("1")});
    }
    return result;
}

[[noreturn]] void failOutbox(const QSqlError& error)
{
    throw LkError(
        QStringLiteral("The record could not be kept for sending later: %1").arg(error.text()),
        LkErrorKind::Database);
}
} // namespace

Outbox::Outbox(QString serverTag, QString file)
    : m_tag(std::move(serverTag)), m_file(file.isEmpty() ? defaultFile() : std::move(file)),
      m_connection(QStringLiteral("lk_outbox_") + QUuid::createUuid().toString(QUuid::Id128))
{}

Outbox::~Outbox()
{
    if (QSqlDatabase::contains(m_connection)) {
        QSqlDatabase::database(m_connection, false).close();
        QSqlDatabase::removeDatabase(m_connection);
    }
}

QString Outbox::defaultFile()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
        .filePath(QStringLiteral("outbox.sqlite"));
}

void Outbox::open()
{
    if (QSqlDatabase::contains(m_connection) &&
        QSqlDatabase::database(m_connection, false).isOpen())
        return;
    QDir().mkpath(QFileInfo(m_file).absolutePath());
    QSqlDatabase db = QSqlDatabase::contains(m_connection)
                          ? QSqlDatabase::database(m_connection, false)
                          : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    db.setDatabaseName(m_file);
    // Two copies of the program of one user share the file: each waits for the other's write.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
    if (!db.open())
        failOutbox(db.lastError());
    QSqlQuery q(db);
    // Each record is on disk when add() returns.
    for (const char* sql :
         {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=FULL",
          "CREATE TABLE IF NOT EXISTS outbox (seq INTEGER PRIMARY KEY AUTOINCREMENT, server TEXT "
          "NOT NULL, id TEXT NOT NULL UNIQUE, urok TEXT, data REAL, ocenka INTEGER, fio TEXT, "
          "gruppa TEXT, answers TEXT)",
          "CREATE TABLE IF NOT EXISTS refused (seq INTEGER PRIMARY KEY AUTOINCREMENT, server TEXT, "
          "id TEXT, urok TEXT, data REAL, ocenka INTEGER, fio TEXT, gruppa TEXT, answers TEXT, "
          "reason TEXT, at TEXT DEFAULT CURRENT_TIMESTAMP)"}) {
        if (!q.exec(QString::fromLatin1(sql))) {
            const QSqlError error = q.lastError();
            db.close();
            failOutbox(error);
        }
    }
}

void Outbox::add(const JournalEntry& entry)
{
    open();
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.prepare(QStringLiteral("INSERT OR IGNORE INTO outbox (server, id, urok, data, ocenka, fio, "
                             "gruppa, answers) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"));
    q.addBindValue(m_tag);
    q.addBindValue(entry.id);
    q.addBindValue(entry.lesson.isNull() ? QVariant(QMetaType::fromType<QString>())
                                         : QVariant(entry.lesson.toString()));
    q.addBindValue(DateValue::fromDateTime(entry.day));
    q.addBindValue(entry.score);
    q.addBindValue(entry.student);
    q.addBindValue(entry.group);
    q.addBindValue(answersText(entry.answers));
    if (!q.exec())
        failOutbox(q.lastError());
}

std::optional<JournalEntry> Outbox::first()
{
    open();
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.prepare(QStringLiteral("SELECT id, urok, data, ocenka, fio, gruppa, answers FROM outbox "
                             "WHERE server = ? ORDER BY seq LIMIT 1"));
    q.addBindValue(m_tag);
    if (!q.exec())
        failOutbox(q.lastError());
    if (!q.next())
        return std::nullopt;
    JournalEntry e;
    e.id = q.value(0).toString();
    e.lesson = q.value(1).isNull() ? QVariant() : QVariant(q.value(1).toString());
    e.day = DateValue::toDateTime(q.value(2).toDouble());
    e.score = q.value(3).toInt();
    e.student = q.value(4).toString();
    e.group = q.value(5).toString();
    e.answers = answersFrom(q.value(6).toString());
    return e;
}

void Outbox::remove(const QString& id)
{
    open();
    // A copy resending its queue after the server came back removes record after record; a
    // flush to disk for each would keep the window waiting on the disk (and on every other
    // program that writes to it). The next add() flushes what is written before it.
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    if (!q.exec(QStringLiteral("PRAGMA synchronous=NORMAL")))
        failOutbox(q.lastError());
    const auto fullAgain = qScopeGuard([&q] { q.exec(QStringLiteral("PRAGMA synchronous=FULL")); });
    removeRow(id);
}

void Outbox::removeRow(const QString& id)
{
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.prepare(QStringLiteral("DELETE FROM outbox WHERE id = ?"));
    q.addBindValue(id);
    if (!q.exec())
        failOutbox(q.lastError());
}

void Outbox::setAside(const QString& id, const QString& reason)
{
    open();
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    db.transaction();
    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT INTO refused (server, id, urok, data, ocenka, fio, gruppa, "
                             "answers, reason) SELECT server, id, urok, data, ocenka, fio, gruppa, "
                             "answers, ? FROM outbox WHERE id = ?"));
    q.addBindValue(reason);
    q.addBindValue(id);
    if (!q.exec()) {
        const QSqlError error = q.lastError();
        db.rollback();
        failOutbox(error);
    }
    q.finish();
    removeRow(id);
    if (!db.commit())
        failOutbox(db.lastError());
}

int Outbox::count()
{
    open();
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.prepare(QStringLiteral("SELECT COUNT(*) FROM outbox WHERE server = ?"));
    q.addBindValue(m_tag);
    if (!q.exec() || !q.next())
        failOutbox(q.lastError());
    return q.value(0).toInt();
}
