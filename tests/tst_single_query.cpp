// GUI tests of the single query: typing into Text2, clicking Command4, against the stand-in.
#include "lookup/SingleQuery.h"
#include "support/TestService.h"
#include "window/MessageBox.h"
#include "window/frmquery.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

using namespace zelvar;
using namespace Qt::StringLiterals;

namespace {

// The same string is checked as Text2's starting text and serves as a classifier row: six
// characters and six dots make twelve, so it counts as an IP by shape.
const QString kInitialInput = u"单个查询输入......"_s;
// Finding this text in Text6 after a click means that no result was written there.
const QString kInitialResult = u"单个卡号查询结果"_s;
const QString kEmptyMessage = u"查询内容不可以为空请重新输入"_s;
const QString kLengthMessage = u"查询内容有错请重新输入"_s;
const QString kNumericMessage = u"查询内容有错,请检查后重新输入！！！"_s;
// Shown in Text6, not in a message box, when the reply can't be used; replyNoObject() runs through
// the cases.
const QString kNoReplyText = u"查询失败：服务器无应答或应答无法识别"_s;

// Types the text the way a user would: key events for what a keyboard sends, an insert for
// control characters (a Tab key would move the focus instead).
void typeInto(QLineEdit *edit, const QString &text)
{
    // The box starts with kInitialInput, so without the clear the typed text would be added to it.
    edit->clear();
    for (QChar ch : text) {
        // keyClicks() works through Latin-1 key codes, so characters from 0x100 up, such as U+3000
        // or Chinese, are sent as a key event that carries the text itself. The loop goes by
        // UTF-16 unit, so a character outside the basic plane would arrive as two halves.
        if (ch.unicode() < 0x20)
            edit->insert(QString(ch));
        else if (ch.unicode() < 0x100)
            QTest::keyClicks(edit, QString(ch));
        else
            QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(ch), Qt::NoModifier);
    }
}

// The window's controls by their object names.
struct Controls {
    // findChild() gives null when the object name or the widget type doesn't match, so a renamed
    // or retyped control shows up in complete() and not as a crash here.
    explicit Controls(QWidget &window)
        : Text1(window.findChild<QPlainTextEdit *>(u"Text1"_s)),
          Text2(window.findChild<QLineEdit *>(u"Text2"_s)),
          Text6(window.findChild<QPlainTextEdit *>(u"Text6"_s)),
          Label2(window.findChild<QLabel *>(u"Label2"_s)),
          Command4(window.findChild<QPushButton *>(u"Command4"_s)),
          Command5(window.findChild<QPushButton *>(u"Command5"_s))
    {
    }
    // Has to hold before a test dereferences the pointers; Fixture::ready() checks it.
    bool complete() const { return Text1 && Text2 && Text6 && Label2 && Command4 && Command5; }

    QPlainTextEdit *Text1;
    QLineEdit *Text2;
    QPlainTextEdit *Text6;
    QLabel *Label2;
    QPushButton *Command4;
    QPushButton *Command5;
};

// One window on one signed-in stand-in, with its message boxes recorded.
class Fixture {
public:
    // The recorder is installed in the constructor body, when the list it appends to already
    // exists. The lambda keeps a pointer to this Fixture, which the destructor therefore has to
    // withdraw.
    Fixture()
    {
        setMessageRecorder([this](const MessageCall &call) { messages.append(call); });
        window.show();
    }
    // Runs before the members are destroyed, so the recorder is gone before the list it writes to.
    ~Fixture() { setMessageRecorder({}); }

    // Returns false instead of asserting, because QVERIFY can leave just the function it stands
    // in; tests therefore wrap the call in QVERIFY themselves. With signIn false the window works
    // without a session, as the "no session" row needs.
    bool ready(bool signIn = true)
    {
        if (!service.ok() || (signIn && !service.signIn()))
            return false;
        // Forgets the requests made while getting ready, so that the tests count from their own
        // first click.
        service.server().clearRequests();
        return controls.complete() && QTest::qWaitForWindowExposed(&window);
    }

