// tallymere-admin run as a librarian runs it, each case on a temporary data
// folder given with --data, with the stores checked from outside (TestData
// observes any file given by an absolute path, such as a backup's). What the
// commands do to the stores is pinned in tst_transfer; here, the command line.
#include "storesupport.h"

#include "servertest.h"
#include "store/csv.h"
#include "store/database.h"
#include "store/location.h"
#include "store/querysource.h"
#include "store/rowsource.h"
#include "store/desklock.h"
#include "store/schema.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString Price = QStringLiteral("Price") + QString(14, QLatin1Char(' ')) + QStringLiteral("(in Dollar)");

struct Run { int code = -1; QString out; QStringList errors; /* the lines on standard error */ };

Run admin(const QString &folder, const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral(ADMIN_PROGRAM), QStringList{QStringLiteral("--data"), folder} + arguments);
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit)
        return {};
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)};
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A CSV file in `folder` holding `rows`, opened by a byte-order mark.
QString csvFile(const QString &folder, const QList<QStringList> &rows)
{
    QFile file(QDir(folder).filePath(QStringLiteral("catalogue.csv")));
    file.open(QIODevice::WriteOnly);
    file.write("\xef\xbb\xbf");
    for (const QStringList &row : rows)
        file.write(Csv::line(row).toUtf8());
    return file.fileName();
}

// The one backup folder made inside `parent`.
QString onlyBackup(const QString &parent)
{
    const QStringList made = QDir(parent).entryList({QStringLiteral("Tallymere-*")}, QDir::Dirs);
    return made.size() == 1 ? QDir(parent).filePath(made.first()) : QString();
}

} // namespace

class AdminTest : public QObject
{
    Q_OBJECT

private slots:
    void shouldNameEveryCommandInItsHelp()
    {
        const Run help = admin(QDir::tempPath(), {QStringLiteral("--help")});
        QCOMPARE(help.code, 0);
        for (const char *command : {"import-mdb", "import-books", "export-books", "export-loans", "backup", "restore", "check",
                                    "repair", "use-server", "use-local", "--data", "--replace"})
            QVERIFY2(help.out.contains(command), command);
    }

