// The import: reading item files, kind detection, the failure paths and FileDialog's rules.
#include "lookup/Import.h"
#include "lookup/ItemFile.h"
#include "window/FileDialog.h"
#include "window/MessageBox.h"
#include "window/frmquery.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QRadioButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include "support/Controls.h"

using namespace zelvar;

namespace {

using test::control;

// Expected when the first item fits no kind; detection() then also checks that the option chosen
// before is still selected.
const QString kUndetermined = QStringLiteral("当前程序无法判断导入数据所属查询 请手动选择！");
// Expected when the save dialog comes back empty. The items just read stay in the list, but no
// kind is detected.
const QString kNoSaveFile = QStringLiteral("保存查询的结果文件必须填写，不可以为空，请重新导入");

// Answers the dialogs in order and keeps one log of dialogs and message boxes, so tests see
// what came first.
struct Script {
    // Paths handed out front first, one per dialog; an empty string plays a cancelled dialog. Once
    // the list is used up further dialogs get an empty string too, so an unexpected extra dialog
    // ends as a cancel instead of blocking the run.
    QStringList answers;
    QList<FileDialogRequest> dialogs;
    QList<MessageCall> messages;
    // Entries are "dialog " plus the title or "message " plus the text, in the order they
    // happened. existingResultFile() adds "question " entries of its own.
    QStringList events;

    // Both hooks capture this object, so the Script has to stay alive and in place for as long as
    // a dialog or message can still come. cleanup() replaces the hooks once the test function has
    // returned.
    void install()
    {
        // The request is logged before the answer is taken, so a cancelled dialog counts in
        // dialogs and events as well.
        setFileDialogShower([this](const FileDialogRequest &request) {
            dialogs << request;
            events << QStringLiteral("dialog ") + request.title;
            return answers.isEmpty() ? QString() : answers.takeFirst();
        });
        setMessageRecorder([this](const MessageCall &call) {
            messages << call;
            events << QStringLiteral("message ") + call.text;
        });
    }
    QStringList messageTexts() const
    {
        QStringList texts;
        for (const MessageCall &m : messages)
            texts << m.text;
        return texts;
    }
};

// The items in list order, blank ones included, so a comparison also catches a dropped or an added
// empty line.
QStringList listItems(frmquery &w)
{
    QStringList items;
    for (int i = 0; i < control<QListWidget>(w, "List1")->count(); ++i)
        items << control<QListWidget>(w, "List1")->item(i)->text();
    return items;
}

// The name of the selected kind, or an empty string when none is selected, as in a fresh window
// whose import stopped before detection.
QString checkedOption(frmquery &w)
{
    for (const char *name : {"Option1", "Option2", "Option3", "Option4"})
        if (control<QRadioButton>(w, name)->isChecked())
            return QString::fromLatin1(name);
    return QString();
}

void checkOption(frmquery &w, const QString &name)
{
    control<QRadioButton>(w, qPrintable(name))->setChecked(true);
}

// The text's UTF-16 units behind their byte-order mark, as they are, paired or not.
QByteArray utf16(const QString &text, bool bigEndian)
{
    // FE FF announces big-endian units and FF FE little-endian ones; the units that follow must be
    // written in the same order.
    QByteArray bytes = bigEndian ? QByteArray("\xfe\xff") : QByteArray("\xff\xfe");
    for (const QChar c : text) {
        // U+5317 splits into high 0x53 and low 0x17, which gives 53 17 big-endian and 17 53
        // little-endian. Surrogates pass through like other units, which lets the refusal rows
        // build ill-formed text.
        const char high = char(c.unicode() >> 8), low = char(c.unicode() & 0xff);
        // Pointer and length are given because one half is often zero: for '1' the high byte is 0,
        // and a conversion from a C string would drop it.
        bytes += bigEndian ? QByteArray{&high, 1} + QByteArray{&low, 1}
                           : QByteArray{&low, 1} + QByteArray{&high, 1};
    }
    return bytes;
}

// Lines of 4000 characters up to the first read's end, then `tail` from the unit that takes
// the last two bytes of that read: a character that needs two units is cut across the reads.
QString acrossTheFirstRead(const QString &tail, QStringList *items = nullptr)
{
    // 4000 characters stay below the limit of 4096, so the filler lines cannot themselves cause a
    // refusal.
    const QString filler = QString(4000, u'7') + u'\n';
    // Unit u lies at bytes 2 + 2u and 3 + 2u of the file. With a read of N bytes, N even, u = (N -
    // 2) / 2 - 1 gives bytes N - 2 and N - 1, the last two of the first read.
    const qsizetype atUnit = (kImportReadBytes - 2) / 2 - 1; // the mark takes two bytes
    QString text;
    // Stops while at least one unit is still free before atUnit, so the last line has one '1' or
    // more in front of the tail. It gets at most 4001 of them, which keeps that line within 4096
    // characters too.
    while (text.size() + filler.size() <= atUnit - 1) {
        text += filler;
        if (items)
            *items << QString(4000, u'7');
    }
    // Pads to exactly atUnit units, so the tail's first unit lands on the chosen place. The tail
    // goes into the expected item unchanged, so a caller that passes items must give a tail
    // without a line end or blanks.
    const QString last = QString(atUnit - text.size(), u'1') + tail;
    if (items)
        *items << last;
    return text + last;
}

} // namespace

// Qt Test runs the private slots as tests, and a slot named like a test plus "_data" supplies its
// rows. init() and cleanup() run around each row, so every row starts with an empty folder and
// fresh dialog and message hooks.
class tst_import : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void splitLines_data();
    void splitLines();
    void qtFilter_data();
    void qtFilter();

    void detection_data();
    void detection();
    void lineEnds_data();
    void lineEnds();
    void dialogRequestsAndProposedName_data();
    void dialogRequestsAndProposedName();

    void dialogsStartInTheLastImportsFolder();
    void openCancelledKeepsPreviousImport();
    void saveCancelledKeepsNewItems();
    void refusedFileKeepsPreviousImport_data();
    void refusedFileKeepsPreviousImport();
    void moreLinesThanTheListHolds();
    void encodingsAndLongLines_data();
    void encodingsAndLongLines();
    void lineEndAcrossReads_data();
    void lineEndAcrossReads();

    void nameLongerThan260Warns();
    void dialogBackTooFastIsShownAgain_data();
    void dialogBackTooFastIsShownAgain();

    void throughQtsOwnFileDialog();
    void existingResultFile_data();
    void existingResultFile();

private:
    QString writeFile(const QString &name, const QByteArray &bytes);
    // A first import of two mobile numbers that the later cases must leave alone.
    void importPrevious(frmquery &w, Script &script);

    // Replaced in init() and destroyed in cleanup(), so files of one row cannot be seen by the
    // next, even where the rows use the same file name.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void tst_import::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // Every dialog seems to take a second, so each is shown exactly once.
    setFileDialogClock([t = qint64(0)]() mutable { return t += 1000; });
}

void tst_import::cleanup()
{
    // The hooks may still hold references to locals of the test that has just returned, so they
    // are replaced here before anything else can call them. The question hook is not among them;
    // tests that set it reset it through their own scope guard.
    setFileDialogShower({});
    setFileDialogClock({});
    setMessageRecorder({});
    // Destroying the QTemporaryDir removes the folder with all files the test wrote.
    m_dir.reset();
}

