// The team library through a real PostgreSQL: tools/test.sh starts a private server and gives
// its connection string in KV_TEST_POSTGRES; each test works in a database of its own.

#include "TeamSync.h"
#include "LibraryIndex.h"
#include "SimulatedVisit.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <utility>

namespace {

// One user's data folder: the archives and the index.
struct DataFolder {
    explicit DataFolder(const QString& root)
        : archives(root + QStringLiteral("/archives")),
          indexPath(root + QStringLiteral("/library.sqlite")) {}
    QString archives;
    QString indexPath;
};

QStringList FilesBelow(const QString& folder) {
    QStringList files;
    QDirIterator it(folder, {QStringLiteral("*.kvarc")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    return files;
}

QSet<QString> Shas(const DataFolder& data) {
    LibraryIndex index;
    if (!index.Open(data.indexPath).isEmpty())
        return {};
    const QStringList list = index.KnownSha256();
    return QSet<QString>(list.begin(), list.end());
}

class TeamSyncTest : public ::testing::Test {
protected:
    void SetUp() override {
        server_ = qEnvironmentVariable("KV_TEST_POSTGRES");
        if (server_.isEmpty())
            GTEST_SKIP() << "no PostgreSQL for the tests (tools/test.sh starts one and sets "
                            "KV_TEST_POSTGRES)";
        ASSERT_TRUE(dir_.isValid());
        database_ = QStringLiteral("lib_") + QUuid::createUuid().toString(QUuid::Id128).left(12);
        QSqlDatabase admin = Admin(QStringLiteral("postgres"));
        ASSERT_TRUE(admin.isOpen()) << admin.lastError().text().toStdString();
        ASSERT_TRUE(QSqlQuery(admin).exec(QStringLiteral("CREATE DATABASE ") + database_));
        server_ += QStringLiteral(" dbname=") + database_;
    }

    void TearDown() override {
        if (!database_.isEmpty()) {
            QSqlDatabase::database(QStringLiteral("admin-") + database_, false).close();
            QSqlQuery(Admin(QStringLiteral("postgres")))
                .exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(database_));
            QSqlQuery(Admin(QStringLiteral("postgres")))
                .exec(QStringLiteral("DROP ROLE IF EXISTS office_%1").arg(database_));
        }
        for (const QString& name : QSqlDatabase::connectionNames())
            if (name.startsWith(QStringLiteral("admin-"))) {
                QSqlDatabase::database(name, false).close();
                QSqlDatabase::removeDatabase(name);
            }
    }

    // A superuser connection to a database of the test server.
    QSqlDatabase Admin(const QString& database) {
        const QString name = QStringLiteral("admin-") + database;
        if (QSqlDatabase::contains(name))
            return QSqlDatabase::database(name);
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        db.setConnectOptions(qEnvironmentVariable("KV_TEST_POSTGRES") + QStringLiteral(" dbname=") +
                             database);
        db.open();
        return db;
    }

    int OnServer() {
        QSqlQuery q(Admin(database_));
        if (!q.exec(QStringLiteral("SELECT count(*) FROM kv_downloads")) || !q.next())
            return -1;
        return q.value(0).toInt();
    }

    // Pulls the cable: the server ends every other connection to the test's database.
    void CutConnections() {
        QSqlQuery(Admin(database_))
            .exec(QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                                 "WHERE datname = current_database() AND pid <> pg_backend_pid()"));
    }

    // One sync of data's folder; hooks.afterTransfer, when set, is called after each transfer
    // (after the cut when cutAfter is reached). Qt's own warnings during it are a fault: only the
    // program's lines may reach standard error.
    SyncReport Sync(const DataFolder& data, const QString& server, int cutAfter = -1,
                    std::function<void()> afterTransfer = {}) {
        LibraryIndex index;
        EXPECT_EQ(index.Open(data.indexPath), QString());
        int transfers = 0;
        SyncHooks hooks;
        hooks.afterTransfer = [&] {
            if (++transfers == cutAfter)
                CutConnections();
            if (afterTransfer)
                afterTransfer();
        };
        qtWarnings.clear();
        const QtMessageHandler previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext&, const QString& text) { qtWarnings << text; });
        const SyncReport report = SyncWithServer(index, data.archives, server, hooks);
        qInstallMessageHandler(previous);
        EXPECT_EQ(qtWarnings.join(u'\n').toStdString(), "");
        return report;
    }

    static inline QStringList qtWarnings;

    void Visits(const DataFolder& data) {
        for (int serial : {101, 202})
            for (const char* at : {"2024-01-26T09:00", "2024-02-26T09:00", "2024-03-26T09:00"}) {
                QString error;
                ASSERT_FALSE(KeepSimulatedVisit({.serial = serial, .at = QString::fromLatin1(at)},
                                                data.archives, error)
                                 .isEmpty())
                    << error.toStdString();
            }
    }

    QTemporaryDir dir_;
    QString server_;
    QString database_;
};

