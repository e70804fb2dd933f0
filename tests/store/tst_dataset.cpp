#include "store/CourseDatabase.h"
#include "store/DataSource.h"
#include "store/Dataset.h"
#include "store/DatasetModel.h"
#include "store/DateValue.h"
#include "store/LkError.h"
#include "store/PasswordHash.h"
#include "store/TDataModule2.h"

#include "TestServer.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// Runs `f` and returns the message of the LkError it throws ("" when it throws none).
template <typename F> QString errorOf(F&& f)
{
    try {
        f();
    } catch (const LkError& e) {
        return e.message();
    }
    return {};
}

// The same cases run against each backend: the course's own SQLite file, and with
// LK_TEST_BACKEND=pg a PostgreSQL server (the one LK_TEST_PG names; skipped without it), reached
// the way the program reaches it, through LEKTORIKA_DATABASE.
class TestDataset : public QObject
{
    Q_OBJECT

    bool m_server = false;
    QString m_serverString;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<TDataModule2> m_module;

    QString dbFile() const { return m_dir->filePath(QStringLiteral("db1.sqlite")); }

    // One of two statements, by backend.
    QString sql(const char* sqlite, const char* server) const
    {
        return QString::fromUtf8(m_server ? server : sqlite);
    }

    // Raw access to the database through a second connection, as another program would.
    QVariant scalar(const QString& sql)
    {
        QString error;
        QVariant result;
        const QString name = QStringLiteral("raw");
        {
            // The server's raw connection stays open for the run; the file is opened each time.
            QSqlDatabase db = QSqlDatabase::database(name, false);
            if (!db.isValid()) {
                db = QSqlDatabase::addDatabase(
                    m_server ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE"), name);
                if (m_server)
                    db.setConnectOptions(
                        m_serverString +
                        QStringLiteral(" options='-c client_min_messages=warning'"));
                else
                    db.setDatabaseName(dbFile());
            }
            if (!db.isOpen() && !db.open()) {
                error = db.lastError().text();
            } else {
                QSqlQuery q(db);
                if (!q.exec(sql))
                    error = q.lastError().text();
                else if (q.next())
                    result = q.value(0);
            }
        }
        if (!m_server)
            QSqlDatabase::removeDatabase(name);
        if (!error.isEmpty())
            qFatal("%s: %s", qPrintable(sql), qPrintable(error));
        return result;
    }

    void openModule()
    {
        m_module.reset(); // one module, one connection, at a time
        m_module = std::make_unique<TDataModule2>(nullptr, dbFile());
        m_module->DataModuleCreate();
    }

    Dataset& urok() { return *m_module->Turok; }
    Dataset& jurnal() { return *m_module->Tjurnal; }

    void addLesson(const QString& title, const QVariant& htm = {})
    {
        urok().insert();
        urok().setValue(QStringLiteral("urok"), title);
        if (htm.isValid())
            urok().setValue(QStringLiteral("htm"), htm);
        urok().post();
    }

    void addJournal(const QString& fio, const QString& gruppa, int ocenka)
    {
        jurnal().insert();
        jurnal().setValue(QStringLiteral("fio"), fio);
        jurnal().setValue(QStringLiteral("gruppa"), gruppa);
        jurnal().setValue(QStringLiteral("ocenka"), ocenka);
        jurnal().setValue(QStringLiteral("urok"), QStringLiteral("Тема"));
        jurnal().post();
    }

private slots:
    void initTestCase()
    {
        PasswordHash::setDefaultIterations(1000);
        m_server = qEnvironmentVariable("LK_TEST_BACKEND") == QLatin1String("pg");
        if (!m_server) {
            qunsetenv("LEKTORIKA_DATABASE");
            return;
        }
        if (!TestServer::available())
            QSKIP("LK_TEST_PG names no PostgreSQL server");
        QString error;
        m_serverString = TestServer::freshDatabase(QStringLiteral("lk_dataset"), &error);
        QVERIFY2(!m_serverString.isEmpty(), qPrintable(error));
        qputenv("LEKTORIKA_DATABASE", m_serverString.toUtf8());
    }

    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        if (m_server) {
            // A new course: the program creates its tables on first use.
            scalar(QStringLiteral("DROP TABLE IF EXISTS urok, jurnal, pas; "
                                  "DROP FUNCTION IF EXISTS keep_f"));
        }
        openModule();
    }

    void cleanup()
    {
        m_module.reset();
        m_dir.reset();
    }

    void cleanupTestCase()
    {
        if (QSqlDatabase::contains(QStringLiteral("raw"))) {
            QSqlDatabase::database(QStringLiteral("raw"), false).close();
            QSqlDatabase::removeDatabase(QStringLiteral("raw"));
        }
    }

