// tallymere-admin run as a librarian runs it, each case on a temporary data
// folder given with --data, with the stores checked from outside (TestData
// observes any file given by an absolute path, such as a backup's). What the
// commands do to the stores is pinned in tst_transfer; here, the command line.
#include "storesupport.h"

#include "servertest.h"
#include "store/engine/csv.h"
#include "store/engine/database.h"
#include "store/engine/desklock.h"
#include "store/engine/location.h"
#include "store/engine/schema.h"
#include "store/engine/sql.h"
#include "store/engine/stoppoint.h"
#include "store/records/querysource.h"
#include "store/records/rowsource.h"
#include "store/transfer/backup.h"
#include "store/transfer/dailybackup.h"

#include <QCoreApplication>
#include <QDate>
#include <QSysInfo>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <tuple>

namespace {

const QString Fruit = QStringLiteral(TEST_DATA_DIR "/fruit.mdb"); // a real Jet file, but not a desk's

struct Run {
    int code = -1;
    QString out;
    QStringList errors; // the lines on standard error
    QString said() const { return out + errors.join('\n'); }
    // Refused with one line on standard error holding `part`.
    bool refused(const QString &part) const { return code > 0 && errors.size() == 1 && errors.first().contains(part); }
};

// `stopAt` names the step of its work at which the tool stops as if killed
// (see StopPoint).
Run admin(const QString &folder, const QStringList &arguments, const QString &stopAt = {})
{
    QProcess process;
    if (!stopAt.isEmpty()) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TALLYMERE_TEST_STOP_AT"), stopAt);
        process.setProcessEnvironment(environment);
    }
    process.start(QStringLiteral(ADMIN_PROGRAM), QStringList{QStringLiteral("--data"), folder} + arguments);
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit)
        return {};
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)};
}
// Each runs the tool once, however it is given.
#define ADMIN_OK(run)                                                                                                  \
    do {                                                                                                               \
        const Run ran = (run);                                                                                         \
        QVERIFY2(ran.code == 0, qPrintable(ran.said()));                                                               \
    } while (false)
#define ADMIN_REFUSES(run, part)                                                                                       \
    do {                                                                                                               \
        const Run ran = (run);                                                                                         \
        QVERIFY2(ran.refused(part), qPrintable(ran.said()));                                                           \
    } while (false)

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

// A books file's header and two books numbered `prefix`-1 and -2: quotes,
// commas, a line break and letters beyond ASCII in the first, the second
// mostly empty.
QList<QStringList> sampleBooks(const QString &prefix)
{
    return {Schema::books().fields,
            {prefix + "-1", "QA 1", "2006-03-14", "978-0", "Reserve", "1997", "O'Reilly, \"Media\"", "4,890.00",
             "Library Fund", "672", "1 of 4", "3rd", "Line one\r\nline two", "Достоевский, 東京", "89.99"},
            {prefix + "-2", "", "", "", "", "", "", "", "", "", "", "", "\"Quoted\"", "Ωμέγα", ""}};
}

// The one backup folder made inside `parent`.
QString onlyBackup(const QString &parent)
{
    const QStringList made = QDir(parent).entryList({QStringLiteral("Tallymere-*")}, QDir::Dirs);
    return made.size() == 1 ? QDir(parent).filePath(made.first()) : QString();
}

// A desk whose stores are in a fresh database of the test server.
struct ServerDesk {
    QTemporaryDir dir;
    QString database = TestServer::freshDatabase();
    QString address = TestServer::options() + QStringLiteral(" dbname=") + database;
    QString folder = dir.filePath(QStringLiteral("desk"));
    StoreLocation stores = StoreLocation::server(address);

    ServerDesk()
    {
        QString error;
        if (!DeskStore::useServer(folder, address, &error) || Database::install(stores).isValid())
            qFatal("cannot set up a desk on the test server: %s", qPrintable(error));
    }
    ~ServerDesk() { TestServer::dropDatabase(database); }
};

// Each row of `table` in row order as "identity:field", through the store's
// own connection (a file's path, or the server).
QStringList stored(const StoreLocation &stores, const Schema::Table &table, const QString &field)
{
    Database::Connection store(stores, table.file);
    QStringList rows;
    if (!store.open())
        return {QStringLiteral("cannot open: ") + store.lastError().text()};
    QSqlQuery q(store.database());
    if (!q.exec(Sql::selectAll(table.name, {Schema::IdColumn, field})))
        return {QStringLiteral("cannot read: ") + q.lastError().text()};
    while (q.next())
        rows << q.value(0).toString() + QLatin1Char(':') + q.value(1).toString();
    return rows;
}
QStringList storedLoans(const StoreLocation &stores) { return stored(stores, Schema::borrower(), "AccessionNumber"); }
QStringList storedLoans(const QString &backup) { return storedLoans(StoreLocation::files(backup)); }
// Each change of the loan history, oldest first, as "identity:kind:accession:desk".
QStringList storedHistory(const StoreLocation &stores)
{
    Database::Connection store(stores, Schema::File::Tallymere);
    QStringList rows;
    if (!store.open())
        return {QStringLiteral("cannot open the history")};
    QSqlQuery q(store.database());
    if (!q.exec(Sql::selectAll(Schema::History::Table, {Schema::IdColumn, "kind", "accession", "desk"})))
        return {QStringLiteral("cannot read the history")};
    while (q.next())
        rows << QStringList{q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString()}
                    .join(':');
    return rows;
}
QStringList lines(const Run &run) { return run.out.split('\n', Qt::SkipEmptyParts); }
QStringList storedBooks(const StoreLocation &stores) { return stored(stores, Schema::books(), "BookNumber"); }
qint64 identity(const QString &row) { return row.section(':', 0, 0).toLongLong(); }

// Loans with these accession numbers, then the first of them deleted again,
// so that the identities do not simply count from one.
void addLoans(const StoreLocation &stores, const QStringList &numbers)
{
    Database::Connection store(stores, Schema::File::Tallymere);
    QVERIFY(store.open());
    QSqlQuery q(store.database());
    for (const QString &number : numbers) {
        QVERIFY(q.prepare(Sql::insert(QStringLiteral("tblBorrower"), {"AccessionNumber", "BookTitle", "Remarks"})));
        q.addBindValue(number);
        q.addBindValue(QStringLiteral("Über \"%1\", vol. 2").arg(number));
        q.addBindValue(number.endsWith(QLatin1Char('2')) ? QString(QLatin1String("")) : QString());
        QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
    }
    QVERIFY(q.prepare(QStringLiteral("DELETE FROM \"tblBorrower\" WHERE \"AccessionNumber\" = ?")));
    q.addBindValue(numbers.first());
    QVERIFY(q.exec());
}

// The commands the general help lists, each at the head of its entry.
QStringList helpCommands()
{
    QTemporaryDir dir;
    const Run help = admin(dir.filePath(QStringLiteral("never-made")), {QStringLiteral("--help")});
    const QStringList lines = help.out.split(QLatin1Char('\n'));
    QStringList names;
    for (qsizetype i = lines.indexOf(QStringLiteral("Commands:")) + 1; i > 0 && i < lines.size() && !lines.at(i).isEmpty(); ++i)
        if (!lines.at(i).startsWith(QStringLiteral("   ")))
            names << lines.at(i).trimmed().section(QLatin1Char(' '), 0, 0);
    return names;
}

void setPassword(const QString &folder, const QString &password)
{
    Database::Connection store(StoreLocation::files(folder), Schema::File::Tallymere);
    QVERIFY(store.open());
    QSqlQuery q(store.database());
    QVERIFY(q.prepare(QStringLiteral("UPDATE \"tblUser\" SET \"Password\" = ?")));
    q.addBindValue(password);
    QVERIFY(q.exec());
}

// Each file of `folder` with its size, time and bytes, and the folder's own
// mode and time (a file made and removed beside the others changes it).
QStringList snapshot(const QString &folder)
{
    QStringList files{QStringLiteral("%1 %2").arg(QString::number(QFileInfo(folder).permissions(), 16))
                          .arg(QFileInfo(folder).lastModified().toMSecsSinceEpoch())};
    for (const QFileInfo &file : QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name))
        files << QStringLiteral("%1 %2 %3 %4")
                     .arg(file.fileName())
                     .arg(file.size())
                     .arg(file.lastModified().toMSecsSinceEpoch())
                     .arg(QString::fromLatin1(readFile(file.filePath()).toBase64().left(64)));
    return files;
}

} // namespace