TEST_F(TeamSyncTest, ASyncCutInTheMiddleIsCompletedByTheNextWithNothingDoubledOrLost) {
    const DataFolder first(dir_.filePath(QStringLiteral("first")));
    const DataFolder second(dir_.filePath(QStringLiteral("second")));
    Visits(first);

    // The first engineer's cable is pulled after two downloads went up.
    SyncReport up = Sync(first, server_, 2);
    EXPECT_EQ(up.sent, 2);
    EXPECT_FALSE(up.error.isEmpty());
    EXPECT_EQ(OnServer(), 2);
    up = Sync(first, server_);
    EXPECT_EQ(up.error, QString());
    EXPECT_EQ(up.sent, 4);
    EXPECT_EQ(up.received, 0);
    EXPECT_EQ(OnServer(), 6);

    // A second user with an empty data folder is cut after three came down, then completes.
    SyncReport down = Sync(second, server_, 3);
    EXPECT_EQ(down.received, 3);
    EXPECT_FALSE(down.error.isEmpty());
    down = Sync(second, server_);
    EXPECT_EQ(down.error, QString());
    EXPECT_EQ(down.received, 3);
    EXPECT_EQ(down.sent, 0);

    // The same six downloads on both sides, each file once and byte for byte.
    EXPECT_EQ(Shas(second), Shas(first));
    EXPECT_EQ(Shas(second).size(), 6);
    const QStringList mine = FilesBelow(first.archives), theirs = FilesBelow(second.archives);
    ASSERT_EQ(theirs.size(), 6);
    QSet<QByteArray> a, b;
    for (const QString& f : mine) {
        QFile file(f);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        a.insert(file.readAll());
    }
    for (const QString& f : theirs) {
        QFile file(f);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        b.insert(file.readAll());
    }
    EXPECT_EQ(a, b);
    LibraryIndex index;
    ASSERT_EQ(index.Open(second.indexPath), QString());
    const auto controllers = index.Controllers();
    ASSERT_EQ(controllers.size(), 2u);
    EXPECT_EQ(controllers[0].visits, 3);
    EXPECT_EQ(controllers[1].visits, 3);

    // Nothing left to do on either side.
    const SyncReport again = Sync(first, server_);
    EXPECT_EQ(again.sent + again.received, 0);
    EXPECT_EQ(again.error, QString());
}

TEST_F(TeamSyncTest, TheSameImageSentByTwoPeopleIsOneDownload) {
    const DataFolder first(dir_.filePath(QStringLiteral("first")));
    const DataFolder second(dir_.filePath(QStringLiteral("second")));
    QString error;
    const QString file =
        KeepSimulatedVisit({.at = QStringLiteral("2024-05-01")}, first.archives, error);
    ASSERT_FALSE(file.isEmpty());
    ASSERT_TRUE(QDir().mkpath(second.archives + QStringLiteral("/12345")));
    ASSERT_TRUE(QFile::copy(file, second.archives + QStringLiteral("/12345/copy.kvarc")));
    EXPECT_EQ(Sync(first, server_).sent, 1);
    const SyncReport other = Sync(second, server_);
    EXPECT_EQ(other.sent + other.received, 0);
    EXPECT_EQ(OnServer(), 1);
}