    Controls &form() { return controls; }
    // The tests compare right after this call without waiting, so they rely on the lookup and the
    // display being finished when the click returns.
    void click() { QTest::mouseClick(controls.Command4, Qt::LeftButton); }
    QList<standin::RecordedRequest> lookups()
    {
        QList<standin::RecordedRequest> found;
        for (const auto &request : service.server().requests()) {
            if (request.path.startsWith(u"/pcbatch/query_"))
                found.append(request);
        }
        return found;
    }

    // The declaration order matters: the service is built before the window and outlives it, and
    // controls searches a window that must already exist.
    test::TestService service;
    frmquery window;
    Controls controls{window};
    QList<MessageCall> messages;
};

} // namespace

// Qt Test runs the private slots and calls a test once per row of its _data partner. Apart from
// classifier(), which calls the function directly, the tests build a new Fixture per row, so no
// text, session or recorded request carries over.
class TestSingleQuery : public QObject {
    Q_OBJECT

private slots:
    void classifier_data();
    void classifier();

    void query_data();
    void query();

    void initialText();
    void replyNoObject_data();
    void replyNoObject();
    void accountReasons_data();
    void accountReasons();
    void resultReplacedEachTime();
    void enterInTheInputBox_data();
    void enterInTheInputBox();
    void longAndMultiLineAnswers_data();
    void longAndMultiLineAnswers();
};

void TestSingleQuery::classifier_data()
{
    QTest::addColumn<QString>("cleaned");
    QTest::addColumn<QString>("word");

    QTest::newRow("0 chars") << QString() << QString();
    QTest::newRow("5 digits") << "12345" << QString();
    QTest::newRow("5 with dot") << "1.345"
                                << "ip";
    QTest::newRow("6 digits") << "123456"
                              << "sfz";
    QTest::newRow("6 with dot") << "1.3456"
                                << "sfz";
    QTest::newRow("7 digits") << "1234567" << QString();
    QTest::newRow("8 with dots") << "10.0.0.1"
                                 << "ip";
    QTest::newRow("10 digits") << "1234567890" << QString();
    QTest::newRow("11 digits") << "13800138000"
                               << "mob";
    QTest::newRow("11 with dots") << "192.168.1.1"
                                  << "mob";
    QTest::newRow("12 with dots") << kInitialInput << "ip";
    QTest::newRow("15 with dots") << "192.168.100.200"
                                  << "ip";
    QTest::newRow("15 digits") << "123456789012345" << QString();
    QTest::newRow("16 digits") << "1234567890123456"
                               << "card";
    QTest::newRow("18 digits") << "110105194912310021"
                               << "card";
    QTest::newRow("19 with dots") << "1.3.5.7.9.1.3.5.7.9"
                                  << "card";
    QTest::newRow("20 digits") << "12345678901234567890" << QString();
    QTest::newRow("20 with dots") << "1234567890.234567890"
                                  << "ip";
}

void TestSingleQuery::classifier()
{
    QFETCH(QString, cleaned);
    QFETCH(QString, word);
    // QString's comparison treats null and empty as equal, so the rows with QString() accept
    // either.
    QCOMPARE(singleQueryWord(cleaned), word);
}