class AdminTest : public QObject
{
    Q_OBJECT

private slots:
    void shouldRefuseInOneLineAndMakeNoStores_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status"); // 1 refused or failed, 2 wrong usage
        QTest::addColumn<QString>("error");
        QTest::newRow("no command") << QStringList{} << 2 << "No command given; see tallymere-admin --help.";
        QTest::newRow("unknown command") << QStringList{"frob"} << 2 << "Unknown command \"frob\"; see tallymere-admin --help.";
        QTest::newRow("missing argument") << QStringList{"import-mdb", "a"} << 2 << "import-mdb takes TRANSACTIONS.mdb TALLYMERE.mdb.";
        QTest::newRow("extra argument") << QStringList{"check", "now"} << 2 << "check takes no arguments.";
        QTest::newRow("help of two commands") << QStringList{"help", "check", "repair"} << 2 << "help takes [COMMAND].";
        QTest::newRow("help of an unknown command") << QStringList{"help", "frob"} << 2
                                                    << "Unknown command \"frob\"; see tallymere-admin --help.";
        QTest::newRow("help of an unknown command, asked after it") << QStringList{"frob", "--help"} << 2
                                                                    << "Unknown command \"frob\"; see tallymere-admin --help.";
        QTest::newRow("replace meaning nothing") << QStringList{"check", "--replace"} << 2 << "check does not take --replace.";
        QTest::newRow("unknown option") << QStringList{"check", "--force"} << 2 << "Unknown option 'force'.";
        QTest::newRow("Qt's help of all options") << QStringList{"--help-all"} << 2 << "Unknown option 'help-all'.";
        QTest::newRow("folder option without its folder") << QStringList{"check", "--data"} << 2
                                                          << "Missing value after '--data'.";
        QTest::newRow("option of another command") << QStringList{"history", "--id", "3"} << 2 << "history does not take --id.";
        QTest::newRow("undelete without a number") << QStringList{"undelete"} << 2 << "undelete takes ACCESSION.";
        QTest::newRow("history of two numbers") << QStringList{"history", "A", "B"} << 2 << "history takes [ACCESSION].";
        QTest::newRow("old file without books") << QStringList{"import-mdb", Fruit, Fruit} << 1
                                                << "There is no table books in " + Fruit + ".";
        QTest::newRow("days without out") << QStringList{"export-loans", "x.csv", "--days", "3"} << 2
                                          << "--days goes with --out.";
        QTest::newRow("days not a number") << QStringList{"export-loans", "x.csv", "--out", "--days", "-1"} << 2
                                           << "--days takes a whole number of days, 0 or more, not \"-1\".";
        QTest::newRow("out meaning nothing") << QStringList{"export-books", "x.csv", "--out"} << 2
                                             << "export-books does not take --out.";
        QTest::newRow("backup folder not there") << QStringList{"backup-folder", "/no/such/stick"} << 1
                                                 << "There is no folder /no/such/stick.";
        QTest::newRow("password in the address") << QStringList{"use-server", "postgresql://desk:secret@db.example.org/library"}
                                                 << 1 << ".pgpass";
        QTest::newRow("malformed address with a password")
            << QStringList{"use-server", "postgresql://desk:s3cret@bad host/library"} << 1
            << "The server address \"postgresql://desk:****@bad host/library\" cannot be read.";
    }
    void shouldRefuseInOneLineAndMakeNoStores()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(QString, error);
        QTemporaryDir dir;
        const QString fresh = dir.filePath(QStringLiteral("never-made"));
        const Run run = admin(fresh, arguments);
        if (error.startsWith('.')) // no password is kept in the desk's folder
            ADMIN_REFUSES(run, error);
        else
            QVERIFY2(run.errors == QStringList{QStringLiteral("tallymere-admin: ") + error}, qPrintable(run.said()));
        QCOMPARE(run.code, status);
        QVERIFY(!QFileInfo::exists(fresh));
    }

    // Each command's own help, asked either way, from the list --help gives;
    // the general help also tells the exit statuses apart.
    void shouldHelpWithEachCommand_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("asHelpCommand");
        const QStringList names = helpCommands();
        for (const char *expected : {"import-mdb", "import-books", "export-books", "export-loans", "backup", "restore",
                                     "check", "repair", "use-server", "move-to-server", "use-local", "help", "history", "undelete"})
            QVERIFY2(names.contains(expected), expected);
        for (const QString &name : names) {
            QTest::addRow("help %s", qPrintable(name)) << name << true;
            QTest::addRow("%s --help", qPrintable(name)) << name << false;
        }
    }
    void shouldHelpWithEachCommand()
    {
        QFETCH(QString, command);
        QFETCH(bool, asHelpCommand);
        QTemporaryDir dir;
        const QString fresh = dir.filePath(QStringLiteral("never-made"));
        const Run run = admin(fresh, asHelpCommand ? QStringList{"help", command} : QStringList{command, "--help"});
        QVERIFY2(run.code == 0 && run.errors.isEmpty(), qPrintable(run.said()));
        const QStringList lines = run.out.split(QLatin1Char('\n'));
        QVERIFY2(lines.first().startsWith("Usage: tallymere-admin [--data DIR] " + command), qPrintable(run.out));
        // Its own options and none of another's, what it changes, and an
        // example of itself.
        const bool replaces = QStringList{"import-mdb", "import-books", "move-to-server"}.contains(command);
        QCOMPARE(run.out.contains(QStringLiteral("--replace")), replaces);
        for (const char *section : {"Options:", "What it changes:", "Example:", "Exit status:"}) {
            const qsizetype at = lines.indexOf(QString::fromLatin1(section));
            QVERIFY2(at > 0 && at + 1 < lines.size() && lines.at(at + 1).startsWith("  "), section);
        }
        QVERIFY(lines.at(lines.indexOf("Example:") + 1).startsWith("  tallymere-admin " + command));
        QVERIFY(!QFileInfo::exists(fresh));
    }

    void shouldTellTheExitStatusesApartInTheGeneralHelp()
    {
        QTemporaryDir dir;
        for (const QStringList &asked : {QStringList{"--help"}, QStringList{"help"}, QStringList{"-h"}}) {
            const Run help = admin(dir.filePath(QStringLiteral("never-made")), asked);
            QVERIFY2(help.code == 0 && help.errors.isEmpty(), qPrintable(help.said()));
            for (const char *part : {"--data DIR", "--replace", "--version", "  0  done", "  1  refused or failed",
                                     "  2  wrong usage"})
                QVERIFY2(help.out.contains(part), part);
            // Only what works is listed.
            QVERIFY(!help.out.contains(QStringLiteral("--help-all")));
        }
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("never-made"))));
    }

    // The completion as bash runs it, in a folder of a CSV file, a Jet file,
    // another file and a folder; "COMMANDS" stands for every command of the
    // help, so that the completion can name no fewer and no more.
    void shouldCompleteCommandsOptionsFilesAndFolders_data()
    {
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<QStringList>("completions");
        const QString all = QStringLiteral("COMMANDS");
        QTest::newRow("a command") << QStringList{""} << QStringList{all};
        QTest::newRow("a command begun") << QStringList{"im"} << QStringList{"import-mdb", "import-books"};
        QTest::newRow("a command after --data") << QStringList{"--data", "folder", "ex"}
                                                << QStringList{"export-books", "export-loans"};
        QTest::newRow("the command to help with") << QStringList{"help", ""} << QStringList{all};
        QTest::newRow("nothing after the command helped with") << QStringList{"help", "check", ""} << QStringList{};
        QTest::newRow("options before a command") << QStringList{"--"} << QStringList{"--data", "--help", "--version"};
        QTest::newRow("options of an import") << QStringList{"import-books", "a.csv", "--"}
                                              << QStringList{"--data", "--help", "--replace"};
        QTest::newRow("options of a check") << QStringList{"check", "-"} << QStringList{"--data", "--help"};
        QTest::newRow("options of a history") << QStringList{"history", "--"}
                                              << QStringList{"--csv", "--data", "--deleted", "--help", "--prune-before", "--since"};
        QTest::newRow("options of an undelete") << QStringList{"undelete", "A-1", "--"} << QStringList{"--data", "--help", "--id"};
        QTest::newRow("a CSV file for the history") << QStringList{"history", "--csv", ""} << QStringList{"a.csv", "folder"};
        QTest::newRow("a CSV file to import") << QStringList{"import-books", ""} << QStringList{"a.csv", "folder"};
        QTest::newRow("a CSV file to write") << QStringList{"export-loans", ""} << QStringList{"a.csv", "folder"};
        QTest::newRow("an old desk's Jet files") << QStringList{"import-mdb", "b.mdb", ""} << QStringList{"b.mdb", "folder"};
        QTest::newRow("a folder to back up into") << QStringList{"backup", ""} << QStringList{"folder"};
        QTest::newRow("a folder to restore") << QStringList{"restore", "fo"} << QStringList{"folder"};
        QTest::newRow("the data folder") << QStringList{"--data", ""} << QStringList{"folder"};
    }
    void shouldCompleteCommandsOptionsFilesAndFolders()
    {
        QFETCH(QStringList, words);
        QFETCH(QStringList, completions);
        if (completions == QStringList{"COMMANDS"})
            completions = helpCommands();
        QTemporaryDir dir;
        for (const char *file : {"a.csv", "b.mdb", "c.txt"}) {
            QFile made(dir.filePath(QString::fromLatin1(file)));
            QVERIFY(made.open(QIODevice::WriteOnly));
        }
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));
        QStringList quoted{QStringLiteral("tallymere-admin")};
        for (const QString &word : words)
            quoted << QLatin1Char('\'') + word + QLatin1Char('\'');
        const QString script = QStringLiteral("source '%1'; COMP_WORDS=(%2); COMP_CWORD=%3; _tallymere_admin; "
                                              "printf '%s\\n' \"${COMPREPLY[@]}\"")
                                   .arg(QStringLiteral(COMPLETION_FILE), quoted.join(QLatin1Char(' ')))
                                   .arg(words.size());
        QProcess bash;
        bash.setWorkingDirectory(dir.path());
        bash.start(QStringLiteral("bash"), {QStringLiteral("--norc"), QStringLiteral("-c"), script});
        QVERIFY(bash.waitForFinished(60000) && bash.exitCode() == 0);
        QStringList offered = QString::fromUtf8(bash.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        offered.sort();
        completions.sort();
        QCOMPARE(offered, completions);
    }

    void shouldRoundTripACatalogueThroughCsvAndBackUpWhatItReplaces()
    {
        TestData data;
        QTemporaryDir dir;
        const int sample = data.count(CatalogueFile, QStringLiteral("books"));
        const QString in = csvFile(dir.path(), sampleBooks("B"));
        const Run imported = admin(data.folder(), {"import-books", in, "--replace"});
        QVERIFY2(imported.code == 0 && imported.errors.isEmpty(), qPrintable(imported.said()));
        const QString price = QStringLiteral("Price") + QString(14, QLatin1Char(' ')) + QStringLiteral("(in Dollar)");
        QCOMPARE(data.rows(CatalogueFile, QStringLiteral("books")).first().value(price).toString(), "89.99");
        const QString backup = onlyBackup(QDir(data.folder()).filePath(QStringLiteral("backups")));
        QVERIFY2(!backup.isEmpty() && imported.out.contains(backup), qPrintable(imported.out));
        QCOMPARE(data.count(QDir(backup).filePath(CatalogueFile), QStringLiteral("books")), sample);

        // Exported byte for byte as written, without the byte-order mark.
        const QString out = dir.filePath(QStringLiteral("again.csv"));
        QCOMPARE(admin(data.folder(), {"export-books", out}).code, 0);
        QCOMPARE(QByteArray("\xef\xbb\xbf") + readFile(out), readFile(in));
        QCOMPARE(admin(data.folder(), {"export-loans", out}).code, 0);
        QCOMPARE(Csv::parse(QString::fromUtf8(readFile(out))), QList<QStringList>{Schema::borrower().fields});
        // Loans name their borrowers: the owner alone reads them, even over
        // an earlier export that others could read.
        QCOMPARE(QFileInfo(out).permissions() & ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
                 QFileDevice::Permissions());
    }

    void shouldNameAFullDiskAsTheCause_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("storesOnTheDisk"); // or the file written
        QTest::addColumn<QString>("said");         // %1: the file on the full disk
        QTest::newRow("export-books") << "export-books" << false << "Cannot write %1: the disk holding it is full.";
        QTest::newRow("export-loans") << "export-loans" << false << "Cannot write %1: the disk holding it is full.";
        QTest::newRow("import-books") << "import-books" << true
                                      << "The disk holding %1 is full; free some space on it and try again.";
    }

    void shouldNameAFullDiskAsTheCause()
    {
        QFETCH(QString, command);
        QFETCH(bool, storesOnTheDisk);
        QFETCH(QString, said);
        // GIVEN a full disk, holding either the stores or the file to write
        TestData data;
        QTemporaryDir dir;
        const SmallDisk disk;
        if (!disk.mounted())
            QSKIP("a small tmpfs cannot be mounted here (mounting needs root)");
        QString folder = data.folder(), file = disk.path(QStringLiteral("out.csv"));
        QList<QStringList> books{Schema::books().fields};
        if (storesOnTheDisk) {
            folder = disk.path(QStringLiteral("desk"));
            QVERIFY(!Database::install(folder).isValid());
            for (int i = 0; i < 2000; ++i)
                books << QStringList(Schema::books().fields.size(), QStringLiteral("B-%1 ").arg(i) + QString(100, 'x'));
            file = csvFile(dir.path(), books);
        }
        // (Room for the stores' journals to open, none for a row.)
        QVERIFY(disk.fill(storesOnTheDisk ? 160 * 1024 : 0));
        // WHEN the command writes THEN it says the disk is full, and blames
        // neither a line of the file nor an unknown error
        const Run run = admin(folder, {command, file});
        const QString onDisk = storesOnTheDisk ? QDir(folder).filePath(CatalogueFile) : file;
        ADMIN_REFUSES(run, said.arg(QDir::toNativeSeparators(onDisk)));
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
        QCOMPARE(admin(data.folder(), {"backup", dir.path()}).code, 0);
        QVERIFY(writer.commit());
        const QString backup = onlyBackup(dir.path());
        data.release(DeskFile);
        {
            const DeskLock desk(data.folder());
            const Run refused = admin(data.folder(), {"restore", backup});
            QVERIFY(refused.code > 0);
            QCOMPARE(refused.errors.join('\n'), "tallymere-admin: A Tallymere desk program has the stores in "
                                                     + data.folder() + " open; close it and try again.");
        }
        const Run run = admin(data.folder(), {"restore", backup});
        ADMIN_OK(run);
        QCOMPARE(data.rows(DeskFile, QStringLiteral("tblBorrower")).size(), 1);
        const QStringList kept = QDir(data.folder()).entryList({QStringLiteral("Tallymere.replaced-*.db")});
        QVERIFY(kept.size() == 1 && data.count(kept.first(), QStringLiteral("tblBorrower")) == 2);

        // Onto a new machine: the data folder is made, the owner's alone.
        const QString fresh = dir.filePath(QStringLiteral("new-machine"));
        QCOMPARE(admin(fresh, {"restore", backup}).code, 0);
        QCOMPARE(QFileInfo(fresh).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
        QCOMPARE(admin(fresh, {"check"}).code, 0);
    }

    void shouldListTheBackupsAndRestoreOneByItsName()
    {
        TestData data;
        QTemporaryDir stick;
        insertLoan(data, QStringLiteral("ONE"));
        Run run = admin(data.folder(), {"backup-folder", stick.path()});
        ADMIN_OK(run);
        QVERIFY2(run.out.contains(stick.path()), qPrintable(run.out));
        run = admin(data.folder(), {"backup", stick.path()});
        ADMIN_OK(run);
        insertLoan(data, QStringLiteral("TWO"));
        run = admin(data.folder(), {"backup", stick.path()});
        ADMIN_OK(run);
        const QStringList names = QDir(stick.path()).entryList({QStringLiteral("Tallymere-*")}, QDir::Dirs, QDir::Name);
        QCOMPARE(names.size(), 2);

        run = admin(data.folder(), {"backups"});
        ADMIN_OK(run);
        const QStringList lines = run.out.split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines.at(0), QStringLiteral("2 backups in %1:").arg(stick.path()));
        const int books = data.count(CatalogueFile, QStringLiteral("books"));
        // Newest first: the later of two made in one second has the number.
        for (int i : {0, 1}) {
            const QString line = lines.at(i + 1);
            const QString when = DailyBackup::madeAt(names.at(1 - i)).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            QVERIFY2(line.startsWith(names.at(1 - i) + "  " + when + "  ")
                         && line.endsWith(QStringLiteral("  loans: %1, books: %2").arg(2 - i).arg(books)),
                     qPrintable(line));
        }

        // The older one by its name alone.
        data.release(DeskFile);
        run = admin(data.folder(), {"restore", names.first()});
        ADMIN_OK(run);
        QCOMPARE(data.column(DeskFile, QStringLiteral("tblBorrower"), QStringLiteral("AccessionNumber")),
                 QStringList{"ONE"});
        run = admin(data.folder(), {"restore", "Tallymere-1999-01-01-000000"});
        QCOMPARE(run.errors, QStringList{"tallymere-admin: There is no folder Tallymere-1999-01-01-000000, nor a "
                                         "backup of that name in " + stick.path() + "."});
    }

    void shouldExportTheLoansStillOutOwnerOnly()
    {
        TestData data;
        QTemporaryDir dir;
        const QDate today = QDate::currentDate();
        const QString insert = QStringLiteral("INSERT INTO tblBorrower (AccessionNumber, DateBorrowed, Remarks)"
                                              " VALUES (?, ?, ?)");
        for (const auto &[accession, age, remarks] : {std::tuple{"RECENT", 2, "Not yet Returned"},
                                                      std::tuple{"BACK", 30, "Returned"},
                                                      std::tuple{"LATE", 9, "Not yet Returned"},
                                                      std::tuple{"LATER", 20, ""}})
            data.exec(DeskFile, insert, {accession, today.addDays(-age).toString(Qt::ISODate), remarks});
        const QString out = dir.filePath(QStringLiteral("out.csv"));
        const Run run = admin(data.folder(), {"export-loans", out, "--out", "--days", "5"});
        if (QDate::currentDate() != today)
            QSKIP("the day changed while the tool ran");
        ADMIN_OK(run);
        QCOMPARE(run.out.trimmed(), QStringLiteral("Exported 2 loans still out into %1.").arg(out));
        const QList<QStringList> rows = Csv::parse(QString::fromUtf8(readFile(out)));
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows.at(0), Schema::borrower().fields + QStringList{"Days out"});
        QCOMPARE(QStringList({rows.at(1).first(), rows.at(1).last(), rows.at(2).first(), rows.at(2).last()}),
                 (QStringList{"LATER", "20", "LATE", "9"}));
        QCOMPARE(QFileInfo(out).permissions() & 0x7077, QFile::ReadOwner | QFile::WriteOwner);
    }

    void shouldCheckAndRepairEachStoreAndFailOnANewerOrDamagedOne()
    {
        TestData data;
        for (int i = 0; i < 200; ++i)
            insertLoan(data, QStringLiteral("D-%1").arg(i), QString(200, 'x'));
        Run run = admin(data.folder(), {"check"});
        QCOMPARE(run.code, 0);
        QCOMPARE(run.out.split('\n', Qt::SkipEmptyParts),
                 (QStringList{"Transactions.db: ok; schema version 3, this program's 3",
                              "Tallymere.db: ok; schema version 2, this program's 2"}));

        // A lost search index is repaired, but only while no desk runs.
        for (const char *drop : {"DROP TRIGGER books_search_insert", "DROP TRIGGER books_search_delete"})
            data.exec(CatalogueFile, QString::fromLatin1(drop));
        data.release(CatalogueFile);
        {
            const DeskLock desk(data.folder());
            run = admin(data.folder(), {"repair"});
            ADMIN_REFUSES(run, "close it first");
        }
        QVERIFY(Database::searchIsIncomplete(data.location()));
        run = admin(data.folder(), {"repair"});
        QVERIFY2(run.code == 0 && run.out.contains("five triggers"), qPrintable(run.said()));
        QVERIFY(!Database::searchIsIncomplete(data.location()));
        QCOMPARE(admin(data.folder(), {"check"}).code, 0);


        // A catalogue from a newer program: nothing imported into it.
        data.exec(CatalogueFile, QStringLiteral("PRAGMA user_version = 99"));
        data.release(CatalogueFile);
        run = admin(data.folder(), {"import-books", csvFile(data.folder(), {Schema::books().fields})});
        ADMIN_REFUSES(run, data.path(CatalogueFile));
        QVERIFY(run.errors.first().contains("newer"));

        // Garbage over one page of the loans' table.
        data.release(DeskFile);
        QFile file(data.path(DeskFile));
        QVERIFY(file.open(QIODevice::ReadWrite) && file.size() > 8 * 4096 && file.seek(5 * 4096)
                && file.write(QByteArray(4096, '\x5a')) == 4096 && file.flush());
        run = admin(data.folder(), {"check"});
        QVERIFY2(run.out.contains("\nTallymere.db: ") && !run.out.contains("Tallymere.db: ok"), qPrintable(run.out));
    }

    // Every change is listed newest first with what it changed, an account's
    // without its password or hint; a deleted loan comes back once, as it
    // was, and the history is pruned only after a backup. Both engines.
    void shouldListTheHistoryAndBringADeletedLoanBackAsItWas()
    {
        TestData data;
        // GIVEN two loans, one returned, an account's password changed, one loan deleted
        insertLoan(data, QStringLiteral("H-1"));
        insertLoan(data, QStringLiteral("H-2"));
        data.exec(DeskFile, QStringLiteral("UPDATE \"tblBorrower\" SET \"Remarks\" = 'Returned' WHERE \"AccessionNumber\" = 'H-2'"));
        data.exec(DeskFile, QStringLiteral("UPDATE \"tblUser\" SET \"Password\" = 'sesame-42', \"Hint\" = 'hint-42'"));
        const QList<QVariantMap> loans = data.rows(DeskFile, QStringLiteral("tblBorrower"));
        const QString version = stored(data.location(), Schema::borrower(), Schema::VersionColumn).first();
        data.exec(DeskFile, QStringLiteral("DELETE FROM \"tblBorrower\" WHERE \"AccessionNumber\" = 'H-1'"));
        data.release(DeskFile);

        // THEN each change is one line, newest first
        Run run = admin(data.folder(), {"history"});
        ADMIN_OK(run);
        const QStringList all = lines(run);
        QCOMPARE(all.size(), 5);
        QVERIFY2(all.at(0).contains("(accession number H-1)  deleted: AccessionNumber \"H-1\", BookNumber \"B-H-1\""), qPrintable(all.at(0)));
        QVERIFY2(all.at(1).endsWith("tblUser  account changed"), qPrintable(all.at(1)));
        QVERIFY2(all.at(2).endsWith("changed: Remarks (none) -> \"Returned\""), qPrintable(all.at(2)));
        QVERIFY2(all.at(3).contains("added: AccessionNumber \"H-2\""), qPrintable(all.at(3)));
        QVERIFY(!run.out.contains("sesame") && !run.out.contains("hint-42"));
        const QString tomorrow = QDate::currentDate().addDays(1).toString(Qt::ISODate);
        const QList<std::pair<QStringList, QStringList>> filtered{
            {{"H-2"}, {all.at(2), all.at(3)}},
            {{"--deleted"}, {all.at(0)}},
            {{"--since", QDate::currentDate().toString(Qt::ISODate)}, all},
            {{"--since", tomorrow}, {}},
            {{"H-1", "--deleted"}, {all.at(0)}}};
        for (const auto &[arguments, expected] : filtered)
            QCOMPARE(lines(admin(data.folder(), QStringList{"history"} + arguments)), expected);
        const QString csv = QDir(data.folder()).filePath(QStringLiteral("history.csv"));
        ADMIN_OK(admin(data.folder(), {"history", "--csv", csv}));
        const QList<QStringList> written = Csv::parse(QString::fromUtf8(readFile(csv)));
        QVERIFY(written.size() == 6 && written.first().first() == "Time" && written.at(1).at(6) == "deleted");

        // WHEN the deleted loan is brought back THEN it is the same row, its version moved on
        ADMIN_REFUSES(admin(data.folder(), {"undelete", "H-9"}), "no deleted loan of accession number H-9");
        run = admin(data.folder(), {"undelete", "H-1"});
        ADMIN_OK(run);
        QCOMPARE(data.rows(DeskFile, QStringLiteral("tblBorrower")), loans);
        QCOMPARE(stored(data.location(), Schema::borrower(), Schema::VersionColumn).first(),
                 version.section(':', 0, 0) + ':' + QString::number(version.section(':', 1).toInt() + 1));
        const QString undeleted = lines(admin(data.folder(), {"history"})).first();
        QVERIFY2(undeleted.contains(QSysInfo::machineHostName()) && undeleted.contains("undeleted: AccessionNumber \"H-1\""),
                 qPrintable(undeleted));
        // AND never twice over the loan now there
        ADMIN_REFUSES(admin(data.folder(), {"undelete", "H-1"}), "another loan holds its identity");
        // Deleted twice: the history names both, and --id picks one.
        data.exec(DeskFile, QStringLiteral("DELETE FROM \"tblBorrower\" WHERE \"AccessionNumber\" = 'H-1'"));
        data.release(DeskFile);
        run = admin(data.folder(), {"undelete", "H-1"});
        ADMIN_REFUSES(run, "2 deleted loans of accession number H-1; name one with --id.");
        QCOMPARE(lines(run).size(), 2);
        const QString id = lines(run).last().section(' ', 1, 1).chopped(1);
        ADMIN_OK(admin(data.folder(), {"undelete", "H-1", "--id", id}));
        QCOMPARE(data.rows(DeskFile, QStringLiteral("tblBorrower")), loans);

        // Pruning backs the stores up first, and says so.
        ADMIN_REFUSES(admin(data.folder(), {"history", "--prune-before", "7.12.2026"}), "yyyy-MM-dd");
        run = admin(data.folder(), {"history", "--prune-before", tomorrow});
        ADMIN_OK(run);
        const QString backup = onlyBackup(QDir(data.folder()).filePath(QStringLiteral("backups")));
        QVERIFY2(!backup.isEmpty() && run.out.contains("first backed up into " + backup), qPrintable(run.out));
        QCOMPARE(storedHistory(StoreLocation::files(backup)).size(), 8);
        QCOMPARE(lines(admin(data.folder(), {"history"})), QStringList());

        // A lost trigger is found by check and made again by repair, the
        // changes kept.
        data.exec(DeskFile, QStringLiteral("DELETE FROM \"tblBorrower\""));
        const QStringList history = storedHistory(data.location());
        data.exec(DeskFile, data.onServer() ? QStringLiteral("DROP TRIGGER \"tblBorrower_history\" ON \"tblBorrower\"")
                                            : QStringLiteral("DROP TRIGGER \"tblBorrower_history_delete\""));
        data.release(DeskFile);
        run = admin(data.folder(), {"check"});
        QVERIFY2(run.code == 1
                     && run.out.count("loan history triggers incomplete (tallymere-admin repair makes them again)") == 1,
                 qPrintable(run.said()));
        QVERIFY2(admin(data.folder(), {"repair"}).out.contains("history's triggers"), "repair");
        QCOMPARE(admin(data.folder(), {"check"}).code, 0);
        QCOMPARE(storedHistory(data.location()), history);
        QCOMPARE(history.size(), 2);
    }

    void shouldLeaveTheOldPairOrTheNewPairWholeWhereverTheWorkIsStopped_data()
    {
        QTest::addColumn<QStringList>("arguments"); // BACKUP, CSV and OUT stand for the inputs
        QTest::addColumn<QStringList>("works");     // whose steps are stopped at in turn
        QTest::newRow("restore") << QStringList{"restore", "BACKUP"} << QStringList{"stage", "swap"};
        QTest::newRow("import-books --replace") << QStringList{"import-books", "CSV", "--replace"}
                                                << QStringList{"backup", "import"};
        QTest::newRow("backup") << QStringList{"backup", "OUT"} << QStringList{"backup"};
    }
    void shouldLeaveTheOldPairOrTheNewPairWholeWhereverTheWorkIsStopped()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, works);
        QTemporaryDir dir;
        // GIVEN a desk's stores: the sample catalogue, a loan and a password
        const QString old = dir.filePath(QStringLiteral("old"));
        QVERIFY(!Database::install(old).isValid());
        addLoans(StoreLocation::files(old), {"OLD-0", "OLD-1"});
        setPassword(old, QStringLiteral("old secret"));
        // AND another desk's, backed up, and a catalogue in a file
        const QString other = dir.filePath(QStringLiteral("other"));
        QVERIFY(!Database::install(other).isValid());
        addLoans(StoreLocation::files(other), {"NEW-0", "NEW-1", "NEW-2"});
        setPassword(other, QStringLiteral("new secret"));
        QString backup;
        QVERIFY(!Backup::backup(other, dir.filePath(QStringLiteral("backups")), &backup).isValid());
        arguments.replaceInStrings(QStringLiteral("BACKUP"), backup);
        arguments.replaceInStrings(QStringLiteral("CSV"), csvFile(dir.path(), sampleBooks("CSV")));
        const QString before = pairSeenAtStart(old);
        const QStringList oldLoans = storedLoans(StoreLocation::files(old));
        const auto forFolder = [&](const QString &folder) {
            QStringList given = arguments;
            return given.replaceInStrings(QStringLiteral("OUT"), QDir(folder).filePath(QStringLiteral("backups")));
        };
        // What the work leaves when nothing stops it.
        const QString whole = copyOfStores(old, dir.filePath(QStringLiteral("whole")));
        ADMIN_OK(admin(whole, forFolder(whole)));
        const QString after = pairSeenAtStart(whole);

        int stops = 0;
        for (const QString &work : std::as_const(works)) {
            for (int step = 1;; ++step) {
                QVERIFY2(step < 40, "the work never ran past its last step");
                // WHEN the work is stopped at this step, as if killed
                const QString folder = copyOfStores(old, dir.filePath(QStringLiteral("%1-%2").arg(work).arg(step)));
                const Run stopped = admin(folder, forFolder(folder), QStringLiteral("%1:%2").arg(work).arg(step));
                if (stopped.code == 0)
                    break;
                QVERIFY2(stopped.code == StopPoint::ExitCode, qPrintable(stopped.said()));
                ++stops;
                // THEN the next start finds the old pair or the new one, whole
                const QString seen = pairSeenAtStart(folder);
                QVERIFY2(seen == before || seen == after, qPrintable(QStringLiteral("%1:%2 left %3").arg(work).arg(step).arg(seen)));
                // AND every backup that looks finished is one, of the old pair
                const QString backups = QDir(folder).filePath(QStringLiteral("backups"));
                for (const QString &name : QDir(backups).entryList({QStringLiteral("Tallymere-*")}, QDir::Dirs)) {
                    const QString made = QDir(backups).filePath(name);
                    QVERIFY2(!Backup::checkBackup(made).isValid(), qPrintable(Backup::checkBackup(made).text()));
                    QCOMPARE(storedLoans(made), oldLoans);
                }
                // AND the next run finishes the work and leaves nothing unfinished
                ADMIN_OK(admin(folder, forFolder(folder)));
                QCOMPARE(pairSeenAtStart(folder), after);
                QCOMPARE(Database::leftovers(folder), QStringList());
                QCOMPARE(Backup::unfinishedFolders(backups), QStringList());
            }
        }
        QVERIFY(stops >= 3);
    }

    void shouldRestoreAWriteProtectedBackupWithoutWritingToIt_data()
    {
        QTest::addColumn<QString>("fault"); // what is wrong with the backup, and why it is refused
        QTest::newRow("whole backup") << QString();
        QTest::newRow("half a catalogue") << "cannot be restored";
        QTest::newRow("changes still in a log") << "Tallymere.db-wal beside it holds changes";
    }
    void shouldRestoreAWriteProtectedBackupWithoutWritingToIt()
    {
        QFETCH(QString, fault);
        TestData data;
        QTemporaryDir dir;
        insertLoan(data, QStringLiteral("IN-BACKUP"));
        data.release(DeskFile);
        QCOMPARE(admin(data.folder(), {"backup", dir.path()}).code, 0);
        QString backup = onlyBackup(dir.path());
        if (fault.startsWith("cannot")) // a copy cut short: its first pages only
            QVERIFY(QFile::resize(QDir(backup).filePath(CatalogueFile), 3 * 4096));
        if (fault.contains("-wal")) { // copied while a program had it open
            const QString copied = dir.filePath(QStringLiteral("copied"));
            insertLoan(data, QStringLiteral("IN-LOG"));
            copyOfStores(data.folder(), copied);
            QVERIFY(QFileInfo(QDir(copied).filePath(DeskFile + "-wal")).size() > 0);
            backup = copied;
        }
        insertLoan(data, QStringLiteral("AFTER"));
        data.release(DeskFile);
        const int loans = data.count(DeskFile, QStringLiteral("tblBorrower"));
        data.release(DeskFile);
        // GIVEN the backup on a write-protected stick
        for (const QString &name : QDir(backup).entryList(QDir::Files))
            QVERIFY(QFile::setPermissions(QDir(backup).filePath(name), QFile::ReadOwner));
        QVERIFY(QFile::setPermissions(backup, QFile::ReadOwner | QFile::ExeOwner));
        const QStringList before = snapshot(backup);
        // WHEN it is restored
        const Run run = admin(data.folder(), {"restore", backup});
        const QStringList seen = snapshot(backup);
        QFile::setPermissions(backup, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // THEN the backup is as it was, nothing written beside its files
        QCOMPARE(seen, before);
        if (fault.isEmpty()) {
            ADMIN_OK(run);
            QCOMPARE(data.column(DeskFile, QStringLiteral("tblBorrower"), QStringLiteral("AccessionNumber")),
                     QStringList{"IN-BACKUP"});
        } else {
            ADMIN_REFUSES(run, fault);
            QCOMPARE(data.count(DeskFile, QStringLiteral("tblBorrower")), loans);
        }
    }

    void shouldNeverMakeAStoreBesideTheOtherButRestoreThePair_data()
    {
        QTest::addColumn<QString>("lost");
        QTest::addColumn<bool>("emptied"); // left as an empty file, not removed
        QTest::newRow("catalogue missing") << CatalogueFile << false;
        QTest::newRow("loans missing") << DeskFile << false;
        QTest::newRow("loans emptied") << DeskFile << true;
    }
    void shouldNeverMakeAStoreBesideTheOtherButRestoreThePair()
    {
        QFETCH(QString, lost);
        QFETCH(bool, emptied);
        TestData data;
        QTemporaryDir dir;
        insertLoan(data, QStringLiteral("KEPT"));
        data.release(DeskFile);
        QCOMPARE(admin(data.folder(), {"backup", dir.path()}).code, 0);
        // GIVEN a data folder that lost one store
        data.release(lost);
        QVERIFY(QFile::remove(data.path(lost)));
        if (emptied)
            QVERIFY(QFile(data.path(lost)).open(QIODevice::WriteOnly));
        // WHEN a command opens the stores THEN it refuses in one line naming
        // the lost file and the restore, and makes nothing
        const QString out = dir.filePath(QStringLiteral("out.csv"));
        for (const QStringList &command : {QStringList{"import-books", csvFile(dir.path(), sampleBooks("X")), "--replace"},
                                           QStringList{"export-loans", out}, QStringList{"repair"},
                                           QStringList{"backup", dir.path()}}) {
            const Run run = admin(data.folder(), command);
            ADMIN_REFUSES(run, data.path(lost));
            QVERIFY2(run.errors.first().contains("tallymere-admin restore"), qPrintable(run.said()));
            QCOMPARE(QFileInfo::exists(data.path(lost)), emptied);
            QCOMPARE(QFileInfo(data.path(lost)).size(), 0);
        }
        Run run = admin(data.folder(), {"check"});
        QVERIFY2(run.code == 1 && run.out.contains(lost + ": "), qPrintable(run.said()));
        // AND the restore brings the pair back
        ADMIN_OK(admin(data.folder(), {"restore", onlyBackup(dir.path())}));
        QCOMPARE(data.column(DeskFile, QStringLiteral("tblBorrower"), QStringLiteral("AccessionNumber")),
                 QStringList{"KEPT"});
        run = admin(data.folder(), {"check"});
        QVERIFY2(run.code == 0, qPrintable(run.said()));
    }

    void shouldNameEachPartTheCatalogueLacks_data()
    {
        const QString triggers = QStringLiteral("DROP TRIGGER books_search_insert; DROP TRIGGER books_search_delete; "
                                                "DROP TRIGGER books_search_update; DROP TRIGGER books_grams_insert; "
                                                "DROP TRIGGER books_grams_update");
        QTest::addColumn<QString>("damage");   // statements, ";" between them
        QTest::addColumn<QStringList>("named"); // in check's line for the catalogue
        QTest::addColumn<bool>("repairable");
        QTest::newRow("five triggers") << triggers
                                       << QStringList{"no trigger books_search_insert", "no trigger books_search_delete",
                                                      "no trigger books_search_update", "no trigger books_grams_insert",
                                                      "no trigger books_grams_update", "tallymere-admin repair"}
                                       << true;
        QTest::newRow("triggers and index tables")
            << triggers + "; DROP TABLE books_search; DROP TABLE books_grams; DROP TABLE books_gram_positions"
            << QStringList{"no table books_search;", "no table books_grams;", "no table books_gram_positions;",
                           "no trigger books_grams_update"}
            << true;
        QTest::newRow("index out of step")
            << "INSERT INTO books_search (books_search, rowid, Title, Author) VALUES ('delete', 1, 'not', 'these')"
            << QStringList{"the search index is out of step with the books"} << true;
        QTest::newRow("key and CHECK constraints")
            << "CREATE TABLE copied AS SELECT * FROM books; DROP TABLE books; ALTER TABLE copied RENAME TO books"
            << QStringList{"table books lacks its primary key \"_id\"",
                           "table books lacks the CHECK constraints on \"BookNumber\", \"Classification\", \"Date received\""}
            << false;
    }
    void shouldNameEachPartTheCatalogueLacks()
    {
        QFETCH(QString, damage);
        QFETCH(QStringList, named);
        QFETCH(bool, repairable);
        TestData data;
        for (const QString &statement : damage.split(QStringLiteral("; ")))
            data.exec(CatalogueFile, statement);
        data.release(CatalogueFile);
        Run run = admin(data.folder(), {"check"});
        QCOMPARE(run.code, 1);
        const QString line = run.out.split('\n').first();
        for (const QString &part : named)
            QVERIFY2(line.contains(part), qPrintable(part + " not in: " + line));
        QVERIFY2(!line.contains("malformed"), qPrintable(line));
        QVERIFY2(run.out.contains("\nTallymere.db: ok;"), qPrintable(run.out));
        if (!repairable)
            return;
        ADMIN_OK(admin(data.folder(), {"repair"}));
        run = admin(data.folder(), {"check"});
        QVERIFY2(run.code == 0 && run.out.count(": ok;") == 2, qPrintable(run.said()));
    }

    void shouldWaitForADeskMakingItsStoresBeforeCheckingThem()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("desk"));
        QVERIFY(QDir().mkpath(folder));
        QProcess check;
        {
            // GIVEN a desk that has made one store and is making the other
            const Database::InstallLock making(folder);
            QVERIFY(making.isHeld());
            QVERIFY(!Database::installFile(QDir(folder).filePath(CatalogueFile), Schema::File::Transactions).isValid());
            // WHEN the stores are checked meanwhile THEN the check waits
            check.setReadChannel(QProcess::StandardError);
            check.start(QStringLiteral(ADMIN_PROGRAM), {"--data", folder, "check"});
            QVERIFY(check.waitForReadyRead(60000));
            QVERIFY(check.readAllStandardError().contains("Waiting"));
            QVERIFY(!Database::installFile(QDir(folder).filePath(DeskFile), Schema::File::Tallymere).isValid());
        }
        // AND finds both, whole, once the desk is done
        QVERIFY(check.waitForFinished(60000));
        const QString out = QString::fromUtf8(check.readAllStandardOutput());
        QVERIFY2(check.exitCode() == 0 && out.count(": ok;") == 2, qPrintable(out));
    }

    void shouldNameWhatAStoppedBackupLeftAndRemoveItAtTheNextBackup()
    {
        TestData data;
        const QString backups = QDir(data.folder()).filePath(QStringLiteral("backups"));
        Run run = admin(data.folder(), {"backup", backups}, QStringLiteral("backup:2"));
        QCOMPARE(run.code, int(StopPoint::ExitCode));
        const QStringList left = Backup::unfinishedFolders(backups);
        QCOMPARE(left.size(), 1);
        QCOMPARE(onlyBackup(backups), QString()); // nothing named like a backup
        run = admin(data.folder(), {"check"});
        QVERIFY2(run.out.contains("Left unfinished by a program that was stopped: " + QDir(backups).filePath(left.first())),
                 qPrintable(run.said()));
        ADMIN_OK(admin(data.folder(), {"backup", backups}));
        QCOMPARE(Backup::unfinishedFolders(backups), QStringList());
        QVERIFY(!onlyBackup(backups).isEmpty());
        // The folder of the backups is the owner's alone.
        QCOMPARE(QFileInfo(backups).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeOther), QFile::Permissions());
    }

    // Run by the server test only (see CMakeLists.txt).
    void shouldMoveTheDeskToTheServerAndBack()
    {
        if (!TestServer::active())
            QSKIP("needs the test server");
        QTemporaryDir dir;
        const QString database = TestServer::freshDatabase();
        const QString address = TestServer::options() + QStringLiteral(" dbname=") + database;
        // GIVEN a desk on its files with three loans, the first one gone again
        QVERIFY(!Database::install(dir.path()).isValid());
        addLoans(StoreLocation::files(dir.path()), {"M-0", "M-1", "M-2", "M-3"});
        const QStringList before = storedLoans(StoreLocation::files(dir.path()));
        // WHEN it moves to the server THEN every row comes along, in order,
        // and the desk uses the server from now on
        Run run = admin(dir.path(), {"move-to-server", address});
        ADMIN_OK(run);
        QVERIFY(DeskStore::of(dir.path()).isServer());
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
            QVERIFY(next.lastModified() > identity(before.last()));
        }
        QCOMPARE(storedLoans(DeskStore::of(dir.path())).mid(0, 3), before);
        QCOMPARE(storedHistory(DeskStore::of(dir.path())).mid(0, 5), storedHistory(StoreLocation::files(dir.path())));
        // AND a second move over the loans now there is refused without --replace
        QCOMPARE(admin(dir.path(), {"use-local"}).code, 0);
        run = admin(dir.path(), {"move-to-server", address});
        ADMIN_REFUSES(run, "--replace");
        QCOMPARE(admin(dir.path(), {"use-local"}).code, 0);

        run = admin(dir.path(), {"use-server", address});
        ADMIN_OK(run);
        QCOMPARE(DeskStore::of(dir.path()).connection(), address);
        // The store was set up on the server, with its one account.
        QCOMPARE(stored(DeskStore::of(dir.path()), Schema::user(), "Username").value(0).section(':', 1), "Administrator");
        run = admin(dir.path(), {"check"});
        QVERIFY2(run.code == 0 && run.out.count(QStringLiteral(": ok;")) == 2, qPrintable(run.said()));
        // A desk already on a server does not move its old files over it.
        run = admin(dir.path(), {"move-to-server", address, "--replace"});
        ADMIN_REFUSES(run, "use-local first");
        QCOMPARE(admin(dir.path(), {"use-local"}).code, 0);
        QVERIFY(!DeskStore::of(dir.path()).isServer());
        TestServer::dropDatabase(database);
    }

    // Run by the server test only (see CMakeLists.txt).
    void shouldBackUpAndRestoreTheServer()
    {
        if (!TestServer::active())
            QSKIP("needs the test server");
        ServerDesk desk;
        QTemporaryDir dir;
        addLoans(desk.stores, {"R-1", "R-2", "R-3", "R-4"});
        const QStringList before = storedLoans(desk.stores);
        QCOMPARE(before.size(), 3);

        // WHEN the server desk is backed up THEN the folder is the same kind a
        // file desk's backup is: two whole store files, every row with its identity
        Run run = admin(desk.folder, {"backup", dir.path()});
        ADMIN_OK(run);
        const QString backup = onlyBackup(dir.path());
        QVERIFY2(!backup.isEmpty() && run.out.contains(backup), qPrintable(run.out));
        QCOMPARE(storedLoans(backup), before);
        const QStringList history = storedHistory(desk.stores);
        QCOMPARE(storedHistory(StoreLocation::files(backup)), history);
        for (const Backup::Finding &finding : Backup::check(backup))
            QVERIFY2(finding.ok, qPrintable(finding.text)); // the search index in step too
        const StoreLocation backedUp = StoreLocation::files(backup);
        QCOMPARE(stored(backedUp, Schema::books(), Schema::books().fields.first()),
                 stored(desk.stores, Schema::books(), Schema::books().fields.first()));
        QCOMPARE(stored(backedUp, Schema::user(), "Username"), stored(desk.stores, Schema::user(), "Username"));

        addLoans(desk.stores, {"LATER-1", "LATER-2"});
        const QStringList changed = storedLoans(desk.stores);

        // A folder that is not a whole backup is refused, the server untouched.
        QTemporaryDir broken;
        QVERIFY(QFile::copy(QDir(backup).filePath(CatalogueFile), QDir(broken.path()).filePath(CatalogueFile)));
        run = admin(desk.folder, {"restore", broken.path()});
        QVERIFY(run.code > 0);
        QCOMPARE(run.errors, QStringList{"tallymere-admin: The folder " + broken.path()
                                         + " is not a Tallymere backup: it holds no Tallymere.db."});
        QVERIFY(QFile::copy(QDir(backup).filePath(DeskFile), QDir(broken.path()).filePath(DeskFile)));
        {
            Database::Connection newer(QDir(broken.path()).filePath(DeskFile));
            QVERIFY(newer.open() && QSqlQuery(newer.database()).exec(QStringLiteral("PRAGMA user_version = 99")));
        }
        run = admin(desk.folder, {"restore", broken.path()});
        ADMIN_REFUSES(run, "made by a newer Tallymere");
        QVERIFY(run.errors.first().contains("cannot be restored"));
        // A desk of this folder keeps the restore out, as on the files.
        {
            const DeskLock running(desk.folder);
            run = admin(desk.folder, {"restore", backup});
            ADMIN_REFUSES(run, "close it and try again");
        }
        // So does another desk holding a loan it is saving: the restore
        // gives up, and neither the server nor the backups change.
        {
            QSqlDatabase other = TestServer::addDatabase(desk.database, QStringLiteral("other-desk"));
            QVERIFY(other.open() && other.transaction());
            QVERIFY(QSqlQuery(other).exec(QStringLiteral("UPDATE \"tblBorrower\" SET \"Remarks\" = 'busy'")));
            run = admin(desk.folder, {"restore", backup});
            QVERIFY(other.rollback());
            other.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("other-desk"));
        QVERIFY2(run.code > 0 && run.errors.size() == 1, qPrintable(run.said()));
        QCOMPARE(storedLoans(desk.stores), changed);
        const QString backups = QDir(desk.folder).filePath(QStringLiteral("backups"));
        QVERIFY(!QFileInfo::exists(backups) || onlyBackup(backups).isEmpty());

        // WHEN the backup is restored THEN the server holds its rows, with
        // their identities, and what it replaced is kept as a backup first
        run = admin(desk.folder, {"restore", backup});
        ADMIN_OK(run);
        QCOMPARE(storedLoans(desk.stores), before);
        QCOMPARE(storedHistory(desk.stores), history);
        const QString kept = onlyBackup(backups);
        QVERIFY2(!kept.isEmpty() && run.out.contains(kept), qPrintable(run.out));
        QCOMPARE(storedLoans(kept), changed);
        QCOMPARE(QDir(desk.folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).filter(".restore"),
                 QStringList());
        // New rows follow the restored ones.
        addLoans(desk.stores, {"NEXT-1", "NEXT-2"});
        const QStringList after = storedLoans(desk.stores);
        QCOMPARE(after.mid(0, before.size()), before);
        QVERIFY(after.last().endsWith(QStringLiteral(":NEXT-2")) && identity(after.at(before.size())) > identity(before.last()));
        QCOMPARE(admin(desk.folder, {"check"}).code, 0);

        // A backup of the files goes onto the server the same way.
        QTemporaryDir files;
        QVERIFY(!Database::install(files.path()).isValid());
        addLoans(StoreLocation::files(files.path()), {"F-1", "F-2"});
        QCOMPARE(admin(files.path(), {"backup", dir.path()}).code, 0);
        const QStringList fileBackups = QDir(dir.path()).entryList({QStringLiteral("Tallymere-*")}, QDir::Dirs);
        QCOMPARE(fileBackups.size(), 2);
        run = admin(desk.folder, {"restore", QDir(dir.path()).filePath(fileBackups.last())});
        ADMIN_OK(run);
        QCOMPARE(storedLoans(desk.stores), storedLoans(StoreLocation::files(files.path())));
    }

    // Run by the server test only (see CMakeLists.txt).
    void shouldBackUpWhatAMoveToTheServerReplaces()
    {
        if (!TestServer::active())
            QSKIP("needs the test server");
        // GIVEN a server holding a catalogue of its own but no loans, and a
        // desk on its files with loans
        ServerDesk desk;
        {
            Database::Connection server(desk.stores, Schema::File::Transactions);
            QVERIFY(server.open());
            QSqlQuery q(server.database());
            QVERIFY(q.prepare(Sql::insert(QStringLiteral("books"), {"BookNumber"})));
            q.addBindValue(QStringLiteral("SERVER-1"));
            QVERIFY(q.exec());
        }
        const QStringList serverBooks = storedBooks(desk.stores);
        QTemporaryDir dir;
        QVERIFY(!Database::install(dir.path()).isValid());
        addLoans(StoreLocation::files(dir.path()), {"F-0", "F-1", "F-2"});
        // WHEN it moves without --replace THEN it is refused, nothing changed
        Run run = admin(dir.path(), {"move-to-server", desk.address});
        ADMIN_REFUSES(run, "--replace");
        QCOMPARE(storedBooks(desk.stores), serverBooks);
        QVERIFY(!DeskStore::of(dir.path()).isServer());
        // WHEN it moves with --replace THEN what the server held is backed up
        // first into the desk's backups/, and the output says where
        run = admin(dir.path(), {"move-to-server", desk.address, "--replace"});
        ADMIN_OK(run);
        const QString kept = onlyBackup(QDir(dir.path()).filePath(QStringLiteral("backups")));
        QVERIFY2(!kept.isEmpty() && run.out.contains(kept), qPrintable(run.out));
        QCOMPARE(storedBooks(StoreLocation::files(kept)), serverBooks);
        QCOMPARE(storedLoans(desk.stores), storedLoans(StoreLocation::files(dir.path())));
    }

    // Run by the server test only (see CMakeLists.txt).
    void shouldLeaveTheServerAsItWasWhenKilledMidway_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("step");
        // The first step comes after the backup, the second before the commit.
        for (const char *step : {"restore-server:1", "restore-server:2"})
            QTest::newRow(step) << "restore" << step;
        for (const char *step : {"move:1", "move:2"})
            QTest::newRow(step) << "move-to-server" << step;
    }
    void shouldLeaveTheServerAsItWasWhenKilledMidway()
    {
        QFETCH(QString, command);
        QFETCH(QString, step);
        if (!TestServer::active())
            QSKIP("needs the test server");
        // GIVEN a server desk with loans, and a backup or a file desk with others
        ServerDesk desk;
        addLoans(desk.stores, {"S-0", "S-1", "S-2"});
        QTemporaryDir dir;
        QVERIFY(!Database::install(dir.path()).isValid());
        addLoans(StoreLocation::files(dir.path()), {"F-0", "F-1", "F-2", "F-3"});
        QTemporaryDir backups;
        QCOMPARE(admin(dir.path(), {"backup", backups.path()}).code, 0);
        const QString folder = command == QLatin1String("restore") ? desk.folder : dir.path();
        const QStringList arguments = command == QLatin1String("restore")
            ? QStringList{command, onlyBackup(backups.path())}
            : QStringList{command, desk.address, QStringLiteral("--replace")};
        const QStringList loans = storedLoans(desk.stores), books = storedBooks(desk.stores);
        // WHEN the work is killed at the step THEN the server is as it was
        const Run killed = admin(folder, arguments, step);
        QVERIFY2(killed.code == StopPoint::ExitCode, qPrintable(killed.said()));
        QCOMPARE(storedLoans(desk.stores), loans);
        QCOMPARE(storedBooks(desk.stores), books);
        // AND the work done again from the start succeeds
        const Run again = admin(folder, arguments);
        ADMIN_OK(again);
        QCOMPARE(storedLoans(desk.stores), storedLoans(StoreLocation::files(dir.path())));
    }

    // Run by the server test only (see CMakeLists.txt).
    void shouldImportAndExportOnTheServer()
    {
        if (!TestServer::active())
            QSKIP("needs the test server");
        ServerDesk desk;
        QTemporaryDir dir;
        QTemporaryDir files;
        QVERIFY(!Database::install(files.path()).isValid());
        QList<QStringList> rows = sampleBooks("S");
        rows << QStringList{"S-3", QString(), QString(), QString(), QString(), QString(), QString(), QString(), QString(),
                            QString(), QString(), QString(), "Dritter Band", "Müller", QString()};
        const QString in = csvFile(dir.path(), rows);
        const qsizetype sample = storedBooks(desk.stores).size();

        // WHEN the same file is imported into a server desk and a file desk
        // THEN both export the same bytes, and those are the file's
        for (const QString &folder : {desk.folder, files.path()}) {
            const Run run = admin(folder, {"import-books", in, "--replace"});
            QVERIFY2(run.code == 0 && run.errors.isEmpty(), qPrintable(run.said()));
        }
        const QString backups = QDir(desk.folder).filePath(QStringLiteral("backups"));
        const QString backup = onlyBackup(backups);
        QVERIFY(!backup.isEmpty());
        QCOMPARE(storedBooks(StoreLocation::files(backup)).size(), sample);
        const QString fromServer = dir.filePath(QStringLiteral("server.csv"));
        const QString fromFiles = dir.filePath(QStringLiteral("files.csv"));
        const auto exportBoth = [&](const char *command) {
            QCOMPARE(admin(desk.folder, {command, fromServer}).code, 0);
            QCOMPARE(admin(files.path(), {command, fromFiles}).code, 0);
            QCOMPARE(readFile(fromServer), readFile(fromFiles));
        };
        exportBoth("export-books");
        QCOMPARE(QByteArray("\xef\xbb\xbf") + readFile(fromServer), readFile(in));
        // The server keeps its search indexes itself.
        QVERIFY(!Database::searchIsIncomplete(desk.stores));
        {
            Database::Connection catalogue(desk.stores, Schema::File::Transactions);
            QVERIFY(catalogue.open());
            QSqlQuery q(catalogue.database());
            QVERIFY(q.prepare(QStringLiteral("SELECT count(*) FROM \"books\" WHERE \"Author\" ILIKE ?")));
            q.addBindValue(QStringLiteral("%müll%"));
            QVERIFY(q.exec() && q.next());
            QCOMPARE(q.value(0).toInt(), 1);
        }

        // Adding books keeps those there; a bad line adds none.
        QList<QStringList> more{rows.first(), rows.at(1)};
        more[1][0] = QStringLiteral("S-4");
        QCOMPARE(admin(desk.folder, {"import-books", csvFile(dir.path(), more)}).code, 0);
        more << QStringList{"S-5"};
        Run run = admin(desk.folder, {"import-books", csvFile(dir.path(), more)});
        ADMIN_REFUSES(run, "has 1 fields where its header row has 15");
        QCOMPARE(storedBooks(desk.stores).last().section(':', 1), QStringLiteral("S-4"));

        // The loans export the same bytes from either engine.
        addLoans(desk.stores, {"E-1", "E-2", "E-3"});
        addLoans(StoreLocation::files(files.path()), {"E-1", "E-2", "E-3"});
        exportBoth("export-loans");
        QCOMPARE(Csv::parse(QString::fromUtf8(readFile(fromServer))).size(), 3);

        // An old desk's files are looked at before anything is written
        // (the refusal over loans without --replace: see tst_transfer).
        run = admin(desk.folder, {"import-mdb", Fruit, Fruit});
        QVERIFY(run.code > 0);
        QCOMPARE(run.errors, QStringList{"tallymere-admin: There is no table books in " + Fruit + "."});
        QCOMPARE(storedLoans(desk.stores).size(), 2);
        QCOMPARE(onlyBackup(backups), backup);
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
