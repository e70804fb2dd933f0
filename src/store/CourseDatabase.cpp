#include "CourseDatabase.h"

#include "FileSystemKind.h"
#include "LkError.h"
#include "LockWait.h"
#include "PasswordHash.h"
#include "ServerJournal.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <thread>

#ifdef __linux__
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace {
// How long one statement waits for the writes of other copies of the program on the same file
// before it fails with SQLITE_BUSY; LockWait then keeps the window alive and tries again.
constexpr int kSqliteBusyMs = LockWait::kSliceMs;
// How long closing waits for other copies' readers to let the write-ahead log be emptied.
constexpr int kCloseCheckpointMs = 2000;

// Called while another copy holds the file's write lock. SQLite's own wait sleeps the longer the
// longer it has waited, so among many writers a copy that has waited long seldom gets its turn
// and gives up; this one looks often, and more often the longer it has waited.
int waitForWriteLock(void* limit, int attempt)
{
    thread_local QElapsedTimer waited;
    if (attempt == 0)
        waited.start();
    if (waited.elapsed() >= *static_cast<const int*>(limit))
        return 0;
    const int micros = (attempt < 20 ? 4000 : 1000) + int(QRandomGenerator::global()->bounded(500));
    std::this_thread::sleep_for(std::chrono::microseconds(micros));
    return 1;
}

// The connection timeout of a server, unless one is set in libpq's own ways.
constexpr int kServerConnectTimeoutS = 5;
// How long a failed connection to a server stands for the next attempts.
constexpr qint64 kServerRetryMs = 3000;
// The lock under which copies of the program create the server's tables.
constexpr qint64 kSchemaLockKey = 0x4c656b746f72; // "Lektor"

// The hidden row identity of the tables without a key of their own (urok, pas): SQLite's own
// rowid, and a column of that name on a server.
const QString kRowId = QStringLiteral("rowid");

// Days since 1899-12-30 to 1970-01-01, the epoch of the server's timestamps.
constexpr int kUnixEpochDays = 25569;

// The journal as the program needs it: a file whose tables lack these is not a course database.
struct JournalColumn
{
    const char* name;
    FieldKind kind;
};
constexpr JournalColumn kJournalColumns[] = {
    {"код", FieldKind::AutoInc},    {"urok", FieldKind::WideString},
    {"data", FieldKind::DateTime},  {"ocenka", FieldKind::Integer},
    {"fio", FieldKind::WideString}, {"gruppa", FieldKind::WideString},
};

bool isBusy(const QSqlError& error)
{
    // SQLite's primary codes SQLITE_BUSY and SQLITE_LOCKED.
    const QString code = error.nativeErrorCode();
    return code == QLatin1String("5") || code == QLatin1String("6");
}

bool isReadOnlyError(const QSqlError& error)
{
    return error.nativeErrorCode() == QLatin1String("8"); // SQLITE_READONLY
}

sqlite3* nativeHandle(const QSqlDatabase& db)
{
    const QVariant handle = db.driver()->handle();
    if (handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0)
        return *static_cast<sqlite3* const*>(handle.constData());
    return nullptr;
}

// Moves the finished new database into place unless a file of that name appeared meanwhile
// (another copy of the program made the course at the same moment): then that one stays.
// Returns false in that case.
bool moveIntoPlace(const QString& from, const QString& to)
{
#ifdef __linux__
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
#ifdef SYS_renameat2
    if (syscall(SYS_renameat2, AT_FDCWD, source.constData(), AT_FDCWD, target.constData(),
                1 /* RENAME_NOREPLACE */) == 0)
        return true;
    if (errno == EEXIST)
        return false;
#endif
    // File systems without that (many network ones): a hard link fails as well when the name
    // is taken.
    if (::link(source.constData(), target.constData()) == 0) {
        ::unlink(source.constData());
        return true;
    }
    if (errno == EEXIST)
        return false;
    if (QFileInfo::exists(to))
        return false;
    if (std::rename(source.constData(), target.constData()) == 0)
        return true;
    throw LkError(QStringLiteral("Cannot create file \"%1\". %2")
                      .arg(QDir::toNativeSeparators(to), QString::fromLocal8Bit(strerror(errno))),
                  LkErrorKind::FileCreate);
#else
    if (QFileInfo::exists(to))
        return false;
    if (!QFile::rename(from, to))
        throw LkError(QStringLiteral("Cannot create file \"%1\"").arg(to), LkErrorKind::FileCreate);
    return true;
#endif
}

void syncFolder([[maybe_unused]] const QString& folder)
{
#ifdef __linux__
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
#endif
}

// Whether this process cannot change the file or create files beside it (a course on a CD, a
// read-only mount, a folder shared read-only).
bool cannotWrite(const QFileInfo& file)
{
    const QString folder = file.absolutePath();
    if (FileSystemKind::isReadOnlyMount(folder))
        return true;
#ifdef __linux__
    return ::access(QFile::encodeName(file.absoluteFilePath()).constData(), W_OK) != 0 ||
           ::access(QFile::encodeName(folder).constData(), W_OK | X_OK) != 0;
#else
    return !file.isWritable();
#endif
}

FieldKind kindFromServerType(const QString& type, bool automatic)
{
    if (type == QLatin1String("integer") || type == QLatin1String("bigint") ||
        type == QLatin1String("smallint"))
        return automatic ? FieldKind::AutoInc : FieldKind::Integer;
    if (type == QLatin1String("text") || type.startsWith(QLatin1String("character")))
        return FieldKind::WideString;
    if (type.startsWith(QLatin1String("timestamp")) || type == QLatin1String("date"))
        return FieldKind::DateTime;
    if (type == QLatin1String("double precision") || type == QLatin1String("real") ||
        type == QLatin1String("numeric"))
        return FieldKind::Float;
    if (type == QLatin1String("boolean"))
        return FieldKind::Boolean;
    if (type == QLatin1String("bytea"))
        return FieldKind::Blob;
    return FieldKind::Unknown;
}

FieldKind kindFromDeclaredType(const QString& declared, bool primaryKey)
{
    const QString type = declared.toUpper();
    if (type.contains(QLatin1String("INT")))
        return primaryKey && type == QLatin1String("INTEGER") ? FieldKind::AutoInc
                                                              : FieldKind::Integer;
    if (type.contains(QLatin1String("DATE")) || type.contains(QLatin1String("TIME")))
        return FieldKind::DateTime;
    if (type.contains(QLatin1String("CHAR")) || type.contains(QLatin1String("TEXT")) ||
        type.contains(QLatin1String("CLOB")) || type.isEmpty())
        return FieldKind::WideString;
    if (type.contains(QLatin1String("BOOL")))
        return FieldKind::Boolean;
    if (type.contains(QLatin1String("REAL")) || type.contains(QLatin1String("FLOA")) ||
        type.contains(QLatin1String("DOUB")) || type.contains(QLatin1String("NUM")) ||
        type.contains(QLatin1String("DEC")))
        return FieldKind::Float;
    if (type.contains(QLatin1String("BLOB")))
        return FieldKind::Blob;
    return FieldKind::Unknown;
}
} // namespace

