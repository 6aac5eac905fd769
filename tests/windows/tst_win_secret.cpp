// The remembered password in the Windows Credential Manager, and login.zlv beside it in the
// system's code page, beside the program or, for an installed one, in the user's own folder.
#include "signin/RememberedLogin.h"
#include "signin/SecretStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <windows.h>
#include <wincred.h>

using namespace zelvar;

namespace {

// Written out here instead of being taken from the code under test. init() and cleanup() delete by
// this name and credentialBlob() reads by it, so it has to stay equal to the name the program
// stores under.
const wchar_t *const kTarget = L"Zelvar/remembered-password";

// What the Credential Manager itself holds under the program's entry, read without the code
// under test; no value when there is no entry.
std::optional<QString> credentialBlob()
{
    PCREDENTIALW credential = nullptr;
    if (!CredReadW(kTarget, CRED_TYPE_GENERIC, 0, &credential))
        return std::nullopt;
    // CredentialBlobSize counts bytes and a UTF-16 unit takes two: "zelvar-demo" is 22 bytes, so
    // 11 units. The length is passed because the blob need not end in a null character.
    const QString text = QString::fromUtf16(reinterpret_cast<const char16_t *>(credential->CredentialBlob),
                                            qsizetype(credential->CredentialBlobSize / 2));
    // fromUtf16 has copied the characters by now, so the text outlives the buffer that CredReadW
    // allocated.
    CredFree(credential);
    return text;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    // The marker keeps a file that cannot be opened apart from an empty one when the bytes are
    // compared.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

} // namespace

// Each test function and each data row starts with no stored entry and a new empty folder, so none
// depends on what an earlier one left.
class tst_win_secret : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void storeReadForget_data();
    void storeReadForget();
    void forgettingNothingIsNoError();
    void readLaterAnswersFromTheEventLoop_data();
    void readLaterAnswersFromTheEventLoop();
    void rememberedSignIn();
    void notRemembered();
    void fileInTheCodePage_data();
    void fileInTheCodePage();
    void installedProgramKeepsItsFilePerUser_data();
    void installedProgramKeepsItsFilePerUser();

private:
    // Held by pointer so that init() can make a new folder for every row and cleanup() can delete
    // it at once.
    std::unique_ptr<QTemporaryDir> m_folder;
};

void tst_win_secret::initTestCase()
{
    // The per-user folder is a throw-away one, not the account's own.
    QStandardPaths::setTestModeEnabled(true);
}

void tst_win_secret::init()
{
    // The result is ignored, since the deletion also fails in the usual case that there is no
    // entry.
    CredDeleteW(kTarget, CRED_TYPE_GENERIC, 0);
    m_folder = std::make_unique<QTemporaryDir>();
    QVERIFY(m_folder->isValid());
    setRememberedLoginFolderForTests(m_folder->path());
}

void tst_win_secret::cleanup()
{
    // Runs after a failed test too, so a test password does not stay in the account's Credential
    // Manager.
    CredDeleteW(kTarget, CRED_TYPE_GENERIC, 0);
    m_folder.reset();
}

void tst_win_secret::storeReadForget_data()
{
    QTest::addColumn<QString>("password");
    QTest::newRow("ASCII") << QStringLiteral("zelvar-demo");
    QTest::newRow("Chinese and blanks") << QStringLiteral("密码 with blanks");
    // The character takes a surrogate pair, so this password is four UTF-16 units, 8 bytes in the
    // blob. A size counted in characters would cut it.
    QTest::newRow("outside the BMP") << QStringLiteral("pw") + QString::fromUcs4(U"\U0001F600");
}

void tst_win_secret::storeReadForget()
{
    QFETCH(QString, password);
    QVERIFY(storeRememberedPassword(password));
    QCOMPARE(credentialBlob(), std::optional<QString>(password));
    QCOMPARE(readRememberedPassword(), password);

    // A second store must replace the entry without a forget in between.
    QVERIFY(storeRememberedPassword(QStringLiteral("replaced")));
    QCOMPARE(readRememberedPassword(), QStringLiteral("replaced"));

    QVERIFY(forgetRememberedPassword());
    QCOMPARE(credentialBlob(), std::nullopt);
    QCOMPARE(readRememberedPassword(), QString());
    // A missing entry must not be taken for a store that cannot be reached.
    QVERIFY(!secretStoreUnreachable());
}

