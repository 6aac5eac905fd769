// The remembered password in the Windows Credential Manager, and login.zlv beside it in the
// system's code page.
#include "signin/RememberedLogin.h"
#include "signin/SecretStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>
#include <windows.h>
#include <wincred.h>

using namespace zelvar;

namespace {

// Runs the code that remembers a sign-in against the real Credential Manager and a login file in a
// temporary folder. Before each test, and again before each data row, init() deletes the
// credential entry and points the file at a new folder; cleanup() removes both. The tests then
// store through the program's functions and compare with what the two helpers below read straight
// from Windows and the disk. Without that second view, a mistake made alike in storing and reading
// would cancel out and pass.
const wchar_t *const kTarget = L"Zelvar/remembered-password";

// What the Credential Manager itself holds under the program's entry, read without the code
// under test; no value when there is no entry.
std::optional<QString> credentialBlob()
{
    PCREDENTIALW credential = nullptr;
    if (!CredReadW(kTarget, CRED_TYPE_GENERIC, 0, &credential))
        return std::nullopt;
    // The size is in bytes and the text is UTF-16, hence the halving: "pw" and one emoji are four
    // code units, so 8 bytes. fromUtf16 copies them, so the text outlives CredFree.
    const QString text = QString::fromUtf16(reinterpret_cast<const char16_t *>(credential->CredentialBlob),
                                            qsizetype(credential->CredentialBlobSize / 2));
    CredFree(credential);
    return text;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    // The marker makes a file that can't be opened differ from an empty one in a failed
    // comparison.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

} // namespace

class tst_win_secret : public QObject {
    Q_OBJECT
private slots:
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

private:
    std::unique_ptr<QTemporaryDir> m_folder;
};

void tst_win_secret::init()
{
    // The entry belongs to the Windows user and outlives the process, so one left by an aborted
    // run is removed here. The result is ignored because having no entry is the usual case.
    CredDeleteW(kTarget, CRED_TYPE_GENERIC, 0);
    m_folder = std::make_unique<QTemporaryDir>();
    QVERIFY(m_folder->isValid());
    setRememberedLoginFolderForTests(m_folder->path());
}

void tst_win_secret::cleanup()
{
    CredDeleteW(kTarget, CRED_TYPE_GENERIC, 0);
    m_folder.reset();
}

void tst_win_secret::storeReadForget_data()
{
    QTest::addColumn<QString>("password");
    QTest::newRow("ASCII") << QStringLiteral("zelvar-demo");
    QTest::newRow("Chinese and blanks") << QStringLiteral("密码 with blanks");
    // One character stored as a surrogate pair, which shows whether both halves survive.
    QTest::newRow("outside the BMP") << QStringLiteral("pw") + QString::fromUcs4(U"\U0001F600");
}

void tst_win_secret::storeReadForget()
{
    QFETCH(QString, password);
    QVERIFY(storeRememberedPassword(password));
    QCOMPARE(credentialBlob(), std::optional<QString>(password));
    QCOMPARE(readRememberedPassword(), password);

    // Storing over an existing entry replaces it, with no need to forget it first.
    QVERIFY(storeRememberedPassword(QStringLiteral("replaced")));
    QCOMPARE(readRememberedPassword(), QStringLiteral("replaced"));

    QVERIFY(forgetRememberedPassword());
    QCOMPARE(credentialBlob(), std::nullopt);
    QCOMPARE(readRememberedPassword(), QString());
    // A missing entry reads as empty text but does not count as an unreachable store.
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
    // For the null row nothing is stored, and init() has already removed any entry.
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
        // Runs the event loop until the answer arrives, or fails at the time limit.
        QTRY_COMPARE(answers, 1);
        QCOMPARE(answer, password.isNull() ? QString() : password);
    }
    // Nothing comes for a context that is gone.
    {
        auto context = std::make_unique<QObject>();
        readRememberedPasswordLater(context.get(), [&](const QString &) { ++answers; });
        // Destroyed before the event loop runs again, so the answer is still pending.
        context.reset();
    }
    // Gives a wrongly delivered answer time to arrive; it would raise the count to 2.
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
    SaveLogin(QStringLiteral("13800138000"), QStringLiteral("zelvar-demo"), true);
    // The first save leaves something to remove: this one must overwrite the number and delete the
    // entry.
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
    // 0xFF can't start a GBK character, so the whole login is rejected, though its first two bytes
    // are valid.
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
    // Stored for both rows, so a missing password can't be why the invalid file gives no login.
    QVERIFY(storeRememberedPassword(QStringLiteral("zelvar-demo")));

    const std::optional<RememberedLogin> login = LoadLogin();
    QCOMPARE(login.has_value(), read);
    if (read) {
        QCOMPARE(login->mobile, mobile);
        QCOMPARE(login->password, QStringLiteral("zelvar-demo"));
    }

    // Written back in the same code page.
    SaveLogin(QStringLiteral("北京"), QStringLiteral("zelvar-demo"), true);
    // After the second row this also shows that an undecodable file is simply replaced.
    QCOMPARE(readAll(rememberedLoginPath()), QByteArray("\xb1\xb1\xbe\xa9|\r\n"));
}

QTEST_GUILESS_MAIN(tst_win_secret)
#include "tst_win_secret.moc"