CourseDatabase::CourseDatabase(QString fileName, QString connectionName)
    : m_fileName(std::move(fileName)), m_connectionName(std::move(connectionName))
{}

std::unique_ptr<CourseDatabase> CourseDatabase::server(const QString& connectionString,
                                                       QString connectionName)
{
    auto db = std::make_unique<CourseDatabase>(QString(), std::move(connectionName));
    db->m_engine = Engine::Postgres;
    db->m_connectionString = connectionString.trimmed();
    return db;
}

ServerJournal* CourseDatabase::serverJournal()
{
    if (m_engine != Engine::Postgres)
        return nullptr;
    if (!m_journal) {
        // The outbox keeps the records of each server apart, by a digest of its string.
        const QString tag = QString::fromLatin1(
            QCryptographicHash::hash(m_connectionString.toUtf8(), QCryptographicHash::Sha256)
                .toHex()
                .left(32));
        m_journal = std::make_unique<ServerJournal>(*this, tag);
    }
    return m_journal.get();
}

QString CourseDatabase::serverConnectOptions() const
{
    return QStringLiteral("fallback_application_name=lektorika ") + m_connectionString;
}

bool CourseDatabase::hasFunction(const QString& name)
{
    QSqlQuery q(database());
    q.prepare(QStringLiteral("SELECT EXISTS (SELECT 1 FROM pg_proc WHERE proname = CAST(? AS "
                             "text) AND pg_function_is_visible(oid))"));
    q.addBindValue(name);
    if (!q.exec() || !q.next())
        fail(q.lastError());
    return q.value(0).toBool();
}