void tst_win_secret::forgettingNothingIsNoError()
{
    QCOMPARE(credentialBlob(), std::nullopt);
    QVERIFY(forgetRememberedPassword());
}

void tst_win_secret::readLaterAnswersFromTheEventLoop_data()
{
    QTest::addColumn<QString>("password"); // a null text: no entry
    QTest::newRow("stored") << QStringLiteral("密码 zelvar");
    QTest::newRow("none") << QString();
}

void tst_win_secret::readLaterAnswersFromTheEventLoop()
{
    QFETCH(QString, password);
    // Null, not empty, marks the row without an entry; there init() has already left the store
    // bare.
    if (!password.isNull())
        QVERIFY(storeRememberedPassword(password));
    int answers = 0;
    QString answer = QStringLiteral("<none>");
    {
        QObject context;
        readRememberedPasswordLater(&context, [&](const QString &read) {
            ++answers;
            answer = read;
        });
        QCOMPARE(answers, 0); // never inside the call
        // Runs the event loop until the answer arrives or the macro's time-out ends the test.
        QTRY_COMPARE(answers, 1);
        QCOMPARE(answer, password.isNull() ? QString() : password);
    }
    // Nothing comes for a context that is gone.
    {
        auto context = std::make_unique<QObject>();
        // The context dies before the event loop runs again, so a late answer would raise the
        // count to 2.
        readRememberedPasswordLater(context.get(), [&](const QString &) { ++answers; });
        context.reset();
    }
    // An answer that must not come cannot be waited for, so the loop simply gets 50 ms in which a
    // wrong one would show.
    QTest::qWait(50);
    QCOMPARE(answers, 1);
}

void tst_win_secret::rememberedSignIn()
{
    SaveLogin(QStringLiteral("13800138000"), QStringLiteral("zelvar-demo"), true);
    // The password goes to the Credential Manager only, never into the file.
    QCOMPARE(readAll(rememberedLoginPath()), QByteArray("13800138000|\r\n"));
    QCOMPARE(QDir::toNativeSeparators(QFileInfo(rememberedLoginPath()).absolutePath()),
             QDir::toNativeSeparators(m_folder->path()));
    QCOMPARE(credentialBlob(), std::optional<QString>(QStringLiteral("zelvar-demo")));

    const std::optional<RememberedLogin> login = LoadLogin();
    QVERIFY(login.has_value());
    QCOMPARE(login->mobile, QStringLiteral("13800138000"));
    QCOMPARE(login->password, QStringLiteral("zelvar-demo"));
}

void tst_win_secret::notRemembered()
{
    // Remembers first, so that the second call has an entry and a file line to clear; otherwise
    // the checks below would pass on a bare store.
    SaveLogin(QStringLiteral("13800138000"), QStringLiteral("zelvar-demo"), true);
    SaveLogin(QStringLiteral("13800138000"), QStringLiteral("zelvar-demo"), false);
    QCOMPARE(readAll(rememberedLoginPath()), QByteArray("no\r\n"));
    QCOMPARE(credentialBlob(), std::nullopt);
    QVERIFY(!LoadLogin().has_value());
}

void tst_win_secret::fileInTheCodePage_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("read");
    QTest::addColumn<QString>("mobile");
    QTest::newRow("GBK") << QByteArray("\xb1\xb1\xbe\xa9|\r\n") << true << QStringLiteral("北京");
    // 0xff starts no GBK character. The valid pair before it must not be enough for a partly read
    // mobile.
    QTest::newRow("not valid in GBK") << QByteArray("\xb1\xb1\xff\x41|\r\n") << false << QString();
}

void tst_win_secret::fileInTheCodePage()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, read);
    QFETCH(QString, mobile);

    QFile file(rememberedLoginPath());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    // With a password in place, a refused login can only come from the bytes of the file.
    QVERIFY(storeRememberedPassword(QStringLiteral("zelvar-demo")));

    const std::optional<RememberedLogin> login = LoadLogin();
    QCOMPARE(login.has_value(), read);
    if (read) {
        QCOMPARE(login->mobile, mobile);
        QCOMPARE(login->password, QStringLiteral("zelvar-demo"));
    }

    // Written back in the same code page.
    SaveLogin(QStringLiteral("北京"), QStringLiteral("zelvar-demo"), true);
    // Holds for the refused row as well: saving replaces the unreadable content.
    QCOMPARE(readAll(rememberedLoginPath()), QByteArray("\xb1\xb1\xbe\xa9|\r\n"));
}