    void shouldRefuseInOneLineAndMakeNoStores_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("error");
        QTest::newRow("no command") << QStringList{} << "No command given; see tallymere-admin --help.";
        QTest::newRow("unknown command") << QStringList{"frob"} << "Unknown command \"frob\"; see tallymere-admin --help.";
        QTest::newRow("missing argument") << QStringList{"import-mdb", "a"} << "import-mdb takes TRANSACTIONS.mdb TALLYMERE.mdb.";
        QTest::newRow("replace meaning nothing") << QStringList{"check", "--replace"} << "check does not take --replace.";
        QTest::newRow("unknown option") << QStringList{"check", "--force"} << "Unknown option 'force'.";
        const QString fruit = QStringLiteral(TEST_DATA_DIR "/fruit.mdb"); // a real Jet file, but not a desk's
        QTest::newRow("old file without books") << QStringList{"import-mdb", fruit, fruit} << "There is no table books in " + fruit + ".";
    }

    void shouldRefuseInOneLineAndMakeNoStores()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, error);
        QTemporaryDir dir;
        const QString fresh = dir.filePath(QStringLiteral("never-made"));
        const Run run = admin(fresh, arguments);
        QVERIFY(run.code > 0);
        QCOMPARE(run.errors, QStringList{QStringLiteral("tallymere-admin: ") + error});
        QVERIFY(!QFileInfo::exists(fresh));
    }

    void shouldRoundTripACatalogueThroughCsvAndBackUpWhatItReplaces()
    {
        TestData data;
        QTemporaryDir dir;
        const int sample = data.count(CatalogueFile, QStringLiteral("books"));
        const QList<QStringList> rows{
            Schema::books().fields,
            {"B-1", "QA 1", "2006-03-14", "978-0", "Reserve", "1997", "O'Reilly, \"Media\"", "4,890.00",
             "Library Fund", "672", "1 of 4", "3rd", "Line one\r\nline two", "Достоевский, 東京", "89.99"},
            {"B-2", "", "", "", "", "", "", "", "", "", "", "", "\"Quoted\"", "Ωμέγα", ""},
        };
        const QString in = csvFile(dir.path(), rows);
        const Run imported = admin(data.folder(), {QStringLiteral("import-books"), in, QStringLiteral("--replace")});
        QVERIFY2(imported.code == 0 && imported.errors.isEmpty(), qPrintable(imported.errors.join('\n')));
        QCOMPARE(data.rows(CatalogueFile, QStringLiteral("books")).first().value(Price).toString(), "89.99");
        const QString backup = onlyBackup(QDir(data.folder()).filePath(QStringLiteral("backups")));
        QVERIFY2(!backup.isEmpty() && imported.out.contains(backup), qPrintable(imported.out));
        QCOMPARE(data.count(QDir(backup).filePath(CatalogueFile), QStringLiteral("books")), sample);

        // Exported byte for byte as written, without the byte-order mark.
        const QString out = dir.filePath(QStringLiteral("again.csv"));
        QCOMPARE(admin(data.folder(), {QStringLiteral("export-books"), out}).code, 0);
        QCOMPARE(QByteArray("\xef\xbb\xbf") + readFile(out), readFile(in));
        QCOMPARE(admin(data.folder(), {QStringLiteral("export-loans"), out}).code, 0);
        QCOMPARE(Csv::parse(QString::fromUtf8(readFile(out))), QList<QStringList>{Schema::borrower().fields});
    }

    void shouldBackUpAndRestoreOnlyWhenNoDeskHoldsTheStores()
    {
        TestData data;
        QTemporaryDir dir;
        insertLoan(data, QStringLiteral("IN-BACKUP"));
        // A backup taken while another connection writes holds what was committed.
        QSqlDatabase writer = data.observe(DeskFile);
        QVERIFY(writer.transaction());
        insertLoan(data, QStringLiteral("LATER"));
        QCOMPARE(admin(data.folder(), {QStringLiteral("backup"), dir.path()}).code, 0);
        QVERIFY(writer.commit());
        const QString backup = onlyBackup(dir.path());
        data.release(DeskFile);
        {
            const DeskLock desk(data.folder());
            const Run refused = admin(data.folder(), {QStringLiteral("restore"), backup});
            QVERIFY(refused.code > 0);
            QCOMPARE(refused.errors.join('\n'), "tallymere-admin: A Tallymere desk program has the stores in "
                                                     + data.folder() + " open; close it and try again.");
        }
        const Run run = admin(data.folder(), {QStringLiteral("restore"), backup});
        QVERIFY2(run.code == 0, qPrintable(run.errors.join('\n')));
        QCOMPARE(data.rows(DeskFile, QStringLiteral("tblBorrower")).size(), 1);
        const QStringList kept = QDir(data.folder()).entryList({QStringLiteral("Tallymere.replaced-*.db")});
        QVERIFY(kept.size() == 1 && data.count(kept.first(), QStringLiteral("tblBorrower")) == 2);

        // Onto a new machine: the data folder is made, the owner's alone.
        const QString fresh = dir.filePath(QStringLiteral("new-machine"));
        QCOMPARE(admin(fresh, {QStringLiteral("restore"), backup}).code, 0);
        QCOMPARE(QFileInfo(fresh).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
        QCOMPARE(admin(fresh, {QStringLiteral("check")}).code, 0);
    }

    void shouldCheckEachStoreAndFailOnANewerOrDamagedOne()
    {
        TestData data;
        for (int i = 0; i < 200; ++i)
            insertLoan(data, QStringLiteral("D-%1").arg(i), QString(200, 'x'));
        Run run = admin(data.folder(), {QStringLiteral("check")});
        QCOMPARE(run.code, 0);
        QCOMPARE(run.out.split('\n', Qt::SkipEmptyParts),
                 (QStringList{"Transactions.db: ok; schema version 3, this program's 3",
                              "Tallymere.db: ok; schema version 1, this program's 1"}));

        // A catalogue from a newer program: nothing imported into it.
        data.exec(CatalogueFile, QStringLiteral("PRAGMA user_version = 99"));
        data.release(CatalogueFile);
        run = admin(data.folder(), {QStringLiteral("import-books"), csvFile(data.folder(), {Schema::books().fields})});
        QVERIFY2(run.code > 0 && run.errors.size() == 1 && run.errors.first().contains(data.path(CatalogueFile))
                     && run.errors.first().contains("newer"), qPrintable(run.errors.join('\n')));

        // Garbage over one page of the loans' table.
        data.release(DeskFile);
        QFile file(data.path(DeskFile));
        QVERIFY(file.open(QIODevice::ReadWrite) && file.size() > 8 * 4096 && file.seek(5 * 4096)
                && file.write(QByteArray(4096, '\x5a')) == 4096 && file.flush());
        run = admin(data.folder(), {QStringLiteral("check")});
        QVERIFY2(run.out.contains("\nTallymere.db: ") && !run.out.contains("Tallymere.db: ok"), qPrintable(run.out));
    }

    void shouldRepairALostSearchIndexOnlyWhileNoDeskRuns()
    {
        TestData data;
        for (const char *drop : {"DROP TRIGGER books_search_insert", "DROP TRIGGER books_search_delete"})
            data.exec(CatalogueFile, QString::fromLatin1(drop));
        data.release(CatalogueFile);
        {
            const DeskLock desk(data.folder());
            const Run refused = admin(data.folder(), {QStringLiteral("repair")});
            QVERIFY2(refused.code > 0 && refused.errors.size() == 1 && refused.errors.first().contains("close it first"),
                     qPrintable(refused.errors.join('\n')));
        }
        QVERIFY(Database::searchIsIncomplete(data.location()));
        const Run run = admin(data.folder(), {QStringLiteral("repair")});
        QVERIFY2(run.code == 0 && run.out.contains("five triggers"), qPrintable(run.out + run.errors.join('\n')));
        QVERIFY(!Database::searchIsIncomplete(data.location()));
        QCOMPARE(admin(data.folder(), {QStringLiteral("check")}).code, 0);
    }

    void shouldKeepNoPasswordInTheDesksFolder()
    {
        QTemporaryDir dir;
        const Run run = admin(dir.path(), {QStringLiteral("use-server"), QStringLiteral("postgresql://desk:secret@db.example.org/library")});
        QVERIFY2(run.code > 0 && run.errors.size() == 1 && run.errors.first().contains(".pgpass"), qPrintable(run.errors.join('\n')));
        QVERIFY(!QFileInfo::exists(QDir(dir.path()).filePath(DeskStore::connectionFileName())));
    }

    // Run by the server test only (see CMakeLists.txt).
    void shouldMoveTheDeskToTheServerAndBack()
    {
        if (!TestServer::active())
            QSKIP("needs the test server");
        QTemporaryDir dir;
        const QString database = TestServer::freshDatabase();
        const QString address = TestServer::options() + QStringLiteral(" dbname=") + database;
        // GIVEN a desk on its files with two loans, the first one gone again
        QVERIFY(!Database::install(dir.path()).isValid());
        {
            RowSource loans(StoreLocation::files(dir.path()), QStringLiteral("tblBorrower"));
            QVERIFY(loans.open());
            for (const char *number : {"M-1", "M-2", "M-3"}) {
                QVERIFY(loans.addNew());
                loans.setValue(QStringLiteral("AccessionNumber"), QString::fromLatin1(number));
                QVERIFY(loans.update());
            }
            QVERIFY(loans.moveFirst() && loans.edit());
            loans.setValue(QStringLiteral("Remarks"), QStringLiteral("Returned"));
            QVERIFY(loans.update());
        }
        // WHEN it moves to the server THEN every row comes along, in order,
        // and the desk uses the server from now on
        Run run = admin(dir.path(), {QStringLiteral("move-to-server"), address});
        QVERIFY2(run.code == 0, qPrintable(run.errors.join('\n')));
        {
            QuerySource moved(DeskStore::of(dir.path()), QStringLiteral("tblBorrower"));
            QVERIFY2(moved.open(), qPrintable(moved.lastError().text()));
            moved.moveLast();
            QCOMPARE(moved.model()->rowCount(), 3);
            QCOMPARE(moved.value(QStringLiteral("AccessionNumber")).toString(), QStringLiteral("M-3"));
            RowSource next(DeskStore::of(dir.path()), QStringLiteral("tblBorrower"));
            QVERIFY(next.open() && next.addNew());
            next.setValue(QStringLiteral("AccessionNumber"), QStringLiteral("M-4"));
            QVERIFY2(next.update(), qPrintable(next.lastError().text())); // new rows follow the copied ones
            QVERIFY(next.lastModified() > 3);
        }
        // AND a second move over the loans now there is refused without --replace
        QCOMPARE(admin(dir.path(), {QStringLiteral("use-local")}).code, 0);
        run = admin(dir.path(), {QStringLiteral("move-to-server"), address});
        QVERIFY2(run.code > 0 && run.errors.first().contains("--replace"), qPrintable(run.errors.join('\n')));
        QCOMPARE(admin(dir.path(), {QStringLiteral("use-local")}).code, 0);

        run = admin(dir.path(), {QStringLiteral("use-server"), address});
        QVERIFY2(run.code == 0, qPrintable(run.errors.join('\n')));
        QCOMPARE(DeskStore::of(dir.path()).connection(), address);
        // The store was set up on the server, with its one account.
        RowSource users(DeskStore::of(dir.path()), QStringLiteral("tblUser"));
        QVERIFY2(users.open(), qPrintable(users.lastError().text()));
        QCOMPARE(users.value(QStringLiteral("Username")).toString(), QStringLiteral("Administrator"));
        users.close();
        run = admin(dir.path(), {QStringLiteral("check")});
        QVERIFY2(run.code == 0 && run.out.count(QStringLiteral(": ok;")) == 2, qPrintable(run.out + run.errors.join('\n')));
        // Commands that copy the files refuse rather than read files the desk no longer uses.
        run = admin(dir.path(), {QStringLiteral("export-loans"), dir.filePath(QStringLiteral("loans.csv"))});
        QVERIFY(run.code > 0 && run.errors.first().contains("pg_dump"));
        QCOMPARE(admin(dir.path(), {QStringLiteral("use-local")}).code, 0);
        QVERIFY(!DeskStore::of(dir.path()).isServer());
        TestServer::dropDatabase(database);
    }

    void shouldLinkNoWidgetsOrGui()
    {
        QProcess ldd;
        ldd.start(QStringLiteral("ldd"), {QStringLiteral(ADMIN_PROGRAM)});
        if (!ldd.waitForFinished() || ldd.exitCode() != 0)
            QSKIP("ldd cannot list the program's libraries here");
        const QString libraries = QString::fromUtf8(ldd.readAllStandardOutput());
        QVERIFY(libraries.contains(QStringLiteral("libQt6Sql")));
        QVERIFY(!libraries.contains(QStringLiteral("libQt6Widgets")) && !libraries.contains(QStringLiteral("libQt6Gui")));
    }
};

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    AdminTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_admin.moc"