bool CourseDatabase::ensureRecordIds()
{
    if (m_recordIdsSeen && isOpen())
        return m_hasRecordIds;
    const auto missing = [this] {
        QSqlQuery q(database());
        if (!q.exec(QStringLiteral("SELECT NOT EXISTS (SELECT 1 FROM pg_attribute WHERE attrelid "
                                   "= to_regclass('jurnal') AND attname = 'uid' AND NOT "
                                   "attisdropped)")) ||
            !q.next())
            fail(q.lastError());
        return q.value(0).toBool();
    };
    m_hasRecordIds = true;
    if (missing()) {
        QSqlQuery owner(database());
        if (!owner.exec(QStringLiteral("SELECT pg_has_role(relowner, 'USAGE') FROM pg_class "
                                       "WHERE oid = to_regclass('jurnal')")) ||
            !owner.next())
            fail(owner.lastError());
        if (!owner.value(0).toBool()) {
            m_hasRecordIds = false;
            m_recordIdsSeen = true;
            return false;
        }
        inTransaction([&] {
            exec(QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(kSchemaLockKey));
            if (!missing())
                return;
            // Records made before have no stamps: the defaults are set after the columns are
            // added, so that those stay Null instead of taking the moment of this change.
            exec(QStringLiteral("ALTER TABLE jurnal ADD COLUMN IF NOT EXISTS uid uuid UNIQUE, "
                                "ADD COLUMN IF NOT EXISTS posted_at timestamptz, ADD COLUMN IF "
                                "NOT EXISTS posted_from inet"));
            exec(QStringLiteral("ALTER TABLE jurnal ALTER COLUMN posted_at SET DEFAULT now(), "
                                "ALTER COLUMN posted_from SET DEFAULT inet_client_addr()"));
        });
    }
    m_recordIdsSeen = true;
    return true;
}

std::unique_ptr<CourseDatabase> CourseDatabase::forCourse(const QString& fileName,
                                                          QString connectionName)
{
    const QString server = serverFromEnvironment();
    if (!server.isEmpty())
        return CourseDatabase::server(server, std::move(connectionName));
    return std::make_unique<CourseDatabase>(fileName, std::move(connectionName));
}

QString CourseDatabase::serverFromEnvironment()
{
    return qEnvironmentVariable("LEKTORIKA_DATABASE").trimmed();
}

CourseDatabase::~CourseDatabase()
{
    close();
    if (QSqlDatabase::contains(m_connectionName))
        QSqlDatabase::removeDatabase(m_connectionName);
}

QSqlDatabase CourseDatabase::database() const
{
    return QSqlDatabase::database(m_connectionName, false);
}

bool CourseDatabase::isOpen() const
{
    return QSqlDatabase::contains(m_connectionName) && database().isOpen();
}

bool CourseDatabase::isSqlite() const
{
    return database().driverName() == QLatin1String("QSQLITE");
}

QString CourseDatabase::displayName() const
{
    return m_engine == Engine::Postgres ? QStringLiteral("the server database") : m_fileName;
}

void CourseDatabase::fail(const QSqlError& error)
{
    QString text = error.text().trimmed();
    if (text.isEmpty())
        text = QStringLiteral("Unknown database error");
    if (isBusy(error))
        throw DatabaseBusy(text);
    if (isReadOnlyError(error))
        throw LkError(QStringLiteral("The course database is read-only: the change was not "
                                     "saved (%1)")
                          .arg(text),
                      LkErrorKind::Database);
    throw LkError(text, LkErrorKind::Database);
}

void CourseDatabase::open()
{
    if (isOpen())
        return;
    if (m_engine == Engine::Postgres)
        openServer();
    else
        LockWait::run(QStringLiteral("The course database was not opened"),
                      [this] { openSqlite(); });
}

void CourseDatabase::openConnection(const QString& name, const QString& file, bool readOnly,
                                    bool immutable)
{
    QSqlDatabase db = QSqlDatabase::contains(name)
                          ? QSqlDatabase::database(name, false)
                          : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    if (!db.isValid())
        throw LkError(QStringLiteral("The SQLite database driver is not available"),
                      LkErrorKind::Database);
    QStringList options;
    if (readOnly)
        options << QStringLiteral("QSQLITE_OPEN_READONLY");
    if (immutable) {
        // Nobody can change a file on a read-only medium: SQLite may then read it without the
        // shared-memory file a write-ahead log needs, which cannot be made there.
        options << QStringLiteral("QSQLITE_OPEN_URI");
        db.setDatabaseName(
            QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath()).toString(QUrl::FullyEncoded) +
            QStringLiteral("?immutable=1"));
    } else {
        db.setDatabaseName(file);
    }
    db.setConnectOptions(options.join(QLatin1Char(';')));
    if (!db.open()) {
        const QSqlError error = db.lastError();
        db.close();
        fail(error);
    }
    // Other copies of the program may use the same course at the same time: wait for their
    // writes a moment, then let LockWait keep the window alive while trying again.
    if (sqlite3* native = nativeHandle(db))
        sqlite3_busy_handler(native, waitForWriteLock, const_cast<int*>(&kSqliteBusyMs));
}