QString tst_import::writeFile(const QString &name, const QByteArray &bytes)
{
    // The name may contain a subfolder, as in "first/items.txt", but that folder must exist
    // already; open() does not create it.
    const QString path = m_dir->filePath(name);
    QFile file(path);
    // QVERIFY cannot be used here, as it leaves the function with a plain return and this one
    // returns a value. qFatal ends the whole run instead.
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    // The file is flushed and closed when the QFile goes out of scope, so the content is complete
    // on disk before the caller gets the path.
    file.write(bytes);
    return path;
}

void tst_import::importPrevious(frmquery &w, Script &script)
{
    const QString first = writeFile(QStringLiteral("first.txt"), "13800138000\r\n13900139000\r\n");
    // One answer for the open dialog and one for the save dialog. The import uses up both, so
    // answers is empty again when the caller sets its own.
    script.answers = {first, m_dir->filePath(QStringLiteral("first-out.txt"))};
    w.Command3_Click();
    // A failing QCOMPARE returns from this helper only; the calling test carries on but is still
    // reported as failed.
    QCOMPARE(listItems(w), (QStringList{"13800138000", "13900139000"}));
    QCOMPARE(checkedOption(w), QStringLiteral("Option2"));
    // Empties the logs so that the caller's counts and messages cover only the import under test.
    script.dialogs.clear();
    script.messages.clear();
    script.events.clear();
}

void tst_import::splitLines_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("lines");
    // Empty text has no line at all, while a lone line end makes one empty line.
    QTest::newRow("empty") << "" << QStringList{};
    QTest::newRow("one line, no end") << "a" << QStringList{"a"};
    // A line end closes its line and does not open another, so text with and without a final line
    // end gives the same number of lines.
    QTest::newRow("CR LF") << "a\r\nb\r\n" << QStringList{"a", "b"};
    QTest::newRow("LF only") << "a\nb\n" << QStringList{"a", "b"};
    QTest::newRow("CR only") << "a\rb\r" << QStringList{"a", "b"};
    QTest::newRow("mixed, last without end") << "a\r\nb\nc\rd" << QStringList{"a", "b", "c", "d"};
    // Only CR followed by LF counts as one end. In the other order each character ends a line,
    // which leaves an empty line between "a" and "b".
    QTest::newRow("LF CR is two ends") << "a\n\rb" << QStringList{"a", "", "b"};
    QTest::newRow("blank lines kept") << "\r\n\r\nx\r\n\r\n" << QStringList{"", "", "x", ""};
    QTest::newRow("lone line end") << "\n" << QStringList{""};
}

void tst_import::splitLines()
{
    QFETCH(QString, text);
    QFETCH(QStringList, lines);
    // The namespace is needed: inside this class the plain name finds the test slot, which takes
    // no argument.
    QCOMPARE(zelvar::splitLines(text), lines);
}

void tst_import::qtFilter_data()
{
    QTest::addColumn<QString>("pipe");
    QTest::addColumn<QString>("qt");
    // The input alternates descriptions and patterns separated by "|". "*.*" has to become "*",
    // since in Qt the dot would be matched literally and names such as "cards" would be left out.
    QTest::newRow("the import's filter") << QStringLiteral("文本文件 (*.txt)|*.txt|所有文件 (*.*)|*.*")
                                         << QStringLiteral("文本文件 (*.txt);;所有文件 (*)");
    // A lone entry has no description to pair with and is passed on as it is.
    QTest::newRow("the save dialog's single entry") << "*.txt"
                                                    << "*.txt";
    // Where the description names no patterns they are added in parentheses, with spaces in place
    // of the semicolons, because Qt reads the patterns from there.
    QTest::newRow("description without patterns") << "Pictures|*.png;*.jpg"
                                                  << "Pictures (*.png *.jpg)";
    QTest::newRow("trailing separator") << "Text|*.txt|"
                                        << "Text (*.txt)";
}

void tst_import::qtFilter()
{
    QFETCH(QString, pipe);
    QFETCH(QString, qt);
    QCOMPARE(qtNameFilter(pipe), qt);
}

void tst_import::detection_data()
{
    // The kind follows from the first item once blanks are removed: a dot means IP, otherwise 6
    // characters mean an ID-card region, 11 a mobile number and 16 to 19 a card. Other lengths
    // leave it undetermined.
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("option"); // empty: undetermined
    QTest::addColumn<QString>("firstItem");

    auto row = [](const char *name, const QByteArray &content, const char *option, const QString &first) {
        QTest::newRow(name) << content << QString::fromLatin1(option) << first;
    };
    row("6: ID-card region", "110101\r\n", "Option4", "110101");
    row("11: mobile", "13800138000\r\n", "Option2", "13800138000");
    row("11 letters: mobile too", "abcdefghijk\r\n", "Option2", "abcdefghijk");
    row("16: card", "6222021234567890\r\n", "Option1", "6222021234567890");
    row("17: card", "62220212345678901\r\n", "Option1", "62220212345678901");
    row("18: card, an ID-card number too", "11010119900307123X\r\n", "Option1", "11010119900307123X");
    row("19: card", "6222021234567890123\r\n", "Option1", "6222021234567890123");
    // The dot is looked at before the length: this address has 11 characters and would otherwise
    // pass for a mobile number.
    row("dot at length 11: IP", "192.168.1.1\r\n", "Option3", "192.168.1.1");
    row("dot at length 6: IP", "1.2.34\r\n", "Option3", "1.2.34");
    // The lengths next to the accepted ones, to fix both edges: 12 and 15 around the gap between
    // mobile and card, 20 above the cards and 5 below the regions.
    row("12", "123456789012\r\n", "", "123456789012");
    row("13", "1234567890123\r\n", "", "1234567890123");
    row("14", "12345678901234\r\n", "", "12345678901234");
    row("15", "123456789012345\r\n", "", "123456789012345");
    row("20", "12345678901234567890\r\n", "", "12345678901234567890");
    row("5", "12345\r\n", "", "12345");
    // Only blanks are removed, not tabs. Five digits and a tab make 6 characters, so the line
    // counts as a region; in the next row 11 digits and a tab make 12 and match nothing.
    row("tab kept and counted", "11010\t\r\n", "Option4", "11010\t");
    row("tab makes 12", "13800138000\t\r\n", "", "13800138000\t");
    // 23 characters with four blanks; 19 remain once the blanks are gone, which is within the card
    // range.
    row("grouped card digits", "6222 0212 3456 7890 123\r\n", "Option1", "6222021234567890123");
    row("blanks removed before length", " 138 0013 8000 \r\n", "Option2", "13800138000");
    // The full-width space is a character of its own and is not removed as a blank, so five digits
    // and it make 6.
    row("full-width space stays", QStringLiteral("11010　\r\n").toUtf8(), "Option4",
        QStringLiteral("11010　"));
    // Lengths in characters, as the single query counts them: one outside the BMP counts once.
    row("5 characters in 6 UTF-16 units", QStringLiteral("1234😀\r\n").toUtf8(), "", QStringLiteral("1234😀"));
    // The emoji takes two UTF-16 units, so QString::size() would give 7 here and 6 in the row
    // above, and both rows would come out wrong.
    row("6 characters in 7 UTF-16 units: ID-card region", QStringLiteral("12345😀\r\n").toUtf8(), "Option4",
        QStringLiteral("12345😀"));
    // A blank first line is an item of length 0. Detection does not move on to the mobile number
    // below it.
    row("blank first line", "\r\n13800138000\r\n", "", "");
    row("only the first line decides", "13800138000\r\n110101\r\n1.1.1.1\r\n", "Option2", "13800138000");
}