// What one click does: the message (if any), what Text2 holds afterwards, the one lookup sent
// (if any) and what Text6 shows. A null result means Text6 keeps its initial text. A non-null
// answer replaces the stand-in's reply on that path.
void TestSingleQuery::query_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("text2");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("result");

    const QString none;
    const QByteArray real;

    // Checks before any request.
    QTest::newRow("empty") << "" << kEmptyMessage << "" << none << QByteArray() << real << none;
    QTest::newRow("five characters") << "12345" << kLengthMessage << "12345" << none << QByteArray() << real
                                     << none;
    QTest::newRow("twenty digits") << "12345678901234567890" << kLengthMessage << "12345678901234567890"
                                   << none << QByteArray() << real << none;
    QTest::newRow("grouped card, 23 characters")
        << "6222 0202 0011 2233 445" << kLengthMessage << "6222 0202 0011 2233 445" << none << QByteArray()
        << real << none;
    QTest::newRow("six blanks") << "      " << kNumericMessage << "" << none << QByteArray() << real << none;
    QTest::newRow("12 345: cleaned, no word")
        << "12 345" << none << "12345" << none << QByteArray() << real << none;
    QTest::newRow("eight digits: no word")
        << "12345678" << none << "12345678" << none << QByteArray() << real << none;
    QTest::newRow("ID number ending in a letter")
        << "11010519491231002X" << kNumericMessage << "11010519491231002X" << none << QByteArray() << real
        << none;
    QTest::newRow("tab stays and is not numeric")
        << "1234\t56" << kNumericMessage << "1234\t56" << none << QByteArray() << real << none;
    // Eleven characters, so the mobile lookup, but a full-width space is no blank: no request.
    QTest::newRow("full-width space after ten digits")
        << u"1380013800\u3000"_s << kNumericMessage << u"1380013800\u3000"_s << none << QByteArray() << real
        << none;
    QTest::newRow("Chinese text") << u"银行卡号码查询"_s << kNumericMessage << u"银行卡号码查询"_s << none
                                  << QByteArray() << real << none;

    // Routing by shape, dots kept in the body.
    QTest::newRow("192.168.1.1 goes to the mobile lookup")
        << "192.168.1.1" << none << "192.168.1.1"
        << "/pcbatch/query_mob.php" << QByteArray("mob=192.168.1.1")
        << uR"({"RESULT":"0","MESSAGE":"手机号码有误"})"_s.toUtf8() << u"手机号码有误"_s;
    QTest::newRow("18-digit ID number goes to the card lookup")
        << "110105194912310021" << none << "110105194912310021"
        << "/pcbatch/query_bank.php" << QByteArray("card=110105194912310021")
        << uR"({"RESULT":"0","MESSAGE":"银行卡识别失败"})"_s.toUtf8() << u"银行卡识别失败"_s;
    QTest::newRow("number 1 as RESULT")
        << "13800138000" << none << "13800138000"
        << "/pcbatch/query_mob.php" << QByteArray("mob=13800138000")
        << uR"({"RESULT":1,"ISP":"甲","Province":"乙","City":"丙"})"_s.toUtf8() << u"13800138000-甲-乙-丙"_s;

    // The stand-in's own answers for its sample items.
    QTest::newRow("card, success line with its labels")
        << "6222020200112233446" << none << "6222020200112233446"
        << "/pcbatch/query_bank.php" << QByteArray("card=6222020200112233446") << real
        << u"6222020200112233446-中国工商银行-借记卡-北京-北京-Luhn校验:通过"
           u"-转账开户行:中国工商银行北京分行营业部-转账联行号(现代支付行号):102100099996"_s;
    QTest::newRow("card typed in groups, cleaned before the lookup")
        << "6222 0202 0011 2233" << none << "6222020200112233"
        << "/pcbatch/query_bank.php" << QByteArray("card=6222020200112233") << real
        << u"6222020200112233-中国工商银行-借记卡-北京-北京-Luhn校验:未通过"
           u"-转账开户行:中国工商银行北京分行营业部-转账联行号(现代支付行号):102100099996"_s;
    QTest::newRow("card, failure reason alone")
        << "6200000000000000" << none << "6200000000000000"
        << "/pcbatch/query_bank.php" << QByteArray("card=6200000000000000") << real << u"银行卡识别失败"_s;
    QTest::newRow("mob") << "13800138000" << none << "13800138000"
                         << "/pcbatch/query_mob.php" << QByteArray("mob=13800138000") << real
                         << u"13800138000-移动-北京-北京"_s;
    QTest::newRow("uid") << "110105" << none << "110105"
                         << "/pcbatch/query_uid.php" << QByteArray("id=110105") << real
                         << u"110105-北京市朝阳区"_s;
    QTest::newRow("123456 goes to the ID-region lookup")
        << "123456" << none << "123456"
        << "/pcbatch/query_uid.php" << QByteArray("id=123456") << real << u"未找到该行政区划"_s;
    QTest::newRow("10.0.0.1 goes to the IP lookup")
        << "10.0.0.1" << none << "10.0.0.1"
        << "/pcbatch/query_ip.php" << QByteArray("ip=10.0.0.1") << real << u"10.0.0.1-局域网---局域网"_s;
    QTest::newRow("ip") << "8.8.8.8" << none << "8.8.8.8"
                        << "/pcbatch/query_ip.php" << QByteArray("ip=8.8.8.8") << real
                        << u"8.8.8.8-Google-加利福尼亚州-山景城-美国"_s;
}