void CourseDatabase::openSqlite()
{
    const QFileInfo file(m_fileName);
    if (!file.exists()) {
        // Only a new course gets a new database: a folder that already holds a topic outline is
        // a course whose database is missing (a PC started in the wrong folder, a file not
        // copied), and an empty stand-in would hide that and open the teacher's tools.
        if (QFileInfo::exists(QDir(file.absolutePath()).filePath(QStringLiteral("log.log"))))
            throw LkError(QStringLiteral("Could not find file '%1'.")
                              .arg(QDir::toNativeSeparators(file.absoluteFilePath())),
                          LkErrorKind::Database);
        createCourse(m_fileName);
    }

    m_readOnly = cannotWrite(file);
    const bool network = FileSystemKind::isNetwork(file.absolutePath());
    openConnection(m_connectionName, m_fileName, m_readOnly, false);
    QSqlDatabase db = database();
    try {
        bool course = false;
        try {
            course = hasCourseSchema();
        } catch (const DatabaseBusy&) {
            throw;
        } catch (const LkError&) {
            if (!m_readOnly)
                throw;
            // A file in write-ahead-log mode on a read-only medium: read it as it stands.
            db.close();
            openConnection(m_connectionName, m_fileName, true, true);
            db = database();
            course = hasCourseSchema();
        }
        QSqlQuery q(db);
        // The journal mode is the file's own: it is set only on a course database, never on
        // another SQLite file that happens to bear the name. Write-ahead logging lets readers
        // and one writer work side by side, but needs memory shared by all users of the file,
        // which network file systems do not give; there, and on a medium that cannot be
        // written, the rollback journal.
        if (course && !m_readOnly) {
            const QString wanted = network ? QStringLiteral("delete") : QStringLiteral("wal");
            if (!q.exec(QStringLiteral("PRAGMA journal_mode")) || !q.next())
                fail(q.lastError());
            const QString current = q.value(0).toString().toLower();
            q.finish();
            // Leaving WAL needs the file to itself; while another copy holds it, it stays.
            if (current != wanted &&
                !q.exec(QStringLiteral("PRAGMA journal_mode=%1").arg(wanted)) &&
                wanted == QLatin1String("wal"))
                fail(q.lastError());
            q.finish();
        }
        // Every post is committed to disk before it returns.
        if (!q.exec(QStringLiteral("PRAGMA synchronous=FULL")))
            fail(q.lastError());
    } catch (...) {
        db.close();
        throw;
    }
}

bool CourseDatabase::hasCourseSchema() const
{
    QSqlQuery q(database());
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT lower(name) FROM sqlite_master WHERE type = 'table'")))
        fail(q.lastError());
    QStringList tables;
    while (q.next())
        tables.append(q.value(0).toString());
    if (q.lastError().isValid())
        fail(q.lastError());
    for (const char* table : {"urok", "jurnal", "pas"}) {
        if (!tables.contains(QLatin1String(table)))
            return false;
    }
    const QList<ColumnInfo> journal = sqliteColumns(QStringLiteral("jurnal"));
    for (const JournalColumn& wanted : kJournalColumns) {
        const QString name = QString::fromUtf8(wanted.name);
        const bool fits = std::any_of(journal.begin(), journal.end(), [&](const ColumnInfo& c) {
            return c.name.compare(name, Qt::CaseInsensitive) == 0 &&
                   fieldKindFits(wanted.kind, c.kind);
        });
        if (!fits)
            return false;
    }
    return true;
}