    void newCourseHasTablesAndNoPasswordYet()
    {
        QVERIFY(urok().isActive());
        QVERIFY(jurnal().isActive());
        // The row identity a server table needs stays hidden, as SQLite's rowid does.
        QCOMPARE(urok().fieldCount(), 8);
        QCOMPARE(urok().fieldName(0), QStringLiteral("urok"));
        QCOMPARE(m_module->Tpas->fieldCount(), 1);
        QCOMPARE(m_module->Tpas->recordCount(), 1);
        // No password that anything typed could match, not even an empty box.
        const QString stored = m_module->Tpas->value(QStringLiteral("pas")).toString();
        QVERIFY(PasswordHash::isNotSet(stored));
        QVERIFY(!PasswordHash::isHash(stored));
        QVERIFY(!PasswordHash::verify(QString(), stored));
        QCOMPARE(m_module->DSUrok->dataset(), m_module->Turok);
    }

    // urok and pas rows are found by the engine's row identity, which SQLite gives again once
    // the last row is gone: a copy that read the table before must not change or delete
    // whatever row now holds that identity, nor a row another program changed meanwhile.
    void staleCopyChangesNoOtherRow_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QStringList>("otherProgram");
        QTest::addColumn<QString>("expected"); // the column as the other program left it
        QTest::newRow("lesson deleted, another added")
            << "urok"
            << "urok"
            << QStringList{"DELETE FROM urok", "INSERT INTO urok (urok) VALUES ('Другой')"}
            << "Другой";
        QTest::newRow("lesson changed")
            << "urok"
            << "urok" << QStringList{"UPDATE urok SET urok = 'Переименован'"} << "Переименован";
        QTest::newRow("lesson's file changed")
            << "urok"
            << "htm" << QStringList{"UPDATE urok SET htm = 'b.htm'"} << "b.htm";
        QTest::newRow("password changed")
            << "pas"
            << "pas" << QStringList{"UPDATE pas SET pas = 'другой'"} << "другой";
        QTest::newRow("password record replaced")
            << "pas"
            << "pas" << QStringList{"DELETE FROM pas", "INSERT INTO pas (pas) VALUES ('новый')"}
            << "новый";
    }

    void staleCopyChangesNoOtherRow()
    {
        QFETCH(QString, table);
        QFETCH(QString, field);
        QFETCH(QStringList, otherProgram);
        QFETCH(QString, expected);
        const QString rowChanged = QStringLiteral("Row cannot be located for updating. Some "
                                                  "values may have been changed since it was "
                                                  "last read");
        if (table == QLatin1String("urok")) {
            addLesson(QStringLiteral("Урок"), QStringLiteral("a.htm"));
            openModule();
        }
        Dataset& data = table == QLatin1String("urok") ? urok() : *m_module->Tpas;
        QCOMPARE(data.recordCount(), 1);
        for (const QString& statement : otherProgram)
            scalar(statement);

        data.edit();
        data.setValue(field, QStringLiteral("мой"));
        QCOMPARE(errorOf([&] { data.post(); }), rowChanged);
        data.cancel();
        QCOMPARE(errorOf([&] { data.remove(); }), rowChanged);
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table)).toInt(), 1);
        QCOMPARE(scalar(QStringLiteral("SELECT %1 FROM %2").arg(field, table)).toString(),
                 expected);

        // Read again, the row is the copy's to change and delete.
        data.refresh();
        data.edit();
        data.setValue(field, QStringLiteral("мой"));
        data.post();
        QCOMPARE(scalar(QStringLiteral("SELECT %1 FROM %2").arg(field, table)).toString(),
                 QStringLiteral("мой"));
        data.remove();
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table)).toInt(), 0);
    }

    void nullAndEmptyStayApartAcrossRuns()
    {
        urok().insert();
        urok().setValue(QStringLiteral("urok"), QStringLiteral("A"));
        urok().setValue(QStringLiteral("jpg"), QString(""));
        urok().post();
        QVERIFY(!urok().value(QStringLiteral("htm")).isValid());
        QCOMPARE(urok().value(QStringLiteral("jpg")), QVariant(QString("")));

        openModule(); // a later run
        QCOMPARE(urok().recordCount(), 1);
        QVERIFY(!urok().value(QStringLiteral("htm")).isValid());
        const QVariant jpg = urok().value(QStringLiteral("jpg"));
        QVERIFY(jpg.isValid());
        QCOMPARE(jpg.toString(), QString());
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM urok WHERE htm IS NULL AND jpg = ''"))
                     .toInt(),
                 1);
    }

    void textsAreCutToTheirFieldSize()
    {
        jurnal().insert();
        jurnal().setValue(QStringLiteral("fio"), QString(60, QChar(u'Ж')));
        jurnal().setValue(QStringLiteral("URok"),
                          QString(300, QLatin1Char('u'))); // any letter case
        jurnal().post();
        QCOMPARE(jurnal().value(QStringLiteral("fio")).toString(), QString(50, QChar(u'Ж')));
        QCOMPARE(scalar(QStringLiteral("SELECT length(urok) FROM jurnal")).toInt(), 250);
    }

    // The sizes count characters: one outside the Basic Multilingual Plane is never split.
    void cutsKeepWholeCharacters()
    {
        const QString clef = QStringLiteral("𝄞");
        QCOMPARE(clef.size(), 2);
        jurnal().insert();
        jurnal().setValue(QStringLiteral("fio"), QString(49, QChar(u'Ж')) + clef + clef);
        jurnal().setValue(QStringLiteral("urok"), clef.repeated(260));
        jurnal().post();
        QCOMPARE(jurnal().value(QStringLiteral("fio")).toString(), QString(49, QChar(u'Ж')) + clef);
        QCOMPARE(jurnal().value(QStringLiteral("urok")).toString(), clef.repeated(250));
        openModule();
        jurnal().first();
        QCOMPARE(jurnal().value(QStringLiteral("fio")).toString(), QString(49, QChar(u'Ж')) + clef);
        QCOMPARE(jurnal().value(QStringLiteral("urok")).toString(), clef.repeated(250));
    }

    void datesKeepTheirTimeOfDayOnlyWhenTheyHaveOne()
    {
        const QDateTime midnight(QDate(2026, 3, 8), QTime(0, 0));
        const QDateTime afternoon(QDate(2026, 3, 8), QTime(14, 30, 5));
        const QDateTime lastMoment(QDate(1999, 12, 31), QTime(23, 59, 59, 999));
        const QList<QDateTime> dates{midnight, afternoon, lastMoment};
        for (const QDateTime& when : dates) {
            jurnal().insert();
            jurnal().setValue(QStringLiteral("data"), when);
            jurnal().post();
        }
        openModule();
        jurnal().first();
        QCOMPARE(jurnal().value(QStringLiteral("data")).toDateTime(), midnight);
        QCOMPARE(jurnal().value(QStringLiteral("data")).toDateTime().time(), QTime(0, 0));
        jurnal().next();
        QCOMPARE(jurnal().value(QStringLiteral("data")).toDateTime(), afternoon);
        jurnal().next();
        QCOMPARE(jurnal().value(QStringLiteral("data")).toDateTime(), lastMoment);

        // What other programs read: a number of days in the file, a timestamp on a server.
        for (qsizetype i = 0; i < dates.size(); ++i) {
            const QString stored =
                QStringLiteral(" FROM jurnal ORDER BY \"код\" LIMIT 1 OFFSET %1").arg(i);
            if (m_server)
                QCOMPARE(scalar(QStringLiteral("SELECT to_char(data, 'YYYY-MM-DD HH24:MI:SS.MS')") +
                                stored)
                             .toString(),
                         dates[i].toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")));
            else
                QCOMPARE(scalar(QStringLiteral("SELECT data") + stored).toDouble(),
                         DateValue::fromDateTime(dates[i]));
        }
    }

    void messages_data()
    {
        QTest::addColumn<int>("action");
        QTest::addColumn<QString>("message");
        QTest::newRow("delete on empty")
            << 0 << "Turok: Cannot perform this operation on an empty dataset";
        QTest::newRow("assign in browse") << 1 << "Turok: Dataset not in edit or insert mode";
        QTest::newRow("unknown field") << 2 << "Turok: Field 'nope' not found";
        QTest::newRow("closed first")
            << 3 << "Turok: Cannot perform this operation on a closed dataset";
        QTest::newRow("closed insert")
            << 4 << "Turok: Cannot perform this operation on a closed dataset";
        QTest::newRow("closed edit")
            << 5 << "Turok: Cannot perform this operation on a closed dataset";
        QTest::newRow("closed locate")
            << 6 << "Turok: Cannot perform this operation on a closed dataset";
        QTest::newRow("closed read") << 7 << "Turok: Field 'urok' not found";
        QTest::newRow("auto key") << 8 << "Tjurnal: Field 'код' cannot be modified";
        QTest::newRow("bad integer") << 9 << "Tjurnal: 'много' is not a valid integer value";
    }
    void messages()
    {
        QFETCH(int, action);
        QFETCH(QString, message);
        const std::function<void()> actions[] = {
            [&] { urok().remove(); },
            [&] { urok().setValue(QStringLiteral("urok"), QStringLiteral("x")); },
            [&] { urok().value(QStringLiteral("nope")); },
            [&] {
                urok().close();
                urok().first();
            },
            [&] {
                urok().close();
                urok().insert();
            },
            [&] {
                urok().close();
                urok().edit();
            },
            [&] {
                urok().close();
                urok().locate(QStringLiteral("urok"), QStringLiteral("x"));
            },
            [&] {
                urok().close();
                urok().value(QStringLiteral("urok"));
            },
            [&] {
                jurnal().insert();
                jurnal().setValue(QStringLiteral("код"), 5);
            },
            [&] {
                jurnal().insert();
                jurnal().setValue(QStringLiteral("ocenka"), QStringLiteral("много"));
            },
        };
        QCOMPARE(errorOf(actions[action]), message);
    }

    void editInsertPostStates()
    {
        // Edit on an empty table starts a new record, as insert does.
        urok().edit();
        QCOMPARE(urok().state(), Dataset::State::Insert);
        urok().setValue(QStringLiteral("htm"), QStringLiteral("a.htm"));
        urok().edit(); // already inserting: nothing
        QCOMPARE(urok().state(), Dataset::State::Insert);
        urok().post();
        QCOMPARE(urok().state(), Dataset::State::Browse);
        QCOMPARE(urok().recordCount(), 1);
        urok().post(); // outside edit and insert: nothing
        QCOMPARE(scalar(QStringLiteral("SELECT htm FROM urok")).toString(),
                 QStringLiteral("a.htm"));

        urok().edit();
        QCOMPARE(urok().state(), Dataset::State::Edit);
        urok().setValue(QStringLiteral("htm"), QVariant()); // Null empties the field
        urok().post();
        QVERIFY(scalar(QStringLiteral("SELECT htm IS NULL FROM urok")).toBool());

        // Delete while inserting drops the new record.
        urok().insert();
        QCOMPARE(urok().recordCount(), 2);
        urok().remove();
        QCOMPARE(urok().recordCount(), 1);
        QCOMPARE(urok().state(), Dataset::State::Browse);
    }

    void movesPostModifiedAndDropUnmodifiedRecords_data()
    {
        QTest::addColumn<int>("move");
        QTest::newRow("locate") << 0;
        QTest::newRow("first") << 1;
        QTest::newRow("next") << 2;
        QTest::newRow("insert") << 3;
        QTest::newRow("filter") << 4;
    }
    void movesPostModifiedAndDropUnmodifiedRecords()
    {
        QFETCH(int, move);
        addLesson(QStringLiteral("A"));
        addLesson(QStringLiteral("B"));
        const auto doMove = [&] {
            switch (move) {
            case 0:
                urok().locate(QStringLiteral("urok"), QStringLiteral("zzz"));
                break;
            case 1:
                urok().first();
                break;
            case 2:
                urok().next();
                break;
            case 3:
                urok().insert();
                urok().cancel();
                break;
            case 4:
                urok().setFilterText(QStringLiteral("urok='B'"));
                urok().setFiltered(true);
                break;
            }
        };
        // A modified pending change is posted.
        urok().first();
        urok().edit();
        urok().setValue(QStringLiteral("htm"), QStringLiteral("changed.htm"));
        doMove();
        QCOMPARE(urok().state(), Dataset::State::Browse);
        QCOMPARE(scalar(QStringLiteral("SELECT htm FROM urok WHERE urok='A'")).toString(),
                 QStringLiteral("changed.htm"));

        // An unmodified new record is dropped.
        urok().setFiltered(false);
        urok().insert();
        doMove();
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM urok")).toInt(), 2);
    }

    void locateFindsExactTitlesOnly()
    {
        addLesson(QStringLiteral("Алгоритмы"));
        addLesson(QStringLiteral("Сети"));
        urok().insert(); // a lesson without a title: Null
        urok().setValue(QStringLiteral("htm"), QStringLiteral("x.htm"));
        urok().post();
        urok().first();
        QVERIFY(urok().locate(QStringLiteral("urok"), QStringLiteral("Сети")));
        QCOMPARE(urok().currentRow(), 1);
        for (const QString& miss : {QStringLiteral("сети"), QStringLiteral("Сети "),
                                    QStringLiteral("Сет"), QString("")}) {
            QVERIFY2(!urok().locate(QStringLiteral("urok"), miss), qPrintable(miss));
            QCOMPARE(urok().currentRow(), 1); // stays where it was
        }
    }

    void deleteLoopEmptiesTheView()
    {
        for (int i = 0; i < 5; ++i)
            addJournal(QStringLiteral("F%1").arg(i), QStringLiteral("G"), i % 2);
        jurnal().first();
        int deleted = 0;
        while (!jurnal().eof()) {
            jurnal().remove();
            ++deleted;
        }
        QCOMPARE(deleted, 5);
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM jurnal")).toInt(), 0);
        QCOMPARE(errorOf([&] { jurnal().remove(); }),
                 QStringLiteral("Tjurnal: Cannot perform this operation on an empty dataset"));
    }

    void walkingTheViewEndsAtItsLastRecord()
    {
        for (int i = 0; i < 3; ++i)
            addJournal(QStringLiteral("F%1").arg(i), QStringLiteral("G"), 50);
        jurnal().first();
        QVERIFY(jurnal().bof());
        int seen = 0;
        while (!jurnal().eof()) {
            ++seen;
            jurnal().next();
        }
        QCOMPARE(seen, 3);
        QCOMPARE(jurnal().currentRow(), 2);
    }

    void filter_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("empty") << "" << QStringList{"Иванов", "O'Brien", "Петров", "Иванов"};
        QTest::newRow("name") << "fio='Иванов'" << QStringList{"Иванов", "Иванов"};
        QTest::newRow("group") << "gruppa='П-2'" << QStringList{"Петров", "Иванов"};
        QTest::newRow("both") << "fio='Иванов' and gruppa='П-2'" << QStringList{"Иванов"};
        QTest::newRow("apostrophe") << "fio='O''Brien'" << QStringList{"O'Brien"};
        QTest::newRow("number") << "ocenka=0" << QStringList{"Иванов", "Петров"};
        QTest::newRow("case of field") << "FIO = 'Петров'" << QStringList{"Петров"};
        QTest::newRow("no match") << "fio='Сидоров'" << QStringList{};
        // Letter case does not count, Cyrillic included.
        QTest::newRow("lower case") << "fio='иванов'" << QStringList{"Иванов", "Иванов"};
        QTest::newRow("upper case group")
            << "gruppa='п-2' and fio='ПЕТРОВ'" << QStringList{"Петров"};
        QTest::newRow("latin") << "fio='o''brien'" << QStringList{"O'Brien"};
    }

    // Several spellings of one name in the journal are all found, in the journal's order.
    void filterFindsEverySpelling()
    {
        addJournal(QStringLiteral("Иванов"), QStringLiteral("П-1"), 0);
        addJournal(QStringLiteral("ИВАНОВ"), QStringLiteral("П-1"), 10);
        addJournal(QStringLiteral("Петров"), QStringLiteral("П-1"), 20);
        addJournal(QStringLiteral("иванов"), QStringLiteral("п-1"), 30);
        addJournal(QStringLiteral("Иванова"), QStringLiteral("П-1"), 40);
        jurnal().setFiltered(true);
        jurnal().setFilterText(QStringLiteral("fio='иВаНоВ' and gruppa='П-1'"));
        QStringList seen;
        for (int row = 0; row < jurnal().recordCount(); ++row)
            seen.append(jurnal().viewValue(row, jurnal().field(QStringLiteral("fio"))).toString());
        QCOMPARE(seen, (QStringList{"Иванов", "ИВАНОВ", "иванов"}));
        // A record posted afterwards is found in any spelling too.
        addJournal(QStringLiteral("ИваноВ"), QStringLiteral("П-1"), 50);
        jurnal().setFilterText(QStringLiteral("fio='ИВАНОВ'"));
        QCOMPARE(jurnal().recordCount(), 4);
    }
    void filter()
    {
        QFETCH(QString, filter);
        QFETCH(QStringList, names);
        addJournal(QStringLiteral("Иванов"), QStringLiteral("П-1"), 0);
        addJournal(QStringLiteral("O'Brien"), QStringLiteral("П-1"), 80);
        addJournal(QStringLiteral("Петров"), QStringLiteral("П-2"), 0);
        addJournal(QStringLiteral("Иванов"), QStringLiteral("П-2"), 90);
        jurnal().setFiltered(true);
        jurnal().setFilterText(filter);
        QStringList seen;
        for (int row = 0; row < jurnal().recordCount(); ++row)
            seen.append(jurnal().viewValue(row, jurnal().field(QStringLiteral("fio"))).toString());
        QCOMPARE(seen, names);
        QCOMPARE(jurnal().currentRow(), names.isEmpty() ? -1 : 0);
    }

    void badFilterChangesNothing_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::newRow("apostrophe inside") << "fio='O'Brien'";
        QTest::newRow("unterminated") << "fio='abc";
        QTest::newRow("no value") << "fio=";
        QTest::newRow("no and") << "fio='a' gruppa='b'";
        QTest::newRow("unknown field") << "name='a'";
        QTest::newRow("trailing and") << "fio='a' and";
    }
    void badFilterChangesNothing()
    {
        QFETCH(QString, filter);
        addJournal(QStringLiteral("A"), QStringLiteral("G"), 0);
        addJournal(QStringLiteral("B"), QStringLiteral("G"), 0);
        jurnal().setFiltered(true);
        jurnal().setFilterText(QStringLiteral("fio='B'"));
        const QString error = errorOf([&] { jurnal().setFilterText(filter); });
        QVERIFY(error.startsWith(QStringLiteral("Tjurnal: ")));
        QCOMPARE(jurnal().filterText(), QStringLiteral("fio='B'"));
        QCOMPARE(jurnal().recordCount(), 1);

        // While filtering is off the text is only stored; switching on reports it and stays off.
        jurnal().setFiltered(false);
        jurnal().setFilterText(filter);
        QCOMPARE(jurnal().filterText(), filter);
        QCOMPARE(errorOf([&] { jurnal().setFiltered(true); }), error);
        QVERIFY(!jurnal().isFiltered());
        QCOMPARE(jurnal().recordCount(), 2);
    }

    void bulkDeleteIsAllOrNothing()
    {
        for (int i = 0; i < 10; ++i)
            addJournal(QStringLiteral("F%1").arg(i),
                       i < 5 ? QStringLiteral("A") : QStringLiteral("B"), 0);
        jurnal().setFilterText(QStringLiteral("gruppa='A'"));
        jurnal().setFiltered(true);

        // A record the database refuses to delete keeps every record of the view.
        if (m_server) {
            scalar(QStringLiteral("CREATE FUNCTION keep_f() RETURNS trigger LANGUAGE plpgsql AS "
                                  "$$ BEGIN IF old.fio = 'F3' THEN RAISE EXCEPTION 'record is "
                                  "locked'; END IF; RETURN old; END $$"));
            scalar(QStringLiteral("CREATE TRIGGER keep BEFORE DELETE ON jurnal FOR EACH ROW "
                                  "EXECUTE FUNCTION keep_f()"));
        } else {
            scalar(QStringLiteral("CREATE TRIGGER keep BEFORE DELETE ON jurnal WHEN old.fio = "
                                  "'F3' BEGIN SELECT RAISE(ABORT, 'record is locked'); END"));
        }
        const QString error = errorOf([&] { jurnal().removeAllInView(); });
        QVERIFY2(error.contains(QStringLiteral("record is locked")), qPrintable(error));
        QCOMPARE(jurnal().recordCount(), 5);
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM jurnal")).toInt(), 10);

        // Cancelled through the progress callback: nothing deleted either.
        scalar(sql("DROP TRIGGER keep", "DROP TRIGGER keep ON jurnal"));
        // (the callback is asked only every few thousand records and at the end)
        QVERIFY(jurnal().removeAllInView([](qint64, qint64) { return true; }));
        QCOMPARE(jurnal().recordCount(), 0);
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM jurnal")).toInt(), 5);
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM jurnal WHERE gruppa='B'")).toInt(), 5);
        jurnal().setFiltered(false);
        QCOMPARE(jurnal().recordCount(), 5);
    }

    void refreshShowsWhatOthersPosted()
    {
        addJournal(QStringLiteral("A"), QStringLiteral("G"), 0);
        addJournal(QStringLiteral("B"), QStringLiteral("G"), 0);
        jurnal().last();
        scalar(sql("INSERT INTO jurnal (fio, gruppa, ocenka, data) VALUES ('C', 'G', 5, 46089.5)",
                   "INSERT INTO jurnal (fio, gruppa, ocenka, data) VALUES ('C', 'G', 5, "
                   "'2026-03-08 12:00')"));
        QCOMPARE(jurnal().recordCount(), 2);
        jurnal().refresh();
        QCOMPARE(jurnal().recordCount(), 3);
        QCOMPARE(jurnal().value(QStringLiteral("fio")).toString(), QStringLiteral("B")); // kept
        jurnal().last();
        QCOMPARE(jurnal().value(QStringLiteral("fio")).toString(), QStringLiteral("C"));
        QCOMPARE(jurnal().value(QStringLiteral("data")).toDateTime(),
                 QDateTime(QDate(2026, 3, 8), QTime(12, 0)));

        // What the refresh read is a record like any other.
        jurnal().edit();
        jurnal().setValue(QStringLiteral("ocenka"), 75);
        jurnal().post();
        QCOMPARE(scalar(QStringLiteral("SELECT ocenka FROM jurnal WHERE fio = 'C'")).toInt(), 75);
    }

    void journalTypeCheck_data()
    {
        QTest::addColumn<QString>("sqliteSchema");
        QTest::addColumn<QString>("serverSchema");
        QTest::addColumn<QString>("message");
        QTest::newRow("missing field")
            << "CREATE TABLE jurnal (\"код\" INTEGER PRIMARY KEY, urok TEXT, data DATETIME, "
               "ocenka INTEGER, fio TEXT)"
            << "CREATE TABLE jurnal (\"код\" integer GENERATED ALWAYS AS IDENTITY PRIMARY KEY, "
               "urok text, data timestamp, ocenka integer, fio text)"
            << "Tjurnal: Field 'gruppa' not found";
        QTest::newRow("date as text")
            << "CREATE TABLE jurnal (\"код\" INTEGER PRIMARY KEY, urok TEXT, data TEXT, ocenka "
               "INTEGER, fio TEXT, gruppa TEXT)"
            << "CREATE TABLE jurnal (\"код\" serial PRIMARY KEY, urok text, data text, ocenka "
               "integer, fio text, gruppa text)"
            << "Tjurnal: Type mismatch for field 'data', expecting: DateTime actual: WideString";
        QTest::newRow("key not automatic")
            << "CREATE TABLE jurnal (\"код\" TEXT, urok TEXT, data DATETIME, ocenka INTEGER, fio "
               "TEXT, gruppa TEXT)"
            << "CREATE TABLE jurnal (\"код\" text, urok text, data timestamp, ocenka integer, "
               "fio text, gruppa text)"
            << "Tjurnal: Type mismatch for field 'код', expecting: AutoInc actual: WideString";
        QTest::newRow("key a plain integer")
            << "CREATE TABLE jurnal (\"код\" INTEGER, urok TEXT, data DATETIME, ocenka INTEGER, "
               "fio TEXT, gruppa TEXT)"
            << "CREATE TABLE jurnal (\"код\" integer PRIMARY KEY, urok text, data timestamp, "
               "ocenka integer, fio text, gruppa text)"
            << "Tjurnal: Type mismatch for field 'код', expecting: AutoInc actual: Integer";
        QTest::newRow("grade as a fraction")
            << "CREATE TABLE jurnal (\"код\" INTEGER PRIMARY KEY, urok TEXT, data DATETIME, "
               "ocenka REAL, fio TEXT, gruppa TEXT)"
            << "CREATE TABLE jurnal (\"код\" bigserial PRIMARY KEY, urok text, data timestamp, "
               "ocenka double precision, fio text, gruppa text)"
            << "Tjurnal: Type mismatch for field 'ocenka', expecting: Integer actual: Float";
        QTest::newRow("fitting")
            << "CREATE TABLE jurnal (\"КОД\" INTEGER PRIMARY KEY, URok VARCHAR(10), "
               "data DATE, ocenka INT, fio TEXT, gruppa TEXT, extra BLOB)"
            << "CREATE TABLE jurnal (\"КОД\" bigint GENERATED BY DEFAULT AS IDENTITY, "
               "\"URok\" varchar(10), data date, ocenka smallint, fio char(50), gruppa text, "
               "extra bytea)"
            << "";
        QTest::newRow("fitting, with the time zone")
            << "CREATE TABLE jurnal (\"код\" INTEGER PRIMARY KEY AUTOINCREMENT, urok TEXT, "
               "data TIMESTAMP, ocenka BIGINT, fio NVARCHAR(50), gruppa CHARACTER(20))"
            << "CREATE TABLE jurnal (\"код\" integer GENERATED ALWAYS AS IDENTITY, urok text, "
               "data timestamptz, ocenka bigint, fio varchar, gruppa varchar(20))"
            << "";
    }
    void journalTypeCheck()
    {
        QFETCH(QString, sqliteSchema);
        QFETCH(QString, serverSchema);
        QFETCH(QString, message);
        const QString schema = m_server ? serverSchema : sqliteSchema;
        m_module.reset();
        scalar(QStringLiteral("DROP TABLE jurnal"));
        scalar(schema);
        m_module = std::make_unique<TDataModule2>(nullptr, dbFile());
        QCOMPARE(errorOf([&] { m_module->DataModuleCreate(); }), message);
        QCOMPARE(jurnal().isActive(), message.isEmpty());
        // Turok opened before, Tpas is skipped by the failure.
        QVERIFY(urok().isActive());
        QCOMPARE(m_module->Tpas->isActive(), message.isEmpty());
        if (!message.isEmpty())
            return;

        // A fitting table takes a record and gives it back as it was.
        const QDateTime day(QDate(2026, 3, 8), QTime(0, 0));
        jurnal().insert();
        jurnal().setValue(QStringLiteral("fio"), QStringLiteral("Фёдор"));
        jurnal().setValue(QStringLiteral("data"), day);
        jurnal().setValue(QStringLiteral("ocenka"), 42);
        jurnal().post();
        const QVariant key = jurnal().value(QStringLiteral("код"));
        QVERIFY(key.toLongLong() > 0);
        openModule();
        QCOMPARE(jurnal().recordCount(), 1);
        QCOMPARE(jurnal().value(QStringLiteral("код")), key);
        QCOMPARE(jurnal().value(QStringLiteral("fio")).toString().trimmed(),
                 QStringLiteral("Фёдор"));
        QCOMPARE(jurnal().value(QStringLiteral("data")).toDateTime(), day);
        QCOMPARE(jurnal().value(QStringLiteral("ocenka")).toInt(), 42);
    }

    void unopenableDatabaseReportsEveryOpening()
    {
        m_module.reset();
        QString file = dbFile();
        const QByteArray server = qgetenv("LEKTORIKA_DATABASE");
        const auto restore = qScopeGuard([&] {
            if (m_server)
                qputenv("LEKTORIKA_DATABASE", server);
        });
        if (m_server) {
            // Nothing listens on port 1. What the string holds must show nowhere.
            qputenv("LEKTORIKA_DATABASE",
                    "host=127.0.0.1 port=1 user=lk dbname=course password=s3cr3t-w0rd");
        } else {
            // A folder where the database file should be: the driver cannot open it.
            QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("sub/db1.sqlite")));
            file = m_dir->filePath(QStringLiteral("sub/db1.sqlite"));
        }
        m_module = std::make_unique<TDataModule2>(nullptr, file);
        QStringList reports;
        m_module->load([&](const LkError& e) { reports.append(e.message()); });
        QCOMPARE(reports.size(), 4);
        QVERIFY(!reports.first().isEmpty());
        QVERIFY2(!reports.first().startsWith(QStringLiteral("Turok:")),
                 qPrintable(reports.first()));
        QVERIFY(!errorOf([&] { m_module->DataModuleCreate(); }).isEmpty());
        QVERIFY(!urok().isActive());
        QCOMPARE(errorOf([&] { urok().value(QStringLiteral("urok")); }),
                 QStringLiteral("Turok: Field 'urok' not found"));
        if (m_server) {
            // Nothing of the string shows: no host, port, user, database or password.
            QVERIFY2(reports.first().contains(QStringLiteral("Connection refused")),
                     qPrintable(reports.first()));
            for (const QString& report : reports) {
                for (const char* part : {"s3cr3t", "127.0.0.1", "port 1", "course", "lk"})
                    QVERIFY2(!report.contains(QLatin1String(part)), qPrintable(report));
            }
        }
    }

    // The server's connection string may hold a password: no message shows it. None of these
    // needs a running server.
    void badConnectionStringsAreNotEchoed_data()
    {
        QTest::addColumn<QString>("connection");
        QTest::addColumn<QString>("part");
        QTest::newRow("URI") << "postgresql://lk:s3cr3t@127.0.0.1/course"
                             << "keyword=value pairs";
        QTest::newRow("semicolons") << "host=127.0.0.1;password=s3cr3t"
                                    << "must not contain \";\"";
        QTest::newRow("stray word") << "host=127.0.0.1 s3cr3t port=1"
                                    << "missing \"=\"";
        QTest::newRow("misspelt keyword") << "hots=127.0.0.1 password=s3cr3t"
                                          << "invalid connection option \"...\"";
        QTest::newRow("unknown host") << "host=no-such-host.invalid port=5999 password=s3cr3t"
                                      << "could not translate host name \"...\"";
        QTest::newRow("refused") << "host=127.0.0.1 port=1 password=s3cr3t dbname=s3cr3t"
                                 << "Connection refused";
    }
    void badConnectionStringsAreNotEchoed()
    {
        QFETCH(QString, connection);
        QFETCH(QString, part);
        const auto db = CourseDatabase::server(connection, QStringLiteral("lk_bad"));
        const QString error = errorOf([&] { db->open(); });
        QVERIFY2(error.contains(part), qPrintable(error));
        // Nor any other part of it: hosts, addresses, ports.
        for (const char* part : {"s3cr3t", "127.0.0.1", "no-such-host", "5999", "hots"})
            QVERIFY2(!error.contains(QLatin1String(part)), qPrintable(error));
        // Each line starts flush, as a message box shows it best.
        QVERIFY2(!error.contains(QRegularExpression(QStringLiteral("\n\\s"))), qPrintable(error));
        QVERIFY(!db->isOpen());
    }

    // A server that takes the connection but never answers: start-up waits for it once, not once
    // for every table, and goes on with the tables closed.
    void unansweringServerIsAskedOnceAtStartUp()
    {
        m_module.reset();
        QTcpServer silent; // never accepts: the system completes the connections and holds them
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        const QByteArray server = qgetenv("LEKTORIKA_DATABASE");
        const auto restore = qScopeGuard([&] {
            if (m_server)
                qputenv("LEKTORIKA_DATABASE", server);
            else
                qunsetenv("LEKTORIKA_DATABASE");
        });
        qputenv("LEKTORIKA_DATABASE", QStringLiteral("host=127.0.0.1 port=%1 dbname=course "
                                                     "connect_timeout=1 sslmode=disable")
                                          .arg(silent.serverPort())
                                          .toUtf8());
        m_module = std::make_unique<TDataModule2>(nullptr, dbFile());
        QStringList reports;
        m_module->load([&](const LkError& e) { reports.append(e.message()); });
        QCOMPARE(reports.size(), 4);
        QVERIFY2(reports.first().contains(QStringLiteral("timeout")), qPrintable(reports.first()));
        QVERIFY(!errorOf([&] { m_module->DataModuleCreate(); }).isEmpty());
        QVERIFY(!urok().isActive());
        QVERIFY(!jurnal().isActive());

        int connections = 0;
        while (silent.waitForNewConnection(100)) {
            while (QTcpSocket* socket = silent.nextPendingConnection()) {
                ++connections;
                delete socket;
            }
        }
        QCOMPARE(connections, 1);
    }

    void gridModelFollowsTheDataset()
    {
        for (int i = 0; i < 3; ++i)
            addJournal(QStringLiteral("F%1").arg(i), QStringLiteral("G"), 10 * i);
        DatasetModel model(&jurnal(),
                           {{QStringLiteral("fio"), QStringLiteral("ФИО  учащихся"), false, {}},
                            {QStringLiteral("ocenka"), {}, true, Qt::lightGray}});
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(model.rowCount(), 3);
        QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("ocenka"));
        QVERIFY(!(model.flags(model.index(0, 1)) & Qt::ItemIsEditable));
        QVERIFY(model.setData(model.index(1, 0), QStringLiteral("Новое имя")));
        QCOMPARE(jurnal().state(), Dataset::State::Edit);
        QCOMPARE(model.data(model.index(1, 0)).toString(), QStringLiteral("Новое имя"));
        jurnal().insert(); // the new record shows at the end of the view
        QCOMPARE(model.rowCount(), 4);
        jurnal().cancel();
        QCOMPARE(model.rowCount(), 3);
        QCOMPARE(scalar(QStringLiteral("SELECT fio FROM jurnal WHERE ocenka = 10")).toString(),
                 QStringLiteral("Новое имя"));
        jurnal().setFilterText(QStringLiteral("ocenka=20"));
        jurnal().setFiltered(true);
        QCOMPARE(model.rowCount(), 1);
        jurnal().first();
        jurnal().remove();
        QCOMPARE(model.rowCount(), 0);
    }
};

QTEST_GUILESS_MAIN(TestDataset)
#include "tst_dataset.moc"