void TestSingleQuery::query()
{
    QFETCH(QString, typed);
    QFETCH(QString, message);
    QFETCH(QString, text2);
    QFETCH(QString, path);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, answer);
    QFETCH(QString, result);

    Fixture f;
    QVERIFY(f.ready());
    // isNull(), not isEmpty(), so that a row could also set an empty reply.
    if (!answer.isNull())
        f.service.server().setAnswer(path, answer);
    // Taken before typing, to show at the end that the click left both texts alone.
    const QString logBefore = f.form().Text1->toPlainText();
    const QString progressBefore = f.form().Label2->text();

    typeInto(f.form().Text2, typed);
    // Makes sure the box took the characters unchanged, the tab and the full-width space included;
    // otherwise a later mismatch could come from the typing and not from the click.
    QCOMPARE(f.form().Text2->text(), typed);
    f.click();

    QCOMPARE(f.form().Text2->text(), text2);
    if (message.isNull()) {
        QVERIFY(f.messages.isEmpty());
    } else {
        QCOMPARE(f.messages.size(), 1);
        QCOMPARE(f.messages.front().text, message);
        QCOMPARE(f.messages.front().title, u"Zelvar"_s);
        QVERIFY(!f.messages.front().warningIcon);
    }

    const auto lookups = f.lookups();
    if (path.isNull()) {
        QVERIFY(lookups.isEmpty());
    } else {
        // Exactly one request: a second one, to the same lookup or another, fails the row.
        QCOMPARE(lookups.size(), 1);
        QCOMPARE(lookups.front().method, QByteArray("POST"));
        QCOMPARE(lookups.front().path, path);
        QCOMPARE(lookups.front().body, body);
    }

    QCOMPARE(f.form().Text6->toPlainText(), result.isNull() ? kInitialResult : result);

    // A single query touches nothing of the batch side.
    QCOMPARE(f.form().Text1->toPlainText(), logBefore);
    QCOMPARE(f.form().Label2->text(), progressBefore);
    // Both buttons must be usable once the click has returned, after refused input as well as
    // after a lookup.
    QVERIFY(f.form().Command5->isEnabled());
    QVERIFY(f.form().Command4->isEnabled());
}

void TestSingleQuery::initialText()
{
    Fixture f;
    QVERIFY(f.ready());
    // Clicked as the window opens: the dots make it an IP, the text is not a number.
    QCOMPARE(f.form().Text2->text(), kInitialInput);
    f.click();

    QCOMPARE(f.messages.size(), 1);
    QCOMPARE(f.messages.front().text, kNumericMessage);
    QCOMPARE(f.form().Text2->text(), kInitialInput);
    QVERIFY(f.lookups().isEmpty());
    QCOMPARE(f.form().Text6->toPlainText(), kInitialResult);
}

void TestSingleQuery::replyNoObject_data()
{
    QTest::addColumn<int>("fault");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");

    QTest::newRow("error page") << int(standin::Fault::Kind::Status)
                                << QByteArray("<html><body><h1>502 Bad Gateway</h1></body></html>") << 502;
    QTest::newRow("JSON list") << int(standin::Fault::Kind::RawBody)
                               << QByteArray(R"([{"RESULT":"1","areazone":"x"}])") << 200;
    QTest::newRow("empty body") << int(standin::Fault::Kind::RawBody) << QByteArray("") << 200;
    QTest::newRow("closed without a reply") << int(standin::Fault::Kind::CloseNoReply) << QByteArray() << 0;
}