void CourseDatabase::createCourse(const QString& fileName)
{
    const QFileInfo target(fileName);
    const QString folder = target.absolutePath();
    // Built whole beside its final place and then moved there, so that a failure (a full disk,
    // a folder that cannot be written) leaves no half-made database that later starts would
    // take for the course.
    const QString temporary = QDir(folder).filePath(
        QStringLiteral(".%1.new-%2-%3")
            .arg(target.fileName())
            .arg(QCoreApplication::applicationPid())
            .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')));
    const auto removeTemporary = [&] {
        QFile::remove(temporary);
        QFile::remove(temporary + QStringLiteral("-journal"));
    };
    const QString connection = QStringLiteral("lk_new_course_") + temporary;
    try {
        {
            CourseDatabase builder(temporary, connection);
            builder.openConnection(connection, temporary, false, false);
            builder.exec(QStringLiteral("PRAGMA synchronous=FULL"));
            builder.createSchema();
            builder.close();
        }
        if (!moveIntoPlace(temporary, target.absoluteFilePath()))
            removeTemporary();
        syncFolder(folder);
    } catch (const LkError& e) {
        removeTemporary();
        if (e.kind() == LkErrorKind::FileCreate)
            throw;
        throw LkError(QStringLiteral("Cannot create file \"%1\". %2")
                          .arg(QDir::toNativeSeparators(target.absoluteFilePath()), e.message()),
                      LkErrorKind::FileCreate);
    }
}

void CourseDatabase::openServer()
{
    if (m_lastFailure.isValid() &&
        QDateTime::currentMSecsSinceEpoch() - m_lastFailureAt < kServerRetryMs)
        fail(m_lastFailure);

    // Qt hands the string to libpq after its own keywords, turning every ';' into a blank and
    // putting a blank in front, which a URI does not survive.
    if (m_connectionString.startsWith(QLatin1String("postgresql://")) ||
        m_connectionString.startsWith(QLatin1String("postgres://")))
        throw LkError(QStringLiteral("The connection string of the course database must be "
                                     "written as keyword=value pairs, not as a URI"),
                      LkErrorKind::Database);
    if (m_connectionString.contains(QLatin1Char(';')))
        throw LkError(
            QStringLiteral("The connection string of the course database must not contain \";\""),
            LkErrorKind::Database);

    QSqlDatabase db = QSqlDatabase::contains(m_connectionName)
                          ? QSqlDatabase::database(m_connectionName, false)
                          : QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), m_connectionName);
    if (!db.isValid())
        throw LkError(QStringLiteral("The PostgreSQL database driver is not available"),
                      LkErrorKind::Database);

    // An unreachable server must not hold start-up for the minutes a TCP connect may take.
    // libpq reads the environment only for what neither the string nor a service file gives,
    // so both still override this default.
    if (qEnvironmentVariableIsEmpty("PGCONNECT_TIMEOUT"))
        qputenv("PGCONNECT_TIMEOUT", QByteArray::number(kServerConnectTimeoutS));
    // Later keywords win: the user's string overrides this one.
    db.setConnectOptions(serverConnectOptions());
    if (!db.open()) {
        const QSqlError error = db.lastError();
        m_lastFailure = QSqlError(withoutSecrets(error.driverText()),
                                  withoutSecrets(error.databaseText()), error.type());
        m_lastFailureAt = QDateTime::currentMSecsSinceEpoch();
        fail(m_lastFailure);
    }
    m_lastFailure = QSqlError();
    ensureServerTables(db);
}

void CourseDatabase::adoptServerConnection(const QString& connectionName)
{
    if (m_engine != Engine::Postgres || connectionName == m_connectionName)
        return;
    close();
    if (QSqlDatabase::contains(m_connectionName))
        QSqlDatabase::removeDatabase(m_connectionName);
    m_connectionName = connectionName;
    m_lastFailure = QSqlError();
    m_answerTableSeen = false;
    m_recordIdsSeen = false;
    QSqlDatabase db = database();
    if (!db.isOpen())
        throw LkError(QStringLiteral("The connection to the server was lost"),
                      LkErrorKind::Database);
    ensureServerTables(db);
}

void CourseDatabase::ensureServerTables(QSqlDatabase& db)
{
    try {
        if (serverTablesMissing()) {
            // Copies of the program that start together on a new database create the tables
            // one after the other. The lock is taken before the transaction begins, so that the
            // transaction sees the tables another copy has just created.
            exec(QStringLiteral("SELECT pg_advisory_lock(%1)").arg(kSchemaLockKey));
            try {
                createSchema();
            } catch (...) {
                QSqlQuery(db).exec(
                    QStringLiteral("SELECT pg_advisory_unlock(%1)").arg(kSchemaLockKey));
                throw;
            }
            exec(QStringLiteral("SELECT pg_advisory_unlock(%1)").arg(kSchemaLockKey));
        }
    } catch (...) {
        db.close(); // which drops the lock as well
        throw;
    }
}

bool CourseDatabase::serverTablesMissing()
{
    QSqlQuery q(database());
    if (!q.exec(QStringLiteral("SELECT to_regclass('urok') IS NULL OR to_regclass('jurnal') IS "
                               "NULL OR to_regclass('pas') IS NULL")) ||
        !q.next())
        fail(q.lastError());
    return q.value(0).toBool();
}