void tst_import::detection()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, option);
    QFETCH(QString, firstItem);

    frmquery w;
    // A previous choice, different from the expected one: a detection must replace it and an
    // undetermined kind must leave it.
    const QString before = option == u"Option4" ? QStringLiteral("Option1") : QStringLiteral("Option4");
    // Set before the import, so the check at the end can tell a choice made by detection from one
    // that was merely left alone.
    checkOption(w, before);

    Script script;
    script.install();
    const QString path = writeFile(QStringLiteral("items.txt"), content);
    const QString out = m_dir->filePath(QStringLiteral("out.txt"));
    script.answers = {path, out};
    w.Command3_Click();

    QCOMPARE(control<QLineEdit>(w, "Text3")->text(), path);
    QCOMPARE(control<QLineEdit>(w, "Text4")->text(), out);
    QVERIFY(control<QListWidget>(w, "List1")->count() > 0);
    QCOMPARE(control<QListWidget>(w, "List1")->item(0)->text(), firstItem);
    // An empty option in the row stands for "undetermined", in which case the earlier choice must
    // have survived.
    QCOMPARE(checkedOption(w), option.isEmpty() ? before : option);

    QString message = kUndetermined;
    if (option == u"Option1")
        message = QStringLiteral("当前程序判断是银行卡归属地查询 如判断有误请手动选择");
    else if (option == u"Option2")
        message = QStringLiteral("当前程序判断是手机归属地查询 如判断有误请手动选择");
    else if (option == u"Option3")
        message = QStringLiteral("当前程序判断是IP归属地查询 如判断有误请手动选择");
    else if (option == u"Option4")
        message = QStringLiteral("当前程序判断是身份证行政区划查询 如判断有误请手动选择");
    // Compares the whole list, so a second message, for instance a warning about the file, would
    // fail the row as well.
    QCOMPARE(script.messageTexts(), QStringList{message});
    QCOMPARE(script.messages[0].title, QStringLiteral("Zelvar"));
    QVERIFY(!script.messages[0].warningIcon);
}

void tst_import::lineEnds_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("items");

    QTest::newRow("CR LF") << QByteArray("13800138000\r\n13900139000\r\n")
                           << QStringList{"13800138000", "13900139000"};
    QTest::newRow("LF only") << QByteArray("13800138000\n13900139000\n")
                             << QStringList{"13800138000", "13900139000"};
    QTest::newRow("CR only") << QByteArray("13800138000\r13900139000\r")
                             << QStringList{"13800138000", "13900139000"};
    // Each of the three line ends once, and a last line without one, which must still become an
    // item.
    QTest::newRow("mixed") << QByteArray("1\r\n2\n3\r4") << QStringList{"1", "2", "3", "4"};
    // The third line holds a single blank. It becomes empty when blanks are removed, yet stays an
    // item, so the list keeps one entry per line of the file.
    QTest::newRow("blank lines are items") << QByteArray("1\r\n\r\n \r\n2") << QStringList{"1", "", "", "2"};
    // An empty file is not refused: it clears the way for a list without items and a label that
    // counts 0.
    QTest::newRow("empty file") << QByteArray() << QStringList{};
    // Blanks are removed from text of any script, not only between digits.
    QTest::newRow("UTF-8 text") << QStringLiteral("北京 市\n").toUtf8()
                                << QStringList{QStringLiteral("北京市")};
}

void tst_import::lineEnds()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, items);

    frmquery w;
    Script script;
    script.install();
    script.answers = {writeFile(QStringLiteral("items.txt"), content),
                      m_dir->filePath(QStringLiteral("out.txt"))};
    w.Command3_Click();

    QCOMPARE(listItems(w), items);
    // The count in the label includes blank items, so it equals the number of lines and not the
    // number of usable entries.
    QCOMPARE(control<QLabel>(w, "Label1")->text(),
             QStringLiteral("共导入待查询数据： ") + QString::number(items.size()));
}

void tst_import::dialogRequestsAndProposedName_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("proposed");
    QTest::newRow("plain") << "nums.txt" << QStringLiteral("查询结果_nums.txt");
    QTest::newRow("no extension") << "cards" << QStringLiteral("查询结果_cards");
    // A Windows-style path in the name itself: the part after the last "\" counts.
    QTest::newRow("backslashes") << "C:\\data\\nums.txt" << QStringLiteral("查询结果_nums.txt");
    QTest::newRow("Chinese name") << QStringLiteral("号码.txt") << QStringLiteral("查询结果_号码.txt");
}

void tst_import::dialogRequestsAndProposedName()
{
    QFETCH(QString, fileName);
    QFETCH(QString, proposed);

    frmquery w;
    Script script;
    script.install();
    script.answers = {writeFile(fileName, "110101\r\n"), m_dir->filePath(QStringLiteral("o.txt"))};
    w.Command3_Click();

    // Checked before the list is indexed, as dialogs[1] does not exist when the import stops after
    // the first dialog.
    QCOMPARE(script.dialogs.size(), 2);
    const FileDialogRequest &open = script.dialogs[0];
    QVERIFY(!open.save);
    QCOMPARE(open.title, QStringLiteral("请选择文件"));
    QCOMPARE(open.nameFilter, QStringLiteral("文本文件 (*.txt);;所有文件 (*)"));
    // No name, extension or earlier folder is proposed for opening; only the save dialog gets a
    // name, built from the chosen file.
    QCOMPARE(open.initialName, QString());
    QCOMPARE(open.defaultExtension, QString());
    QCOMPARE(open.initialFolder, QDir::homePath()); // nothing imported yet in this run

    const FileDialogRequest &save = script.dialogs[1];
    QVERIFY(save.save);
    QCOMPARE(save.title, QStringLiteral("保存文件到"));
    QCOMPARE(save.nameFilter, QStringLiteral("*.txt"));
    QCOMPARE(save.initialName, proposed);
    QCOMPARE(save.defaultExtension, QString());
    QCOMPARE(save.initialFolder, m_dir->path()); // beside the imported file
}