void TestSingleQuery::replyNoObject()
{
    QFETCH(int, fault);
    QFETCH(QByteArray, body);
    QFETCH(int, status);

    Fixture f;
    QVERIFY(f.ready());
    standin::Fault setting;
    setting.kind = standin::Fault::Kind(fault);
    setting.body = body;
    setting.status = status;
    // 110105 has six characters, so its lookup uses this path and meets the fault.
    setting.path = u"/pcbatch/query_uid.php"_s;
    f.service.server().setFault(setting);

    typeInto(f.form().Text2, u"110105"_s);
    f.click();

    QVERIFY(f.messages.isEmpty());
    QCOMPARE(f.form().Text6->toPlainText(), kNoReplyText);
    // The program sends once; libcurl itself may re-send once over a connection that closed
    // before any reply byte.
    const auto lookups = f.lookups();
    if (setting.kind == standin::Fault::Kind::CloseNoReply)
        QVERIFY(lookups.size() == 1 || lookups.size() == 2);
    else
        QCOMPARE(lookups.size(), 1);
    // A repeated request has to carry the same body as the first.
    for (const auto &request : lookups)
        QCOMPARE(request.body, QByteArray("id=110105"));
}

void TestSingleQuery::accountReasons_data()
{
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<QString>("reason");

    QTest::newRow("no session") << false << u"错误的用户"_s;
    QTest::newRow("no points left") << true << u"当前用户剩余查询次数为0"_s;
}

void TestSingleQuery::accountReasons()
{
    QFETCH(bool, signedIn);
    QFETCH(QString, reason);

    Fixture f;
    QVERIFY(f.ready(signedIn));
    // The account is emptied after ready() has signed in, so the session is valid and the points
    // alone cause the refusal.
    if (signedIn)
        f.service.server().setPoints(test::TestService::demoMobile(), 0);

    typeInto(f.form().Text2, u"13800138000"_s);
    f.click();

    // The service's account answers are shown like any other reason, not in a box.
    QVERIFY(f.messages.isEmpty());
    QCOMPARE(f.form().Text6->toPlainText(), reason);
    // The lookup is sent even without a session or points: the reason comes from the reply, not
    // from a check in the window.
    QCOMPARE(f.lookups().size(), 1);
}

void TestSingleQuery::resultReplacedEachTime()
{
    Fixture f;
    QVERIFY(f.ready());
    f.service.server().setAnswer(
        u"/pcbatch/query_ip.php"_s,
        uR"({"RESULT":"1","Isp":"甲","Province":"乙","City":"丙","Area":"丁"})"_s.toUtf8());
    typeInto(f.form().Text2, u"10.0.0.1"_s);
    f.click();
    QCOMPARE(f.form().Text6->toPlainText(), u"10.0.0.1-甲-乙-丙-丁"_s);

    f.service.server().setAnswer(u"/pcbatch/query_ip.php"_s,
                                 uR"({"RESULT":"0","MESSAGE":"IP地址格式错误"})"_s.toUtf8());
    typeInto(f.form().Text2, u"10.0.0.2"_s);
    f.click();
    QCOMPARE(f.form().Text6->toPlainText(), u"IP地址格式错误"_s);
    QCOMPARE(f.lookups().size(), 2);
    QVERIFY(f.messages.isEmpty());
}

void TestSingleQuery::enterInTheInputBox_data()
{
    QTest::addColumn<QString>("focus");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("result");

    const QString none;
    QTest::newRow("Return, a mobile number")
        << "Text2" << int(Qt::Key_Return) << "13800138000" << none << u"13800138000-移动-北京-北京"_s;
    QTest::newRow("keypad Enter, an ID region")
        << "Text2" << int(Qt::Key_Enter) << "110105" << none << u"110105-北京市朝阳区"_s;
    QTest::newRow("Return, empty box: the click's own check")
        << "Text2" << int(Qt::Key_Return) << "" << kEmptyMessage << none;
    // Only the input box: Enter in the pause box is no query.
    QTest::newRow("Return in the pause box")
        << "Text5" << int(Qt::Key_Return) << "13800138000" << none << none;
}