QString CourseDatabase::withoutSecrets(const QString& text) const
{
    // libpq's messages name what the connection was made with: host names and addresses,
    // ports, socket folders, users, databases, options; some of it comes from a service file
    // rather than the string. None of it is shown: every value of the string, every quoted
    // name, every address and port number is blanked out.
    QString result = text;
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    const QStringList words = m_connectionString.split(blanks, Qt::SkipEmptyParts);
    QStringList values;
    for (const QString& word : words) {
        const qsizetype eq = word.indexOf(QLatin1Char('='));
        QString value = eq < 0 ? word : word.mid(eq + 1);
        if (value.size() > 1 && value.startsWith(QLatin1Char('\'')) &&
            value.endsWith(QLatin1Char('\'')))
            value = value.mid(1, value.size() - 2);
        if (!value.isEmpty())
            values.append(value);
    }
    // Longer values first, so that one holding another is blanked whole.
    std::sort(values.begin(), values.end(),
              [](const QString& a, const QString& b) { return a.size() > b.size(); });
    for (const QString& value : values)
        result.replace(value, QStringLiteral("..."));
    static const QRegularExpression quotedName(QStringLiteral("\"[^\"]*\""));
    for (qsizetype from = 0;;) {
        const QRegularExpressionMatch m = quotedName.match(result, from);
        if (!m.hasMatch())
            break;
        // The '"="' of libpq's own syntax message is no part of the string.
        const QString blank =
            m.captured() == QLatin1String("\"=\"") ? m.captured() : QStringLiteral("\"...\"");
        result.replace(m.capturedStart(), m.capturedLength(), blank);
        from = m.capturedStart() + blank.size();
    }
    static const QRegularExpression address(
        QStringLiteral("\\b(\\d{1,3}(\\.\\d{1,3}){3}|[0-9a-fA-F]*:[0-9a-fA-F:]*:[0-9a-fA-F]+)\\b"));
    result.replace(address, QStringLiteral("..."));
    static const QRegularExpression port(QStringLiteral("\\bport \\d+"),
                                         QRegularExpression::CaseInsensitiveOption);
    result.replace(port, QStringLiteral("port ..."));
    // libpq indents its hints ("\tIs the server running ..."); a message box shows them flush.
    static const QRegularExpression indent(QStringLiteral("\n[ \t]+"));
    result.replace(indent, QStringLiteral("\n"));
    return result;
}

void CourseDatabase::close()
{
    if (!QSqlDatabase::contains(m_connectionName))
        return;
    QSqlDatabase db = database();
    if (!db.isOpen())
        return;
    if (m_engine == Engine::Sqlite && !m_readOnly) {
        // Records committed to the write-ahead log are in the database file itself once the
        // program is closed, so that a copy of that one file (a backup, a course carried to
        // another PC) holds them all, even while other copies keep the course open.
        if (sqlite3* native = nativeHandle(db)) {
            sqlite3_busy_handler(native, waitForWriteLock, const_cast<int*>(&kCloseCheckpointMs));
            sqlite3_wal_checkpoint_v2(native, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr,
                                      nullptr);
        }
    }
    db.close();
}

QString CourseDatabase::quoted(const QString& identifier)
{
    QString escaped = identifier;
    escaped.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

QList<ColumnInfo> CourseDatabase::columns(const QString& table) const
{
    return m_engine == Engine::Postgres ? serverColumns(table) : sqliteColumns(table);
}

QList<ColumnInfo> CourseDatabase::sqliteColumns(const QString& table) const
{
    QList<ColumnInfo> result;
    QSqlQuery q(database());
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("PRAGMA table_info(%1)").arg(quoted(table))))
        fail(q.lastError());
    int primaryKeys = 0;
    QList<std::pair<QString, bool>> declared;
    while (q.next()) {
        const bool pk = q.value(5).toInt() > 0;
        primaryKeys += pk ? 1 : 0;
        result.append({q.value(1).toString(), FieldKind::Unknown});
        declared.append({q.value(2).toString(), pk});
    }
    if (result.isEmpty())
        throw LkError(QStringLiteral("no such table: %1").arg(table), LkErrorKind::Database);
    // Only a lone INTEGER PRIMARY KEY stands for the row identity and is assigned by the engine.
    for (qsizetype i = 0; i < result.size(); ++i)
        result[i].kind =
            kindFromDeclaredType(declared[i].first, declared[i].second && primaryKeys == 1);
    return result;
}

QList<ColumnInfo> CourseDatabase::serverColumns(const QString& table) const
{
    QSqlQuery q(database());
    q.setForwardOnly(true);
    if (!q.prepare(QStringLiteral(
            "SELECT a.attname, format_type(a.atttypid, NULL), a.attidentity <> '' OR "
            "COALESCE(pg_get_expr(d.adbin, d.adrelid) LIKE 'nextval(%', false) "
            "FROM pg_attribute a LEFT JOIN pg_attrdef d "
            "ON d.adrelid = a.attrelid AND d.adnum = a.attnum "
            "WHERE a.attrelid = to_regclass(CAST(? AS text)) AND a.attnum > 0 AND "
            "NOT a.attisdropped ORDER BY a.attnum")))
        fail(q.lastError());
    q.addBindValue(quoted(table));
    if (!q.exec())
        fail(q.lastError());
    QList<ColumnInfo> result;
    bool any = false;
    while (q.next()) {
        any = true;
        const QString name = q.value(0).toString();
        if (name == kRowId)
            continue; // the hidden row identity, as SQLite's rowid is
        result.append({name, kindFromServerType(q.value(1).toString(), q.value(2).toBool())});
    }
    if (!any)
        throw LkError(QStringLiteral("no such table: %1").arg(table), LkErrorKind::Database);
    return result;
}