TEST_F(TeamSyncTest, AReadOnlyRolePullsAndSaysSendingWasRefused) {
    const DataFolder engineer(dir_.filePath(QStringLiteral("engineer")));
    const DataFolder office(dir_.filePath(QStringLiteral("office")));
    QString error;
    ASSERT_FALSE(KeepSimulatedVisit({.at = QStringLiteral("2024-05-01")}, engineer.archives, error)
                     .isEmpty());
    ASSERT_FALSE(KeepSimulatedVisit({.serial = 9, .at = QStringLiteral("2024-05-02")},
                                    office.archives, error)
                     .isEmpty());
    const QString role = QStringLiteral("office_") + database_;
    const QString officeServer = server_ + QStringLiteral(" user=") + role;

    // No library on the server yet, and the office may not create one.
    QSqlQuery admin(Admin(database_));
    ASSERT_TRUE(admin.exec(QStringLiteral("CREATE ROLE %1 LOGIN").arg(role)));
    SyncReport refused = Sync(office, officeServer);
    EXPECT_TRUE(refused.error.contains(QStringLiteral("администратор")))
        << refused.error.toStdString();

    EXPECT_EQ(Sync(engineer, server_).sent, 1);
    ASSERT_TRUE(
        admin.exec(QStringLiteral("GRANT SELECT ON kv_meta, kv_downloads TO %1").arg(role)));
    const SyncReport pulled = Sync(office, officeServer);
    EXPECT_EQ(pulled.error, QString());
    EXPECT_TRUE(pulled.sendingRefused);
    EXPECT_EQ(pulled.sent, 0);
    EXPECT_EQ(pulled.received, 1);
    EXPECT_TRUE(FormatSyncReport(pulled).contains(QStringLiteral("отправка отклонена")));
    EXPECT_EQ(OnServer(), 1);
}

TEST_F(TeamSyncTest, ADownServerANewerSchemaAndAPasswordInTheSettingsAreRefused) {
    const DataFolder data(dir_.filePath(QStringLiteral("data")));
    const SyncReport down =
        Sync(data, QStringLiteral("host=") + dir_.filePath(QStringLiteral("nowhere")));
    EXPECT_TRUE(down.error.contains(QStringLiteral("недоступен"))) << down.error.toStdString();
    EXPECT_TRUE(Sync(data, server_ + QStringLiteral(" password=secret"))
                    .error.contains(QStringLiteral(".pgpass")));

    // A password however written, read as the client library reads the string, and a string
    // that does not parse: refused, and the string is never quoted.
    for (const QString& smuggled :
         {server_ + QStringLiteral(";password=secret"), QStringLiteral("password = 'secret'"),
          QStringLiteral("postgresql://ivanov:secret@db.example.org/kv9000"),
          QStringLiteral("host=/run/pg;password=secret dbname=d user=u")}) {
        const QString cause = Sync(data, smuggled).error;
        EXPECT_TRUE(cause.contains(QStringLiteral(".pgpass"))) << cause.toStdString();
        EXPECT_FALSE(cause.contains(QStringLiteral("secret"))) << cause.toStdString();
    }
    const QString unparsed = Sync(data, QStringLiteral("host=db 'secret")).error;
    EXPECT_TRUE(unparsed.contains(QStringLiteral("не разбирается"))) << unparsed.toStdString();
    EXPECT_FALSE(unparsed.contains(QStringLiteral("secret")));

    const SyncReport login = Sync(data, server_ + QStringLiteral(" user=nobody_here"));
    EXPECT_TRUE(login.error.contains(QStringLiteral("отказал во входе")))
        << login.error.toStdString();

    EXPECT_EQ(Sync(data, server_).error, QString()); // creates the library on the server
    {
        // Another instance syncing the same archives folder: this one is refused at once.
        QLockFile other(data.archives + QStringLiteral("/.sync.lock"));
        ASSERT_TRUE(other.tryLock(0));
        EXPECT_TRUE(Sync(data, server_).error.contains(QStringLiteral("уже идёт")));
    }
    QSqlQuery admin(Admin(database_));
    ASSERT_TRUE(
        admin.exec(QStringLiteral("UPDATE kv_meta SET value = '2' WHERE key = 'schema_version'")));
    EXPECT_TRUE(Sync(data, server_).error.contains(QStringLiteral("более новой версии")));

    // A version that is no number is another program's table: refused, nothing written.
    QString error;
    ASSERT_FALSE(
        KeepSimulatedVisit({.at = QStringLiteral("2024-05-01")}, data.archives, error).isEmpty());
    ASSERT_TRUE(admin.exec(
        QStringLiteral("UPDATE kv_meta SET value = 'abc' WHERE key = 'schema_version'")));
    const SyncReport foreign = Sync(data, server_);
    EXPECT_TRUE(foreign.error.contains(QStringLiteral("чужая"))) << foreign.error.toStdString();
    EXPECT_EQ(foreign.sent, 0);
    EXPECT_EQ(OnServer(), 0);
}

