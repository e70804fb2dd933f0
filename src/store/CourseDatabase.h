#pragma once

#include "FieldKind.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>

struct ColumnInfo
{
    QString name;
    FieldKind kind = FieldKind::Unknown;
};

// The connection to the course database and the few things that differ between database engines:
// how a connection is set up, how a table's columns and their kinds are found, which column
// identifies a row, how dates travel and how a new row's key comes back. Everything else the
// datasets do is plain, parameterised SQL.
//
// Two engines: the embedded SQLite file in the course root, and a PostgreSQL server shared by a
// classroom, named by a libpq connection string in the environment variable LEKTORIKA_DATABASE.
class ServerJournal;

class CourseDatabase
{
public:
    enum class Engine { Sqlite, Postgres };

    // The embedded course database: `fileName` resolved against the working directory.
    explicit CourseDatabase(QString fileName = QStringLiteral("db1.sqlite"),
                            QString connectionName = QStringLiteral("lk_course"));
    // A server database given by a libpq connection string in keyword=value form
    // ("service=course", "host=10.0.0.5 dbname=course user=student").
    static std::unique_ptr<CourseDatabase>
    server(const QString& connectionString, QString connectionName = QStringLiteral("lk_course"));
    // The course's database: the server LEKTORIKA_DATABASE names when it is set, else the file.
    static std::unique_ptr<CourseDatabase>
    forCourse(const QString& fileName, QString connectionName = QStringLiteral("lk_course"));
    // The connection string in LEKTORIKA_DATABASE, "" when there is none.
    static QString serverFromEnvironment();
    ~CourseDatabase();
    CourseDatabase(const CourseDatabase&) = delete;
    CourseDatabase& operator=(const CourseDatabase&) = delete;

    // Opens the connection. A missing file is made a new, empty course database only in a
    // folder that is not a course yet (no log.log there); else opening fails. Does nothing when
    // it is open. Throws LkError with the driver's text.
    void open();
    // Closes the connection; an embedded database's write-ahead log is emptied into the file.
    void close();
    bool isOpen() const;
    // Whether the embedded file could only be opened for reading (a read-only medium, folder or
    // file): the tables show, changes fail.
    bool isReadOnly() const { return m_readOnly; }

    // Makes `fileName` a new course database with the three tables and a password not yet set.
    // It is built in a temporary file beside it and moved into place when complete, so a
    // failure leaves no file. A file made meanwhile by someone else is kept. Throws LkError.
    static void createCourse(const QString& fileName);

    QSqlDatabase database() const;
    QString connectionName() const { return m_connectionName; }
    bool isSqlite() const;
    Engine engine() const { return m_engine; }
    // Where the data lives, for messages: the file name, or "the server database" (the
    // connection string may hold what nobody should see).
    QString displayName() const;

    // Columns of `table` in their order; throws the driver's text when the table cannot be read.
    QList<ColumnInfo> columns(const QString& table) const;
    // The column that identifies a row: the table's auto-increment key, or the engine's own
    // row identity. Returned as an SQL expression (quoted where needed).
    QString rowKey(const QString& table, const QList<ColumnInfo>& columns) const;
    // Whether the row key is one of the table's own columns (else it is read as a hidden column).
    static bool keyIsColumn(const QString& key, const QList<ColumnInfo>& columns);
    // The row key as it stands in SQL: the hidden row identity bare, a column quoted.
    static QString keySql(const QString& key);

    // The SQL that reads `column` of kind `kind` as the datasets keep it (dates as a number of
    // days), and the SQL a parameter of that kind is written through.
    QString selectSql(const QString& column, FieldKind kind) const;
    QString parameterSql(FieldKind kind) const;
    // A condition that holds when `column` still holds the value of a parameter as the datasets
    // read it (Null included).
    QString sameValueSql(const QString& column, FieldKind kind) const;
    // The clause an INSERT ends with so that it returns the new row's key ("" when the key comes
    // from QSqlQuery::lastInsertId()).
    QString returningSql(const QString& key) const;
    // After an INSERT with `returningSql`, the new row's key.
    static qint64 insertedKey(QSqlQuery& query, bool returning);
    bool returnsKeys() const { return m_engine == Engine::Postgres; }

    // Quotes an identifier for SQL ("код", "urok").
    static QString quoted(const QString& identifier);

    // Creates the three tables and the password record of a new course; on a server only the
    // tables that are missing.
    void createSchema();
    // The answers kept with each grade record (table otvet). A new course gets the table with the
    // others; a course made before it existed gets it here, the first time answers are written.
    void ensureAnswerTable();
    bool hasAnswerTable() { return !answerTableMissing(); }
    // Runs `work` in one transaction: all it writes is committed, or on an error none of it.
    void inTransaction(const std::function<void()>& work);

    // Sets the counter of `table`'s auto-increment key `key` past its largest value (after rows
    // were copied in with their keys).
    void resetKeyCounter(const QString& table, const QString& key);

    // On a server: the journal's posts that survive a lost connection (nullptr for the file).
    // Made at the first call; its outbox is in the user's data folder.
    ServerJournal* serverJournal();
    // Goes on with a server connection made elsewhere (a background attempt), open and owned by
    // this thread, in place of its own, which is closed. Throws LkError.
    void adoptServerConnection(const QString& connectionName);
    // The options the server connection is made with (the connection string among them): for
    // a second connection of the program's own, never for a message.
    QString serverConnectOptions() const;
    // Whether the server has a function of that name the program may call.
    bool hasFunction(const QString& name);
    // The journal's columns beyond the six the program shows: the record's id (unique, so a
    // record sent twice is stored once), when it was stored and from which address. Added on
    // first use to a server journal that lacks them. False when they are missing and this role
    // may not add them (a journal set up before them, posted to by a student): records then go
    // without an id, as they always did.
    bool ensureRecordIds();

    // Runs a statement of a seed script; used by the course tool.
    void exec(const QString& statement);

    // Throws LkError with the text of a failed query or connection: DatabaseBusy when the
    // database is locked by another connection, a plain message for a read-only database.
    [[noreturn]] static void fail(const QSqlError& error);

private:
    void openSqlite();
    void openConnection(const QString& name, const QString& file, bool readOnly, bool immutable);
    // Whether the open file has the tables of a course and a journal the program can use.
    bool hasCourseSchema() const;
    void openServer();
    bool serverTablesMissing();
    void ensureServerTables(QSqlDatabase& db);
    void createSqliteTables();
    void createServerTables();
    void insertFirstPassword();
    bool answerTableMissing();
    void createAnswerTable();
    QList<ColumnInfo> sqliteColumns(const QString& table) const;
    QList<ColumnInfo> serverColumns(const QString& table) const;
    // The driver's text with anything of the connection string that a message may echo
    // (a password, a stray word) blanked out.
    QString withoutSecrets(const QString& text) const;

    Engine m_engine = Engine::Sqlite;
    QString m_fileName;
    QString m_connectionString;
    QString m_connectionName;
    bool m_readOnly = false;
    // A server that could not be reached is not tried again at once: the openings of start-up
    // follow each other and each would wait for the connection timeout.
    QSqlError m_lastFailure;
    qint64 m_lastFailureAt = 0;
    bool m_answerTableSeen = false;
    bool m_recordIdsSeen = false;
    bool m_hasRecordIds = false;
    std::unique_ptr<ServerJournal> m_journal;
};