QString CourseDatabase::rowKey(const QString&, const QList<ColumnInfo>& columns) const
{
    for (const ColumnInfo& c : columns) {
        if (c.kind == FieldKind::AutoInc)
            return c.name;
    }
    return kRowId;
}

QString CourseDatabase::keySql(const QString& key)
{
    return key == kRowId ? key : quoted(key);
}

QString CourseDatabase::selectSql(const QString& column, FieldKind kind) const
{
    // A server keeps real timestamps (readable by any SQL tool); the datasets keep days. The
    // arithmetic runs without time zones, so a date stays the date it was written as.
    if (m_engine == Engine::Postgres && kind == FieldKind::DateTime)
        return QStringLiteral("CAST(EXTRACT(EPOCH FROM CAST(%1 AS timestamp)) / 86400 + %2 AS "
                              "double precision)")
            .arg(quoted(column))
            .arg(kUnixEpochDays);
    return quoted(column);
}

QString CourseDatabase::parameterSql(FieldKind kind) const
{
    if (m_engine == Engine::Postgres && kind == FieldKind::DateTime)
        return QStringLiteral(
            "TIMESTAMP '1899-12-30 00:00' + CAST(? AS double precision) * INTERVAL '1 day'");
    return QStringLiteral("?");
}

QString CourseDatabase::sameValueSql(const QString& column, FieldKind kind) const
{
    // Texts are compared as texts, whatever the engine kept (a column without a declared type
    // may hold a number that was read as its text).
    if (m_engine == Engine::Postgres) {
        if (kind == FieldKind::WideString)
            return QStringLiteral("CAST(%1 AS text) IS NOT DISTINCT FROM CAST(? AS text)")
                .arg(quoted(column));
        return selectSql(column, kind) + QStringLiteral(" IS NOT DISTINCT FROM ") +
               parameterSql(kind);
    }
    if (kind == FieldKind::WideString)
        return QStringLiteral("CAST(%1 AS TEXT) IS ?").arg(quoted(column));
    return quoted(column) + QStringLiteral(" IS ?");
}

QString CourseDatabase::returningSql(const QString& key) const
{
    // The server's driver has no last insert id for a table without OIDs.
    if (m_engine == Engine::Postgres)
        return QStringLiteral(" RETURNING ") + keySql(key);
    return {};
}

qint64 CourseDatabase::insertedKey(QSqlQuery& query, bool returning)
{
    if (!returning)
        return query.lastInsertId().toLongLong();
    if (!query.next())
        fail(query.lastError());
    return query.value(0).toLongLong();
}