void TestSingleQuery::enterInTheInputBox()
{
    QFETCH(QString, focus);
    QFETCH(int, key);
    QFETCH(QString, typed);
    QFETCH(QString, message);
    QFETCH(QString, result);

    Fixture f;
    QVERIFY(f.ready());
    // Counting the button's clicked signal shows that Enter takes the same way as a mouse click,
    // with its checks, and does so once. The spy has to exist before the key is sent.
    QSignalSpy clicks(f.form().Command4, &QPushButton::clicked);
    typeInto(f.form().Text2, typed);
    // Looked up by name because Text5 is not among the Controls.
    auto *target = f.window.findChild<QLineEdit *>(focus);
    QVERIFY(target);
    target->setFocus();

    QTest::keyClick(target, Qt::Key(key));

    // The empty box counts as queried too: one click and one message, but no lookup.
    const bool queried = focus == u"Text2"_s;
    QCOMPARE(clicks.size(), queried ? 1 : 0);
    QCOMPARE(f.messages.size(), message.isNull() ? 0 : 1);
    if (!message.isNull())
        QCOMPARE(f.messages.front().text, message);
    QCOMPARE(f.lookups().size(), result.isNull() ? 0 : 1);
    QCOMPARE(f.form().Text6->toPlainText(), result.isNull() ? kInitialResult : result);
}

void TestSingleQuery::longAndMultiLineAnswers_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("shown");

    const QString big(300 * 1024, u'城'); // 900 KiB of UTF-8, within the reply cap
    // In the raw string \r\n stays a JSON escape, so the line break first appears when the reply
    // is parsed. CR and LF become one blank each, hence two blanks in the expected text.
    QTest::newRow("CR LF in a value")
        << uR"({"RESULT":"1","ISP":"移动","Province":"广东\r\n13999999999-伪造","City":"广州"})"_s.toUtf8()
        << u"13800138000-移动-广东  13999999999-伪造-广州"_s;
    QTest::newRow("LF and U+2029 in a reason")
        << uR"({"RESULT":"0","MESSAGE":"出错\n请重试\u2029"})"_s.toUtf8() << u"出错 请重试 "_s;
    // The limit applies to the finished line, not to the field: the 18 characters up to the last
    // hyphen leave room for 982 of the city, and the ellipsis comes on top as character 1001.
    QTest::newRow("900 KiB in a value")
        << (uR"({"RESULT":"1","ISP":"移动","Province":"广东","City":")"_s + big + u"\"}"_s).toUtf8()
        << (u"13800138000-移动-广东-"_s + big).left(1000) + u'…';
    // A reason has no item in front, so all 1000 characters come from the value.
    QTest::newRow("900 KiB in a reason")
        << (uR"({"RESULT":"0","MESSAGE":")"_s + big + u"\"}"_s).toUtf8() << big.left(1000) + u'…';
}

void TestSingleQuery::longAndMultiLineAnswers()
{
    QFETCH(QByteArray, answer);
    QFETCH(QString, shown);

    Fixture f;
    QVERIFY(f.ready());
    f.service.server().setAnswer(u"/pcbatch/query_mob.php"_s, answer);
    typeInto(f.form().Text2, u"13800138000"_s);
    f.click();

    QCOMPARE(f.form().Text6->toPlainText(), shown);
    // A surviving line break would start a second block, and the number inside the value would
    // look like a result line of its own.
    QCOMPARE(f.form().Text6->document()->blockCount(), 1);
    QVERIFY(f.messages.isEmpty());
}

// Supplies main() with the application object that the widgets need. The moc file is included
// below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestSingleQuery)
#include "tst_single_query.moc"