void tst_import::dialogsStartInTheLastImportsFolder()
{
    frmquery w;
    Script script;
    script.install();
    const QString first = m_dir->filePath(QStringLiteral("first"));
    const QString second = m_dir->filePath(QStringLiteral("second"));
    // Both folders must be there first, because writeFile() creates files but not folders.
    QVERIFY(QDir().mkpath(first) && QDir().mkpath(second));
    // The open dialog is the first of an import, and importFrom() clears the log beforehand, so
    // first() belongs to the latest import.
    auto openFolder = [&] { return script.dialogs.first().initialFolder; };
    // Runs one whole import in the same window, so the folder remembered by the window carries
    // over from call to call. The single empty answer used below cancels the open dialog and so
    // only reads where it would start.
    auto importFrom = [&](const QStringList &answers) {
        script.dialogs.clear();
        script.answers = answers;
        w.Command3_Click();
    };

    // A first import: the open dialog at home, the save dialog beside the items.
    const QString items = writeFile(QStringLiteral("first/items.txt"), "110101\r\n");
    importFrom({items, second + QStringLiteral("/out.txt")});
    QCOMPARE(script.dialogs.size(), 2);
    QCOMPARE(openFolder(), QDir::homePath());
    QCOMPARE(script.dialogs[1].initialFolder, first);

    // Where the result went does not matter; where the items came from does.
    importFrom({QString()});
    QCOMPARE(openFolder(), first);

    // A file that could not be read is no import.
    importFrom({second + QStringLiteral("/missing.txt")});
    // The unreadable file ends the import before the save dialog. The cancelled import after it
    // then shows that the remembered folder has not moved.
    QCOMPARE(script.dialogs.size(), 1);
    importFrom({QString()});
    QCOMPARE(openFolder(), first);

    // Items read, result file cancelled: still an import, from the second folder.
    const QString more = writeFile(QStringLiteral("second/more.txt"), "13800138000\r\n");
    importFrom({more, QString()});
    QCOMPARE(script.dialogs.size(), 2);
    // The open dialog still starts in the first folder, since the second becomes known only
    // through the file chosen in it. The save dialog of the same import already uses the second.
    QCOMPARE(openFolder(), first);
    QCOMPARE(script.dialogs[1].initialFolder, second);
    importFrom({QString()});
    QCOMPARE(openFolder(), second);

    // The folder belongs to this window: another one starts at home.
    frmquery fresh;
    script.dialogs.clear();
    script.answers = {QString()};
    fresh.Command3_Click();
    QCOMPARE(openFolder(), QDir::homePath());
}

void tst_import::openCancelledKeepsPreviousImport()
{
    frmquery w;
    Script script;
    script.install();
    importPrevious(w, script);
    // Label and result path are kept to compare with afterwards; a cancel at the open dialog must
    // leave both as the earlier import set them.
    const QString label = control<QLabel>(w, "Label1")->text();
    const QString result = control<QLineEdit>(w, "Text4")->text();

    script.answers = {QString()};
    w.Command3_Click();

    QCOMPARE(script.messageTexts(), QStringList{QStringLiteral("请导入文件")});
    QCOMPARE(script.dialogs.size(), 1);
    // The one thing a cancelled open dialog does change: the path of the imported file is emptied,
    // while items, count, result path and kind stay.
    QCOMPARE(control<QLineEdit>(w, "Text3")->text(), QString());
    QCOMPARE(listItems(w), (QStringList{"13800138000", "13900139000"}));
    QCOMPARE(control<QLabel>(w, "Label1")->text(), label);
    QCOMPARE(control<QLineEdit>(w, "Text4")->text(), result);
    QCOMPARE(checkedOption(w), QStringLiteral("Option2"));
}

void tst_import::saveCancelledKeepsNewItems()
{
    frmquery w;
    Script script;
    script.install();
    importPrevious(w, script);

    // The first item has 16 characters and would be detected as a card, Option1. Option2 from the
    // earlier import therefore proves at the end that detection did not run.
    script.answers = {writeFile(QStringLiteral("cards.txt"), "6222021234567890\r\n1\r\n2\r\n"), QString()};
    w.Command3_Click();

    QCOMPARE(script.messageTexts(), QStringList{kNoSaveFile}); // no detection message
    QCOMPARE(control<QLineEdit>(w, "Text3")->text(), QString());
    // Unlike a cancel at the open dialog, this one also drops the earlier result path, so results
    // for the new items cannot go to the old file.
    QCOMPARE(control<QLineEdit>(w, "Text4")->text(), QString());
    QCOMPARE(listItems(w), (QStringList{"6222021234567890", "1", "2"}));
    QCOMPARE(control<QLabel>(w, "Label1")->text(), QStringLiteral("共导入待查询数据： 3"));
    QCOMPARE(checkedOption(w), QStringLiteral("Option2")); // no detection ran
}

void tst_import::refusedFileKeepsPreviousImport_data()
{
    // "file" writes the content there, a value starting with "/" is itself the path, and "missing"
    // leaves the place empty.
    QTest::addColumn<QString>("setup"); // what stands at the chosen path
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("message"); // %1 is the path

    const QString unreadable = QStringLiteral("无法读取文件：%1");
    const QString notText = QStringLiteral("无法导入文件，不是文本文件：%1");
    // The line number is filled in before the second "%1" is appended. Were both in one string,
    // arg(line) would replace both and no place would be left for the path.
    const auto tooLong = [](int line) {
        return QStringLiteral("无法导入文件，第%1行超过4096个字符：").arg(line) + QStringLiteral("%1");
    };
    // 40000 lines are more than the 32767 the list keeps, so what is appended to them lies in the
    // part that is only counted. The whole file must be checked, not just the kept lines.
    QByteArray manyLines;
    for (int i = 0; i < 40000; ++i)
        manyLines += "13800138000\r\n";

    QTest::newRow("missing file") << "missing" << QByteArray() << unreadable;
    QTest::newRow("a folder") << "folder" << QByteArray() << unreadable;
    // Opening a FIFO for reading would wait for a writer for good.
    QTest::newRow("a FIFO") << "fifo" << QByteArray() << unreadable;
    QTest::newRow("a device that never ends") << "/dev/zero" << QByteArray() << unreadable;
    QTest::newRow("a socket") << "socket" << QByteArray() << unreadable;
    // The length, 26, is given because the literal holds a NUL: 13 + 4 + 1 + 8 bytes. The literal
    // is split because "\0" directly followed by "139000" would be read as the octal escape \013.
    QTest::newRow("NUL bytes") << "file"
                               << QByteArray("13800138000\r\n1390"
                                             "\0"
                                             "139000\r\n",
                                             26)
                               << notText;
    // Split after "\x7f" because a hex escape takes all hex digits that follow, and the E would
    // become part of it.
    QTest::newRow("binary start") << "file"
                                  << QByteArray("\x7f"
                                                "ELF\x02\x01\x01\0\0\0",
                                                10)
                                  << notText;
    QTest::newRow("NUL past the kept lines") << "file" << manyLines + QByteArray("1\0", 2) << notText;
    // One character over the limit, in the second of three lines, so the row also checks that the
    // reported number counts from 1.
    QTest::newRow("4097 characters") << "file"
                                     << "1\r\n" + QByteArray(4097, '7') + "\r\n3\r\n"
                                     << tooLong(2);
    // 12291 bytes in UTF-8 but 4097 characters: the limit and the message are about characters.
    QTest::newRow("4097 Chinese characters") << "file" << QString(4097, u'号').toUtf8() << tooLong(1);
    // 50 << 20 is 52428800 bytes without a single line end, so a reader that waits for the end of
    // the line would hold the whole file in memory.
    QTest::newRow("one line of 50 MB") << "file" << QByteArray(50 << 20, '5') << tooLong(1);
    // The length check has to run at the end of the file as well, since no line end follows the
    // third line to trigger it.
    QTest::newRow("last line without end") << "file"
                                           << "1\n2\n" + QByteArray(5000, '7') << tooLong(3);
    QTest::newRow("long line past the kept lines")
        << "file" << manyLines + QByteArray(4097, '7') << tooLong(40001);
    // The long line comes first and the NUL after it, yet the file is reported as no text. A long
    // line therefore must not end the check before the rest has been searched.
    QTest::newRow("NUL wins over a long line")
        << "file" << QByteArray(4097, '7') + "\r\n" + QByteArray("\0", 1) << notText;
    // In UTF-16 every second byte of plain digits is zero, so zero bytes alone say nothing. Here
    // the second unit is zero as a whole, and that makes the file no text.
    QTest::newRow("UTF-16 with a NUL character") << "file"
                                                 << QByteArray("\xff\xfe"
                                                               "1\0\0\0"
                                                               "2\0",
                                                               8)
                                                 << notText;
    QByteArray utf16Long("\xfe\xff", 2);
    // Writes each '7' as the two bytes 00 37, high byte first as the mark says. The 8194 bytes
    // must be counted as 4097 characters.
    for (int i = 0; i < 4097; ++i)
        utf16Long += QByteArray("\0"
                                "7",
                                2);
    QTest::newRow("UTF-16 line of 4097 characters") << "file" << utf16Long << tooLong(1);
    // Valid neither in the system's set (UTF-8 here) nor in GB18030: each garbled item would
    // still cost a lookup.
    const QString unknown = QStringLiteral("无法导入文件，文件编码无法识别：%1");
    // The first line is fine; the bytes 80 FF in the second cause the whole file to be refused,
    // with no item taken over.
    QTest::newRow("valid in no set") << "file" << QByteArray("13800138000\r\n\x80\xff\r\n") << unknown;
    QTest::newRow("invalid past the kept lines") << "file" << manyLines + "\xff" << unknown;
    // The mark settles the encoding. The same four bytes without it are read as GB18030 in
    // encodingsAndLongLines(), but here that second attempt must not happen.
    QTest::newRow("UTF-8 mark, then bytes that are no UTF-8")
        << "file"
        << QByteArray("\xef\xbb\xbf"
                      "13800138000\r\n\xb1\xb1\xbe\xa9\r\n")
        << unknown;
    // Ill-formed UTF-16: the lone surrogate would go out as "?13800138001" and be paid for.
    const QChar high(0xd83d), low(0xde00);
    QTest::newRow("UTF-16 LE, a lone high surrogate")
        << "file"
        << utf16(QStringLiteral("13800138000\r\n") + high + QStringLiteral("13800138001\r\n"), false)
        << unknown;
    QTest::newRow("UTF-16 BE, a lone low surrogate")
        << "file" << utf16(QString(low) + QStringLiteral("13800138001\r\n"), true) << unknown;
    // The second high surrogate forms a pair with the low one, which leaves the first alone. A
    // check that only compares the number of high and low units would not be enough to place the
    // error.
    QTest::newRow("UTF-16, two high surrogates")
        << "file" << utf16(QString(high) + high + low, false) << unknown;
    // Nothing follows the high surrogate, so the error shows only at the end of the file.
    QTest::newRow("UTF-16, a high surrogate last")
        << "file" << utf16(QStringLiteral("1\r\n") + high, false) << unknown;
    // The high surrogate fills the last two bytes of the first read and its missing partner is
    // noticed only in the next one, so the open half has to be remembered between reads.
    QTest::newRow("UTF-16, a high surrogate ending the first read, no low one after it")
        << "file" << utf16(acrossTheFirstRead(QString(high) + QStringLiteral("1\r\n")), false) << unknown;
    // 2 bytes of mark, 22 of digits and one more: the last byte is half a unit and cannot be a
    // character.
    QTest::newRow("UTF-16, an odd byte last")
        << "file" << utf16(QStringLiteral("13800138000"), false) + '1' << unknown;
}