void tst_win_secret::installedProgramKeepsItsFilePerUser_data()
{
    // The folders as the environment names them, not as the code under test asks the shell.
    const QString programFiles = qEnvironmentVariable("ProgramFiles");
    const QString programFiles32 = qEnvironmentVariable("ProgramFiles(x86)");
    const QString userPrograms = qEnvironmentVariable("LOCALAPPDATA") + QStringLiteral("\\Programs");
    QTest::addColumn<QString>("programFolder"); // empty: the test's own folder
    QTest::addColumn<bool>("perUser");
    QTest::newRow("Program Files") << programFiles + QStringLiteral("\\Zelvar") << true;
    QTest::newRow("Program Files, other case, forward slashes")
        << QDir::fromNativeSeparators(programFiles.toLower()) + QStringLiteral("/Zelvar") << true;
    QTest::newRow("Program Files itself") << programFiles << true;
    QTest::newRow("deeper under Program Files") << programFiles + QStringLiteral("\\Zelvar\\bin") << true;
    QTest::newRow("Program Files (x86)") << programFiles32 + QStringLiteral("\\Zelvar") << true;
    QTest::newRow("the user's Programs folder") << userPrograms + QStringLiteral("\\Zelvar") << true;
    // Gives a path like "C:\Program Files Zelvar\Zelvar". A bare text prefix test would count it
    // as installed; the match has to end at a folder boundary.
    QTest::newRow("a name that only begins the same")
        << programFiles + QStringLiteral(" Zelvar\\Zelvar") << false;
    // Left empty because the rows are built before init() makes the folder; the test fills it in.
    QTest::newRow("a folder of the user's") << QString() << false;
}

void tst_win_secret::installedProgramKeepsItsFilePerUser()
{
    QFETCH(QString, programFolder);
    QFETCH(bool, perUser);
    // An unset variable leaves only the appended part, such as "\Zelvar", which would otherwise be
    // made at the root of the current drive.
    QVERIFY2(!programFolder.startsWith(u'\\'), "the environment names no such folder");
    if (programFolder.isEmpty())
        programFolder = m_folder->path();
    // Made here when missing, and writable under Wine: the place must not depend on the rights
    // of the run.
    QString outermostMade;
    // Climbs until a folder exists, before mkpath changes the answer. For "C:/Program
    // Files/Zelvar/bin" with only "C:/Program Files" present, it ends with "C:/Program
    // Files/Zelvar", the one folder to remove afterwards.
    for (QString f = QDir::cleanPath(QDir::fromNativeSeparators(programFolder)); !QFileInfo::exists(f);
         f = QFileInfo(f).path())
        outermostMade = f;
    QVERIFY(QDir().mkpath(programFolder));
    const auto removeMade = qScopeGuard([&] {
        // An empty path would make QDir mean the working directory, and that would be removed with
        // all its content.
        if (!outermostMade.isEmpty())
            QDir(outermostMade).removeRecursively();
    });
    {
        QFile probe(QDir(programFolder).filePath(QStringLiteral("probe.tmp")));
        QVERIFY2(probe.open(QIODevice::WriteOnly), qPrintable(programFolder));
        probe.remove();
    }
    // Listed after the probe is gone and before the save, so that files already in the folder do
    // not count as written by it.
    const QStringList before = QDir(programFolder).entryList(QDir::Files);

    setRememberedLoginFolderForTests(programFolder);
    SaveLogin(QStringLiteral("13800138000"), QStringLiteral("zelvar-demo"), true);

    const QString configFolder = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    const QString expected =
        QDir(perUser ? configFolder : programFolder).filePath(QStringLiteral("login.zlv"));
    // Lower case on both sides, since one row spells the folder in another case and Windows paths
    // ignore it.
    QCOMPARE(QDir::toNativeSeparators(rememberedLoginPath()).toLower(),
             QDir::toNativeSeparators(expected).toLower());
    QCOMPARE(readAll(expected), QByteArray("13800138000|\r\n"));
    if (perUser)
        QCOMPARE(QDir(programFolder).entryList(QDir::Files), before);
    // The per-user folder outlives the row, and a file left there could hide a save that wrote
    // nothing in the next one.
    QFile::remove(expected);
}

QTEST_GUILESS_MAIN(tst_win_secret)
#include "tst_win_secret.moc"