bool CourseDatabase::keyIsColumn(const QString& key, const QList<ColumnInfo>& columns)
{
    for (const ColumnInfo& c : columns) {
        if (c.name.compare(key, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

void CourseDatabase::exec(const QString& statement)
{
    QSqlQuery q(database());
    if (!q.exec(statement))
        fail(q.lastError());
}

void CourseDatabase::createSchema()
{
    QSqlDatabase db = database();
    if (!db.transaction())
        fail(db.lastError());
    try {
        if (m_engine == Engine::Postgres)
            createServerTables();
        else
            createSqliteTables();
    } catch (...) {
        db.rollback();
        throw;
    }
    if (!db.commit()) {
        const QSqlError error = db.lastError();
        db.rollback();
        fail(error);
    }
}

void CourseDatabase::createSqliteTables()
{
    exec(QStringLiteral("CREATE TABLE IF NOT EXISTS urok (urok TEXT, htm TEXT, jpg TEXT, "
                        "avi TEXT, test TEXT, mid TEXT, wav TEXT, exe TEXT)"));
    exec(QStringLiteral("CREATE TABLE IF NOT EXISTS jurnal (\"код\" INTEGER PRIMARY KEY "
                        "AUTOINCREMENT, urok VARCHAR(250), data DATETIME, ocenka INTEGER, "
                        "fio VARCHAR(50), gruppa VARCHAR(50))"));
    exec(QStringLiteral("CREATE TABLE IF NOT EXISTS pas (pas TEXT)"));
    createAnswerTable();
    QSqlQuery count(database());
    if (!count.exec(QStringLiteral("SELECT COUNT(*) FROM pas")) || !count.next())
        fail(count.lastError());
    if (count.value(0).toInt() == 0)
        insertFirstPassword();
}

void CourseDatabase::createServerTables()
{
    QSqlQuery q(database());
    const auto missing = [&](const char* table) {
        if (!q.exec(QStringLiteral("SELECT to_regclass('%1') IS NULL").arg(QLatin1String(table))) ||
            !q.next())
            fail(q.lastError());
        return q.value(0).toBool();
    };
    // Keys may be given on insert, so a course copied in keeps its journal keys.
    if (missing("urok"))
        exec(QStringLiteral("CREATE TABLE urok (rowid bigint GENERATED BY DEFAULT AS IDENTITY "
                            "PRIMARY KEY, urok text, htm text, jpg text, avi text, test text, "
                            "mid text, wav text, exe text)"));
    if (missing("jurnal"))
        exec(QStringLiteral("CREATE TABLE jurnal (\"код\" integer GENERATED BY DEFAULT AS "
                            "IDENTITY PRIMARY KEY, urok varchar(250), data timestamp, "
                            "ocenka integer, fio varchar(50), gruppa varchar(50), uid uuid "
                            "UNIQUE, posted_at timestamptz DEFAULT now(), posted_from inet "
                            "DEFAULT inet_client_addr())"));
    if (missing("pas")) {
        exec(QStringLiteral("CREATE TABLE pas (rowid bigint GENERATED BY DEFAULT AS IDENTITY "
                            "PRIMARY KEY, pas text)"));
        insertFirstPassword();
    }
    if (missing("otvet"))
        createAnswerTable();
}

void CourseDatabase::insertFirstPassword()
{
    // A new course has no password yet: the password dialog asks its teacher for one first.
    QSqlQuery insert(database());
    if (!insert.prepare(QStringLiteral("INSERT INTO pas (pas) VALUES (?)")))
        fail(insert.lastError());
    insert.addBindValue(PasswordHash::notSet());
    if (!insert.exec())
        fail(insert.lastError());
}

bool CourseDatabase::answerTableMissing()
{
    QSqlQuery q(database());
    const QString sql =
        m_engine == Engine::Postgres
            ? QStringLiteral("SELECT to_regclass('otvet') IS NULL")
            : QStringLiteral("SELECT NOT EXISTS (SELECT 1 FROM sqlite_master WHERE type = 'table' "
                             "AND lower(name) = 'otvet')");
    if (!q.exec(sql) || !q.next())
        fail(q.lastError());
    return q.value(0).toBool();
}

void CourseDatabase::createAnswerTable()
{
    // One row per question slot of a counted run: the grade record's key in jurnal, the question
    // number (its line in the answer key), the option chosen (1 to 5 for A to E, Null when none)
    // and whether it was the right one. On a server the row identity is a hidden column, as in
    // urok and pas.
    if (m_engine == Engine::Postgres)
        exec(QStringLiteral("CREATE TABLE IF NOT EXISTS otvet (rowid bigint GENERATED BY DEFAULT "
                            "AS IDENTITY PRIMARY KEY, kod integer NOT NULL, nomer integer NOT "
                            "NULL, vybor smallint CHECK (vybor BETWEEN 1 AND 5), verno boolean "
                            "NOT NULL)"));
    else
        exec(QStringLiteral("CREATE TABLE IF NOT EXISTS otvet (kod INTEGER NOT NULL, "
                            "nomer INTEGER NOT NULL, vybor INTEGER CHECK (vybor BETWEEN 1 AND 5), "
                            "verno BOOLEAN NOT NULL)"));
    exec(QStringLiteral("CREATE INDEX IF NOT EXISTS otvet_kod ON otvet (kod)"));
}

void CourseDatabase::ensureAnswerTable()
{
    if (m_answerTableSeen && isOpen())
        return;
    if (answerTableMissing()) {
        inTransaction([this] {
            // Copies of the program that post their first answers together create it once. On
            // the file the first statement writes, so that it waits for the write lock instead
            // of reading a state another copy is about to change.
            if (m_engine == Engine::Postgres) {
                exec(QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(kSchemaLockKey));
                if (!answerTableMissing())
                    return;
            }
            createAnswerTable();
        });
    }
    m_answerTableSeen = true;
}

void CourseDatabase::inTransaction(const std::function<void()>& work)
{
    QSqlDatabase db = database();
    if (!db.transaction())
        fail(db.lastError());
    try {
        work();
    } catch (...) {
        db.rollback();
        throw;
    }
    if (!db.commit()) {
        const QSqlError error = db.lastError();
        db.rollback();
        fail(error);
    }
}

void CourseDatabase::resetKeyCounter(const QString& table, const QString& key)
{
    if (m_engine != Engine::Postgres)
        return; // SQLite's AUTOINCREMENT follows the largest key written
    QSqlQuery q(database());
    if (!q.prepare(QStringLiteral("SELECT setval(pg_get_serial_sequence(CAST(? AS text), CAST(? "
                                  "AS text)), COALESCE((SELECT MAX(%1) FROM %2), 0) + 1, false)")
                       .arg(keySql(key), quoted(table))))
        fail(q.lastError());
    q.addBindValue(quoted(table));
    q.addBindValue(key);
    if (!q.exec())
        fail(q.lastError());
}