void tst_import::refusedFileKeepsPreviousImport()
{
    QFETCH(QString, setup);
    QFETCH(QByteArray, content);
    QFETCH(QString, message);

    frmquery w;
    Script script;
    script.install();
    importPrevious(w, script);
    const QString label = control<QLabel>(w, "Label1")->text();
    const QString result = control<QLineEdit>(w, "Text4")->text();

    // The place for what the row sets up; only a device row replaces it further down.
    QString path = m_dir->filePath(QStringLiteral("items.txt"));
    std::thread releaseReader;
    // Shared by the test and the helper thread, and declared before the guard so that it still
    // exists when the guard joins the thread.
    std::atomic<bool> imported = false;
    // Runs on every way out, including a QCOMPARE that returns early. Without the join a thread
    // still running would be destroyed, which ends the program through std::terminate.
    const auto joinReleaser = qScopeGuard([&] {
        imported = true;
        if (releaseReader.joinable())
            releaseReader.join();
    });
    // "missing" matches none of the branches, so nothing is created at the path.
    if (setup == u"folder") {
        QVERIFY(QDir().mkdir(path));
    } else if (setup == u"fifo") {
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        // Should the import open it, a writer that comes and goes after a while ends its wait,
        // so the test fails instead of hanging. It never blocks itself: with no reader its
        // open fails at once.
        releaseReader = std::thread([&imported, name = QFile::encodeName(path)] {
            // Waits up to 300 times 10 ms, about 3 seconds, and looks at the flag each time, so a
            // passing test does not have to sit out the full wait.
            for (int i = 0; i < 300 && !imported; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (imported)
                return;
            const int fd = ::open(name.constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
        });
    } else if (setup == u"socket") {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        QVERIFY(fd >= 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        // Strictly smaller, so that at least one zero byte of the zeroed address remains behind
        // the name as its end.
        QVERIFY(size_t(name.size()) < sizeof(address.sun_path));
        std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
        // bind() creates the socket's entry in the file system. It stays there after the
        // descriptor is closed, which is all the test needs.
        QCOMPARE(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
        ::close(fd);
    } else if (setup.startsWith(u'/')) {
        path = setup;
    } else if (setup == u"file") {
        writeFile(QStringLiteral("items.txt"), content);
    }
    // The second answer is there for the failure case only: an import that wrongly goes on would
    // ask for a result file, and the dialog count below would be 2.
    script.answers = {path, m_dir->filePath(QStringLiteral("never.txt"))};
    w.Command3_Click();
    // Lets the helper thread finish at its next look instead of after the full wait.
    imported = true;

    // The file is named in the message by its full path, and this is the only message: neither the
    // missing result file nor a kind is reported.
    QCOMPARE(script.messageTexts(), QStringList{message.arg(path)});
    QCOMPARE(script.dialogs.size(), 1); // no save dialog
    QCOMPARE(control<QLineEdit>(w, "Text3")->text(), QString());
    QCOMPARE(listItems(w), (QStringList{"13800138000", "13900139000"}));
    QCOMPARE(control<QLabel>(w, "Label1")->text(), label);
    QCOMPARE(control<QLineEdit>(w, "Text4")->text(), result);
    QCOMPARE(checkedOption(w), QStringLiteral("Option2"));
}

void tst_import::encodingsAndLongLines_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("items");

    // One text with all three line ends, blanks between digits, Chinese and a character outside
    // the BMP, so the encoding rows must agree on the same four items.
    const QString text = QStringLiteral("138 0013 8000\r\n北京\n😀\r110101");
    const QStringList items{"13800138000", QStringLiteral("北京"), QStringLiteral("😀"), "110101"};
    QTest::newRow("UTF-16 LE with BOM") << utf16(text, false) << items;
    QTest::newRow("UTF-16 BE with BOM") << utf16(text, true) << items;
    // The mark must go before the text is split, or it would become part of the first item and
    // change its length.
    QTest::newRow("UTF-8 BOM dropped") << "\xef\xbb\xbf" + text.toUtf8() << items;
    // Only at the very start is U+FEFF a mark; further on it is a character of the text and must
    // be kept.
    QTest::newRow("U+FEFF later in the text stays")
        << QStringLiteral("1\n\uFEFF2").toUtf8() << QStringList{"1", QStringLiteral("\uFEFF2")};
    // Exactly at the limit, the counterpart of the 4097 rows in refusedFileKeepsPreviousImport().
    QTest::newRow("4096 characters") << QByteArray(4096, '7') + "\r\n1"
                                     << QStringList{QString(4096, u'7'), "1"};
    QTest::newRow("4096 Chinese characters")
        << QString(4096, u'号').toUtf8() << QStringList{QString(4096, u'号')};
    // 8192 UTF-16 units and 16384 bytes in UTF-8, yet 4096 characters and so accepted. Counting
    // units would refuse this line.
    QTest::newRow("4096 characters outside the BMP")
        << QStringLiteral("😀").repeated(4096).toUtf8() << QStringList{QStringLiteral("😀").repeated(4096)};
    QTest::newRow("4096 characters with blanks")
        << QByteArray(4000, '7') + QByteArray(96, ' ') << QStringList{QString(4000, u'7')};
    QTest::newRow("UTF-16 of 4096 characters")
        << utf16(QString(4096, u'号'), false) << QStringList{QString(4096, u'号')};
    QStringList across;
    // The high surrogate ends the first read and the low one begins the second. Decoding each read
    // by itself would break the emoji; acrossTheFirstRead() fills in the expected items at the
    // same time.
    const QByteArray pairAcross = utf16(acrossTheFirstRead(QStringLiteral("😀"), &across), false);
    QTest::newRow("UTF-16 pair across two reads") << pairAcross << across;
    // The system's set is UTF-8 here: a list a Windows program saved as GBK is no UTF-8, and
    // valid GB18030 (of which GBK is a part).
    QTest::newRow("GBK list on a UTF-8 system")
        << QByteArray("\xb1\xb1\xbe\xa9\xca\xd0\r\n13800138000\r\n\xc4\xe3 \xba\xc3")
        << QStringList{QStringLiteral("北京市"), "13800138000", QStringLiteral("你好")};
    // A decoder also puts U+FFFD in place of invalid bytes, so finding one in the decoded text
    // does not prove a decoding error. This one is validly encoded and must be accepted.
    QTest::newRow("a literal U+FFFD stays")
        << QStringLiteral("1\uFFFD2").toUtf8() << QStringList{QStringLiteral("1\uFFFD2")};
}

void tst_import::encodingsAndLongLines()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, items);

    frmquery w;
    Script script;
    script.install();
    script.answers = {writeFile(QStringLiteral("items.txt"), content),
                      m_dir->filePath(QStringLiteral("out.txt"))};
    w.Command3_Click();

    QCOMPARE(listItems(w), items);
    // The save dialog appeared, so the file was accepted; a refused one stops after the first
    // dialog.
    QCOMPARE(script.dialogs.size(), 2);
}

void tst_import::lineEndAcrossReads_data()
{
    // Lines of equal length after a first line that puts one CR LF exactly across the
    // reader's read size: once among the kept lines and once among the counted ones.
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("lineBytes");
    // 30001 lines fit in the list, whereas 300001 do not. Both rows make about 1.2 million bytes.
    QTest::newRow("among the kept lines") << 30000 << 40;
    QTest::newRow("among the counted lines") << 300000 << 4;
}

void tst_import::lineEndAcrossReads()
{
    QFETCH(int, lines);
    QFETCH(int, lineBytes);

    // lineBytes includes the two bytes of the line end, so the visible part is lineBytes - 2
    // characters.
    const QByteArray line = QByteArray(lineBytes - 2, '8') + "\r\n";
    const qsizetype cut = kImportReadBytes - 1; // the CR is the last byte of the first read
    // A line's CR lies lineBytes - 2 after its start, and the lines start at firstBytes plus
    // multiples of lineBytes. With lineBytes 4 and a cut at 99, (99 - 2) % 4 is 1, raised to 5
    // below; the CRs then lie at 7, 11 and so on up to 99.
    qsizetype firstBytes = (cut - (lineBytes - 2)) % lineBytes;
    // Adding a whole line length keeps the remainder, so the CR still falls on the cut.
    if (firstBytes < 2)
        firstBytes += lineBytes; // room for its own CR LF
    QByteArray content = QByteArray(firstBytes - 2, '1') + "\r\n";
    for (int i = 0; i < lines; ++i)
        content += line;
    // Checks the constructed content before the import. If the read size changes and the cut is
    // missed, the test fails here instead of passing without testing anything.
    QCOMPARE(content.at(cut), '\r');
    QCOMPARE(content.at(cut + 1), '\n');

    frmquery w;
    Script script;
    script.install();
    script.answers = {writeFile(QStringLiteral("items.txt"), content),
                      m_dir->filePath(QStringLiteral("out.txt"))};
    w.Command3_Click();

    const int total = lines + 1;
    // 32767 is the most the list takes; lines beyond it are counted for the message but not added.
    const int kept = std::min(total, 32767);
    auto *list = control<QListWidget>(w, "List1");
    QCOMPARE(list->count(), kept);
    // Starts at 1 because item 0 is the line of ones. A CR LF torn apart by the reads would show
    // as an extra empty item and shift those after it.
    for (int i = 1; i < kept; ++i) {
        if (list->item(i)->text() != QString(lineBytes - 2, u'8'))
            QFAIL(qPrintable(QStringLiteral("item %1: %2").arg(i).arg(list->item(i)->text())));
    }
    // With 300001 lines and 32767 kept the message must say 267234. Counting CR and LF separately
    // at the cut would make it one more.
    if (total > kept)
        QCOMPARE(script.messageTexts().first(),
                 QStringLiteral("文件超过32767行，只导入了前32767行，未导入%1行").arg(total - kept));
    else
        QCOMPARE(script.messageTexts().size(), 1); // the detection message only
}

void tst_import::moreLinesThanTheListHolds()
{
    QByteArray content;
    // 32772 lines of 11 digits, five more than are kept. Each number differs, so the last kept
    // item shows that the first lines were taken and none was skipped.
    for (int i = 0; i < 32767 + 5; ++i)
        content += QByteArray::number(13800000000LL + i) + "\r\n";

    frmquery w;
    Script script;
    script.install();
    const QString out = m_dir->filePath(QStringLiteral("out.txt"));
    script.answers = {writeFile(QStringLiteral("big.txt"), content), out};
    w.Command3_Click();

    QCOMPARE(control<QListWidget>(w, "List1")->count(), 32767);
    // Index 32766 is the last of 32767 items and must hold 13800032766.
    QCOMPARE(control<QListWidget>(w, "List1")->item(32766)->text(), QString::number(13800000000LL + 32766));
    QCOMPARE(control<QLabel>(w, "Label1")->text(), QStringLiteral("共导入待查询数据： 32767"));
    QCOMPARE(control<QLineEdit>(w, "Text4")->text(), out);
    // The order matters: the user learns of the lines left out before choosing a result file, and
    // the kind is announced only after that choice.
    QCOMPARE(script.events,
             (QStringList{QStringLiteral("dialog 请选择文件"),
                          QStringLiteral("message 文件超过32767行，只导入了前32767行，未导入5行"),
                          QStringLiteral("dialog 保存文件到"),
                          QStringLiteral("message 当前程序判断是手机归属地查询 如判断有误请手动选择")}));
}

void tst_import::nameLongerThan260Warns()
{
    Script script;
    script.install();
    // A single answer for two calls. The first call must be refused without using it, so that the
    // second can still return it.
    script.answers = {QStringLiteral("/x/chosen.txt")};

    QCOMPARE(FileDialog(true, QStringLiteral("保存文件到"), QStringLiteral("*.txt"), QString(261, u'a'),
                        QString(), QString()),
             QString());
    // The length is checked before anything is shown, so the caller gets an empty string as after
    // a cancel.
    QCOMPARE(script.dialogs.size(), 0);
    QCOMPARE(script.messages.size(), 1);
    QCOMPARE(script.messages[0].text, QStringLiteral("Filename Length Overflow"));
    QCOMPARE(script.messages[0].title, QStringLiteral("Zelvar - FileDialog Function"));
    QVERIFY(script.messages[0].warningIcon);

    // 260 itself is within the limit.
    QCOMPARE(FileDialog(true, QStringLiteral("保存文件到"), QStringLiteral("*.txt"), QString(260, u'a'),
                        QString(), QString()),
             QStringLiteral("/x/chosen.txt"));
    QCOMPARE(script.dialogs.size(), 1);
    QCOMPARE(script.dialogs[0].initialName, QString(260, u'a'));
    // Still the one message from the first call; the accepted name adds none.
    QCOMPARE(script.messages.size(), 1);
}

void tst_import::dialogBackTooFastIsShownAgain_data()
{
    // The limit is 20 ms: a dialog back in less is taken as not really shown, one that took
    // exactly 20 counts as answered.
    QTest::addColumn<int>("tookMs");
    QTest::addColumn<int>("showings");
    QTest::newRow("at once") << 0 << 2;
    QTest::newRow("19 ms") << 19 << 2;
    QTest::newRow("20 ms") << 20 << 1;
    QTest::newRow("a second") << 1000 << 1;
}

void tst_import::dialogBackTooFastIsShownAgain()
{
    QFETCH(int, tookMs);
    QFETCH(int, showings);

    // The clock advances only while a dialog is up.
    qint64 now = 5000;
    // Replaces the clock from init(), under which a dialog would seem to take a second and the
    // repeat could not occur.
    setFileDialogClock([&] { return now; });
    QList<FileDialogRequest> seen;
    setFileDialogShower([&](const FileDialogRequest &request) {
        seen << request;
        // The second showing takes 5 ms, below the limit as well. It must still be accepted,
        // otherwise a dialog that keeps returning fast would be shown without end.
        now += seen.size() == 1 ? tookMs : 5; // the second showing returns fast too
        return seen.size() == 1 ? QStringLiteral("/first.txt") : QStringLiteral("/second.txt");
    });

    const QString chosen =
        FileDialog(true, QStringLiteral("保存文件到"), QStringLiteral("*.txt"),
                   QStringLiteral("查询结果_a.txt"), QStringLiteral("txt"), QStringLiteral("/tmp"));

    QCOMPARE(seen.size(), showings);
    QCOMPARE(seen[0].initialName, QStringLiteral("查询结果_a.txt"));
    if (showings == 2) {
        // What the first showing returned is thrown away, even though it was a path and not a
        // cancel.
        QCOMPARE(chosen, QStringLiteral("/second.txt")); // the second dialog's answer stands
        // The repeat drops the proposed name and changes nothing else, as the comparisons below
        // confirm.
        QCOMPARE(seen[1].initialName, QString());
        QCOMPARE(seen[1].save, true);
        QCOMPARE(seen[1].title, seen[0].title);
        QCOMPARE(seen[1].nameFilter, seen[0].nameFilter);
        QCOMPARE(seen[1].defaultExtension, QStringLiteral("txt"));
        QCOMPARE(seen[1].initialFolder, QStringLiteral("/tmp"));
    } else {
        QCOMPARE(chosen, QStringLiteral("/first.txt"));
    }
}

void tst_import::throughQtsOwnFileDialog()
{
    // Makes Qt use its own widget dialog, which the driver below can find, read and fill in; a
    // platform dialog is out of its reach.
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    Script script;
    // Only the message hook is set. No dialog shower is installed, as cleanup() left it empty, so
    // a real QFileDialog appears.
    setMessageRecorder([&](const MessageCall &call) { script.messages << call; });

    const QString items = writeFile(QStringLiteral("mobiles.txt"), "13800138000\n13900139000\n");
    // The result file is there already: the dialog must not offer to replace it, only our
    // question says what happens to it.
    const QString out = writeFile(QStringLiteral("chosen-out.txt"), "earlier line\r\n");
    QStringList questions;
    // Answers Yes, meaning append, so the existing file is accepted at the first save dialog and
    // no second one follows.
    setQuestionAnswerer([&](const QString &text) {
        questions << text;
        return Answer::Yes;
    });
    // cleanup() does not reset this hook, and its lambda refers to a local of this test, so the
    // guard has to do it on each way out.
    auto restoreAnswerer = qScopeGuard([] { setQuestionAnswerer({}); });

    // Answers each real dialog once it is up: checks what it shows, then picks the file.
    struct Seen {
        QString title;
        QStringList filters;
        QString nameText;
        bool save = false;
        bool existingOnly = false;
        bool confirmsOverwrite = false;
        QString folder;
    };
    QList<Seen> seen;
    QStringList innerBoxes; // a question of the dialog's own would block the run: noted, closed
    // Invalid while no dialog is being timed; it is started when a visible dialog is first seen
    // and invalidated once that dialog is answered.
    QElapsedTimer shownFor;
    // Command3_Click() does not return while its dialogs are open. The timer still fires because a
    // modal dialog runs an event loop of its own.
    QTimer driver;
    driver.setInterval(20);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        // Looked for first, since a box on top of the file dialog is then the active modal widget
        // and would keep the dialog from closing.
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            innerBoxes << box->text();
            box->reject();
            return;
        }
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        // Also resets the timing between two dialogs, so the save dialog gets its own wait.
        if (!dialog || !dialog->isVisible()) {
            shownFor.invalidate();
            return;
        }
        // Answer like a person, not at once: a dialog back within 20 ms is shown again, and
        // the dialog reads its folder in the background meanwhile.
        if (!shownFor.isValid() || shownFor.elapsed() < 150) {
            if (!shownFor.isValid())
                shownFor.start();
            return;
        }
        shownFor.invalidate();
        Seen s;
        s.title = dialog->windowTitle();
        s.filters = dialog->nameFilters();
        // The name of the edit field is internal to Qt's dialog. If it is not found nameText stays
        // empty, and the check of the proposed name fails.
        if (auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
            s.nameText = edit->text();
        s.save = dialog->acceptMode() == QFileDialog::AcceptSave;
        s.existingOnly = dialog->fileMode() == QFileDialog::ExistingFile;
        s.confirmsOverwrite = !dialog->testOption(QFileDialog::DontConfirmOverwrite);
        // Canonical, because the temporary folder or the home folder may be reached through a
        // symbolic link; the expected values are resolved the same way.
        s.folder = dialog->directory().canonicalPath();
        seen << s;
        dialog->selectFile(s.save ? out : items);
        if (auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
            edit->setText(s.save ? out : items);  // what the user types, whatever the list selects
        // accept() is protected in QFileDialog but public in QDialog. As it is virtual, the call
        // through the base class still runs the file dialog's own checks.
        static_cast<QDialog *>(dialog)->accept(); // what the Open/Save button does
    });
    driver.start();

    frmquery w;
    w.show();
    w.Command3_Click();
    driver.stop();

    // First of the checks, because a box of Qt's own explains most later failures; its text is
    // printed.
    QVERIFY2(innerBoxes.isEmpty(), qPrintable(innerBoxes.join(u'|')));
    QCOMPARE(seen.size(), 2);
    QCOMPARE(seen[0].title, QStringLiteral("请选择文件"));
    QCOMPARE(seen[0].filters,
             (QStringList{QStringLiteral("文本文件 (*.txt)"), QStringLiteral("所有文件 (*)")}));
    QVERIFY(!seen[0].save);
    QVERIFY(seen[0].existingOnly);
    QCOMPARE(seen[0].folder, QDir(QDir::homePath()).canonicalPath());
    QCOMPARE(seen[1].title, QStringLiteral("保存文件到"));
    QCOMPARE(seen[1].filters, QStringList{QStringLiteral("*.txt")});
    QCOMPARE(seen[1].nameText, QStringLiteral("查询结果_mobiles.txt"));
    QVERIFY(seen[1].save);
    // Qt's own overwrite question is switched off, so the only question about the existing file is
    // the one compared next.
    QVERIFY(!seen[1].confirmsOverwrite);
    QCOMPARE(questions, QStringList{kAppendQuestion});
    // Choosing the file and agreeing to append does not write to it yet.
    QCOMPARE(QFile(out).size(), qint64(strlen("earlier line\r\n"))); // nothing replaced
    QCOMPARE(seen[1].folder, QFileInfo(items).canonicalPath());

    QCOMPARE(QFileInfo(control<QLineEdit>(w, "Text3")->text()).canonicalFilePath(),
             QFileInfo(items).canonicalFilePath());
    QCOMPARE(QFileInfo(control<QLineEdit>(w, "Text4")->text()).absoluteFilePath(),
             QFileInfo(out).absoluteFilePath());
    QCOMPARE(listItems(w), (QStringList{"13800138000", "13900139000"}));
    QCOMPARE(checkedOption(w), QStringLiteral("Option2"));
    // Just the message about the detected kind.
    QCOMPARE(script.messages.size(), 1);
}