// A row on the server larger than any archive file is refused by its size, without fetching it;
// the sync goes on with the rest.
TEST_F(TeamSyncTest, AServerRowLargerThanAnArchiveFileIsNotFetched) {
    const DataFolder engineer(dir_.filePath(QStringLiteral("engineer")));
    const DataFolder office(dir_.filePath(QStringLiteral("office")));
    QString error;
    ASSERT_FALSE(KeepSimulatedVisit({.at = QStringLiteral("2024-05-01")}, engineer.archives, error)
                     .isEmpty());
    ASSERT_EQ(Sync(engineer, server_).sent, 1);
    QSqlQuery admin(Admin(database_));
    ASSERT_TRUE(admin.exec(QStringLiteral(
        "INSERT INTO kv_downloads(sha256, serial, downloaded_at, file_name, contents) "
        "VALUES(sha256('huge'), 1, now(), 'huge.kvarc', "
        "convert_to(repeat('x', 5 * 1024 * 1024), 'UTF8'))")));

    const SyncReport pulled = Sync(office, server_);
    EXPECT_EQ(pulled.error, QString());
    EXPECT_EQ(pulled.received, 1);
    ASSERT_EQ(pulled.notes.size(), 1);
    EXPECT_TRUE(pulled.notes[0].contains(QStringLiteral("больше любого файла")))
        << pulled.notes[0].toStdString();
    EXPECT_EQ(FilesBelow(office.archives).size(), 1);
}

// The program's own answer, for the office's scripts: its copy beside a settings file of its own
// (a portable program reads the file beside itself).
TEST_F(TeamSyncTest, TheCommandLineSyncsWithTheServerOfTheSettingsFile) {
    const DataFolder engineer(dir_.filePath(QStringLiteral("engineer")));
    QString error;
    ASSERT_FALSE(KeepSimulatedVisit({.at = QStringLiteral("2024-05-01")}, engineer.archives, error)
                     .isEmpty());
    ASSERT_EQ(Sync(engineer, server_).sent, 1);

    const QString program = dir_.filePath(QStringLiteral("bin/kv9000"));
    ASSERT_TRUE(QDir().mkpath(dir_.filePath(QStringLiteral("bin"))));
    ASSERT_TRUE(
        QFile::copy(qEnvironmentVariable("KV_BIN_DIR") + QStringLiteral("/kv9000"), program));
    auto run = [&](const QString& server, QString* out, QString* err) {
        QFile ini(dir_.filePath(QStringLiteral("bin/kv9000.INI")));
        EXPECT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ini.write(("[Library]\r\nServer=" + server + "\r\n").toLatin1());
        ini.close();
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), dir_.filePath(QStringLiteral("office")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir_.filePath(QStringLiteral("config")));
        env.remove(QStringLiteral("DISPLAY"));
        p.setProcessEnvironment(env);
        p.start(program, {QStringLiteral("--library-sync")});
        EXPECT_TRUE(p.waitForFinished(120000));
        *out = QString::fromUtf8(p.readAllStandardOutput());
        *err = QString::fromUtf8(p.readAllStandardError());
        return p.exitCode();
    };
    QString out, err;
    EXPECT_EQ(run(server_, &out, &err), 0) << err.toStdString();
    EXPECT_EQ(out, QStringLiteral("отправлено на сервер: 0, получено с сервера: 1\n"));
    EXPECT_EQ(FilesBelow(dir_.filePath(QStringLiteral("office/kv9000/archives"))).size(), 1);

    EXPECT_EQ(run(QStringLiteral("host=") + dir_.filePath(QStringLiteral("nowhere")), &out, &err),
              1);
    EXPECT_TRUE(err.contains(QStringLiteral("недоступен"))) << err.toStdString();
}

// Two engineers at once: a download the other sent a moment before is not counted as sent by
// this one; a download kept here while the sync fetched is neither fetched nor counted.
TEST_F(TeamSyncTest, EachDownloadIsCountedOnceWhenAnotherMachineHasItMeanwhile) {
    const DataFolder first(dir_.filePath(QStringLiteral("first")));
    const DataFolder colleague(dir_.filePath(QStringLiteral("colleague")));
    const DataFolder third(dir_.filePath(QStringLiteral("third")));
    QString error;
    for (const char* at : {"2024-01-26T09:00", "2024-02-26T09:00"})
        ASSERT_FALSE(KeepSimulatedVisit({.serial = 101, .at = QString::fromLatin1(at)},
                                        first.archives, error)
                         .isEmpty());
    ASSERT_TRUE(QDir().mkpath(colleague.archives + QStringLiteral("/101")));
    int n = 0;
    for (const QString& f : FilesBelow(first.archives))
        ASSERT_TRUE(
            QFile::copy(f, colleague.archives + QStringLiteral("/101/copy-%1.kvarc").arg(++n)));

    // The colleague syncs the same two downloads while the first engineer's sync is under way.
    bool once = false;
    SyncReport colleagueSent;
    const SyncReport up = Sync(first, server_, -1, [&] {
        if (!std::exchange(once, true))
            colleagueSent = Sync(colleague, server_);
    });
    EXPECT_EQ(up.error, QString());
    EXPECT_EQ(colleagueSent.sent, 1);
    EXPECT_EQ(up.sent + colleagueSent.sent, 2);
    EXPECT_EQ(OnServer(), 2);

    // A third machine keeps the second download by hand while its sync fetches the first.
    once = false;
    const SyncReport down = Sync(third, server_, -1, [&] {
        if (std::exchange(once, true))
            return;
        LibraryIndex other;
        ASSERT_EQ(other.Open(third.indexPath), QString());
        for (const QString& f : FilesBelow(first.archives)) {
            const ArchiveFileReadResult read = ReadArchiveFile(f);
            ASSERT_TRUE(read.contents);
            if (other.VisitBySha(ArchiveImageSha256(read.contents->image)))
                continue;
            const QString kept = third.archives + QStringLiteral("/101/by-hand.kvarc");
            ASSERT_TRUE(QFile::copy(f, kept));
            ASSERT_EQ(other.AddFile(kept).outcome, AddOutcome::Added);
        }
    });
    EXPECT_EQ(down.error, QString());
    EXPECT_EQ(down.received, 1);
    EXPECT_EQ(FilesBelow(third.archives).size(), 2);
    EXPECT_EQ(Shas(third), Shas(first));
}

// A download whose time is not known (format 2) has no time on the server, never 1970-01-01, and
// is one download everywhere. A library made when the time was required is relaxed to take it.
TEST_F(TeamSyncTest, ADownloadOfUnknownTimeIsSentWithoutATimeAndFetchedOnce) {
    const DataFolder engineer(dir_.filePath(QStringLiteral("engineer")));
    const DataFolder office(dir_.filePath(QStringLiteral("office")));
    EXPECT_EQ(Sync(engineer, server_).error, QString()); // creates the library
    QSqlQuery admin(Admin(database_));
    ASSERT_TRUE(admin.exec(
        QStringLiteral("ALTER TABLE kv_downloads ALTER COLUMN downloaded_at SET NOT NULL")));

    QString error;
    const QString kept =
        KeepSimulatedVisit({.at = QStringLiteral("2024-05-01")}, engineer.archives, error);
    ASSERT_FALSE(kept.isEmpty()) << error.toStdString();
    ArchiveFileReadResult read = ReadArchiveFile(kept);
    ASSERT_TRUE(read.contents);
    read.contents->downloadedAt = QDateTime();
    ASSERT_TRUE(QFile::remove(kept));
    ASSERT_EQ(WriteArchiveFile(engineer.archives + QStringLiteral("/12345/time-unknown.kvarc"),
                               *read.contents),
              QString());

    const SyncReport up = Sync(engineer, server_);
    EXPECT_EQ(up.error, QString());
    EXPECT_EQ(up.notes, QStringList());
    EXPECT_EQ(up.sent, 1);
    ASSERT_TRUE(admin.exec(QStringLiteral("SELECT count(*) FROM kv_downloads "
                                          "WHERE downloaded_at IS NULL")) &&
                admin.next());
    EXPECT_EQ(admin.value(0).toInt(), 1);

    EXPECT_EQ(Sync(office, server_).received, 1);
    // The fetched copy has a name a rebuild finds, so a rebuild does not make it fetched again.
    QString rebuildError;
    RebuildLibraryIndex(office.indexPath, office.archives, rebuildError);
    EXPECT_EQ(rebuildError, QString());
    const SyncReport again = Sync(office, server_);
    EXPECT_EQ(again.received + again.sent, 0);
    EXPECT_EQ(Shas(office), Shas(engineer));
    EXPECT_EQ(Sync(engineer, server_).received, 0);
}

} // namespace