void tst_import::existingResultFile_data()
{
    QTest::addColumn<QStringList>("saveAnswers"); // what the save dialog returns, in turn
    // Here "old" and "new" stand for the two files and "" for a cancel; pathOf() in the test turns
    // them into paths.
    QTest::addColumn<QList<bool>>("yes");         // the answers to the question, in turn
    QTest::addColumn<int>("questions");
    QTest::addColumn<QString>("result"); // Text4 after the import; "" when none
    QTest::addColumn<bool>("kindDetected");
    // "old" exists, "new" does not.
    QTest::newRow("new file: no question") << QStringList{"new"} << QList<bool>{} << 0 << "new" << true;
    QTest::newRow("existing, 是: appended to")
        << QStringList{"old"} << QList<bool>{true} << 1 << "old" << true;
    // 否 means no and 是 yes. A no does not end the import but asks for another file, and the new
    // one needs no question.
    QTest::newRow("existing, 否: back to the dialog")
        << QStringList{"old", "new"} << QList<bool>{false} << 1 << "new" << true;
    // There is no limit of one retry: the question comes again each time the existing file is
    // chosen.
    QTest::newRow("否 twice, then 是")
        << QStringList{"old", "old", "old"} << QList<bool>{false, false, true} << 3 << "old" << true;
    // Cancelling after a no is treated like cancelling at once: no result file, hence no detection
    // either.
    QTest::newRow("否, then the dialog cancelled")
        << QStringList{"old", ""} << QList<bool>{false} << 1 << "" << false;
}