namespace {

// A server that stops answering in the middle of a sync (its processes stopped): the sync ends
// within the bound of the call it was making, says that the server did not answer, and the next
// sync, with the server back, completes. On a cluster of the test's own
// (tools/test-postgres.sh), so that the other tests' server never stalls.
TEST(TeamSyncStallTest, ASyncWhoseServerStallsEndsWithinItsBound) {
    if (qEnvironmentVariableIsEmpty("KV_TEST_POSTGRES"))
        GTEST_SKIP() << "no PostgreSQL for the tests (tools/test.sh starts one and sets "
                        "KV_TEST_POSTGRES)";
    QTemporaryDir cluster;
    QTemporaryDir dir;
    ASSERT_TRUE(cluster.isValid() && dir.isValid());
    auto tool = [&](const QString& command) {
        QProcess run;
        run.start(QStringLiteral(KV_SOURCE_DIR "/tools/test-postgres.sh"),
                  {command, cluster.path()});
        EXPECT_TRUE(run.waitForFinished(120000)) << command.toStdString();
        EXPECT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();
        return QString::fromUtf8(run.readAllStandardOutput()).trimmed();
    };
    const QString server = tool(QStringLiteral("start"));
    ASSERT_FALSE(server.isEmpty());
    // Whatever happens below, the cluster goes on and stops.
    const std::unique_ptr<void, std::function<void(void*)>> stop(reinterpret_cast<void*>(1),
                                                                 [&](void*) {
                                                                     tool(QStringLiteral("resume"));
                                                                     tool(QStringLiteral("stop"));
                                                                 });

    const DataFolder data(dir.filePath(QStringLiteral("data")));
    // Each sync on a thread with an index of its own (a connection belongs to its thread), so
    // that a sync that never ends fails the test instead of hanging it.
    auto sync = [&](const SyncHooks& hooks) {
        return std::async(std::launch::async, [&data, &server, hooks] {
            LibraryIndex index;
            EXPECT_EQ(index.Open(data.indexPath), QString());
            return SyncWithServer(index, data.archives, server, hooks);
        });
    };
    ASSERT_EQ(sync({}).get().error, QString()); // the schema
    // A small download of another engineer's to fetch (so that the call the stall catches has
    // the answer's allowance), and one of this machine's to send first.
    {
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), dir.path());
        other.setConnectOptions(server);
        ASSERT_TRUE(other.open());
        EXPECT_TRUE(QSqlQuery(other).exec(
            QStringLiteral("INSERT INTO kv_downloads(sha256, serial, file_name, contents) "
                           "VALUES(sha256('x'), 1, 'x.kvarc', 'x')")));
        other.close();
    }
    QSqlDatabase::removeDatabase(dir.path());
    QString error;
    ASSERT_FALSE(KeepSimulatedVisit({.serial = 101, .at = QStringLiteral("2024-01-26T09:00")},
                                    data.archives, error)
                     .isEmpty())
        << error.toStdString();

    SyncHooks hooks;
    hooks.afterTransfer = [&] { tool(QStringLiteral("pause")); };
    auto stalling = sync(hooks);
    const bool ended = stalling.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    if (!ended)
        tool(QStringLiteral("resume"));
    const SyncReport stalled = stalling.get();
    ASSERT_TRUE(ended) << "the sync waited for the stalled server";
    EXPECT_EQ(stalled.sent, 1);
    EXPECT_TRUE(stalled.error.contains(QStringLiteral("сервер не ответил")))
        << stalled.error.toStdString();

    tool(QStringLiteral("resume"));
    const SyncReport after = sync({}).get();
    EXPECT_EQ(after.error, QString());
    EXPECT_EQ(after.sent + after.received, 0);
    EXPECT_EQ(after.notes.size(), 1); // the other's small download is no archive
}

} // namespace