void tst_import::existingResultFile()
{
    QFETCH(QStringList, saveAnswers);
    QFETCH(QList<bool>, yes);
    QFETCH(int, questions);
    QFETCH(QString, result);
    QFETCH(bool, kindDetected);

    const QString items = writeFile(QStringLiteral("mobiles.txt"), "13800138000\r\n");
    const QString old = writeFile(QStringLiteral("old.txt"), "earlier line\r\n");
    const QString fresh = m_dir->filePath(QStringLiteral("new.txt"));
    // An empty name becomes an empty path, which serves both as a cancelled dialog in the answers
    // and as the expected empty Text4.
    auto pathOf = [&](const QString &name) {
        return name.isEmpty() ? QString() : name == u"old" ? old : fresh;
    };
    Script script;
    script.install();
    // The open dialog comes first and takes the items file; the save answers follow in the order
    // of the row.
    script.answers << items;
    for (const QString &answer : saveAnswers)
        script.answers << pathOf(answer);
    QStringList asked;
    setQuestionAnswerer([&](const QString &text) {
        asked << text;
        script.events << QStringLiteral("question ") + text;
        // A question beyond the row's answers gets No. The save dialog then finds no answer left
        // and counts as cancelled, so even a wrong run comes to an end.
        return !yes.isEmpty() && yes.takeFirst() ? Answer::Yes : Answer::No;
    });
    auto restoreAnswerer = qScopeGuard([] { setQuestionAnswerer({}); });

    frmquery w;
    w.Command3_Click();

    QCOMPARE(asked.size(), questions);
    for (const QString &text : asked)
        QCOMPARE(text, kAppendQuestion);
    // Each 否 shows the save dialog again, in the folder and with the name just chosen.
    QCOMPARE(script.dialogs.size(), 1 + saveAnswers.size());
    // Index 0 is the open dialog and 1 the first save dialog with its proposed name, so the
    // repeated ones begin at 2. They can only follow a choice of "old", hence the fixed name.
    for (int i = 2; i < script.dialogs.size(); ++i) {
        QVERIFY(script.dialogs[i].save);
        QCOMPARE(script.dialogs[i].title, QStringLiteral("保存文件到"));
        QCOMPARE(script.dialogs[i].initialName, QStringLiteral("old.txt"));
        QCOMPARE(QDir(script.dialogs[i].initialFolder).canonicalPath(), QDir(m_dir->path()).canonicalPath());
    }
    QCOMPARE(control<QLineEdit>(w, "Text4")->text(), pathOf(result));
    // The window is new and no option was set beforehand, so without detection none is selected
    // and checkedOption() returns an empty string.
    QCOMPARE(checkedOption(w), kindDetected ? QStringLiteral("Option2") : QString());
    if (result.isEmpty())
        QCOMPARE(script.messageTexts().last(), kNoSaveFile);
    // The import itself never touches the result file.
    QCOMPARE(QFile(old).size(), qint64(strlen("earlier line\r\n")));
    // The new file is only remembered by its path; the import does not create it.
    QVERIFY(!QFile::exists(fresh));
}

// Supplies main() with a QApplication, which the widgets need, and runs the class. The moc output
// is included below because a Q_OBJECT class defined in a .cpp file needs it in the same file.
QTEST_MAIN(tst_import)
#include "tst_import.moc"
