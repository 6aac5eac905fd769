// The query window as built: every control with its name, kind and first text, colours, frame.
#include "BuildSettings.h"
#include "signin/SignIn.h"
#include "window/ClickableLabel.h"
#include "window/ElidedLabel.h"
#include "window/frmquery.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

using namespace zelvar;

class tst_querywindow : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void controlsAndFirstTexts_data();
    void controlsAndFirstTexts();
    void textColours_data();
    void textColours();
    void fileBoxesLookGreyButTakeTyping_data();
    void fileBoxesLookGreyButTakeTyping();
    void separatorLineInBorderColour();
    void boxesAlignmentFontAndScrollBars();
    void noKindSelectedAtStartAndOneAtATime();
    void excelLabelIsALink();
    void stopButtonAndProgressBar();
    void fixedFrameAndCaption();
    void threeBands();
    void programIcon();
    void serviceTextsShowAsPlainText();

private:
    template <class T> T *control(const char *name)
    {
        T *found = m_window->findChild<T *>(QString::fromLatin1(name));
        if (!found)
            qWarning("no %s named %s", T::staticMetaObject.className(), name);
        return found;
    }

    QPointer<frmquery> m_window;
};

void tst_querywindow::init()
{
    m_window = new frmquery;
    m_window->setAttribute(Qt::WA_DeleteOnClose);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
}

void tst_querywindow::cleanup()
{
    if (m_window)
        m_window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// What a control shows as its text, whatever its kind.
static QString shownText(QObject *control)
{
    if (auto *box = qobject_cast<QGroupBox *>(control))
        return box->title();
    if (auto *label = qobject_cast<QLabel *>(control))
        return label->text();
    if (auto *edit = qobject_cast<QLineEdit *>(control))
        return edit->text();
    if (auto *edit = qobject_cast<QPlainTextEdit *>(control))
        return edit->toPlainText();
    if (auto *button = qobject_cast<QAbstractButton *>(control))
        return button->text();
    return QString();
}

void tst_querywindow::controlsAndFirstTexts_data()
{
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("text");
    auto row = [](const char *name, const char *className, const char *text) {
        QTest::newRow(name) << QString::fromLatin1(className) << QString::fromUtf8(text);
    };
    row("Frame3", "QGroupBox", "帐户信息");
    row("Label3", "QLabel", "用户名：");
    row("Label9", "zelvar::ElidedLabel", "Label9");
    row("Label8", "QLabel", "查询点数：");
    row("Label10", "zelvar::ElidedLabel", "Label10");
    row("Command1", "QPushButton", "刷 新");
    row("Command2", "QPushButton", "购买点数");

    row("Frame1", "QGroupBox", "查询设置");
    row("Label4", "QLabel", "打开的文件:");
    row("Text3", "QLineEdit", "");
    row("Label5", "QLabel", "保存的文件:");
    row("Text4", "QLineEdit", "");
    row("Command3", "QPushButton", "导入文件");
    row("Label1", "QLabel", "");
    row("Label2", "QLabel", "");
    row("Line1", "QFrame", "");
    row("Option1", "QRadioButton", "银行卡归属地");
    row("Option2", "QRadioButton", "手机归属地");
    row("Option3", "QRadioButton", "IP归属地");
    row("Option4", "QRadioButton", "身份证行政区划");
    row("ProgressBar1", "QProgressBar", "");
    row("Command5", "QPushButton", "开始查询");
    row("Label13", "zelvar::ClickableLabel", "查询结果导出Excel方法");
    row("Command7", "QPushButton", "导出Excel");

    row("Frame4", "QGroupBox", "网络延时设置");
    row("Label6", "QLabel", "单个查询时间间隔");
    row("Text5", "QLineEdit", "50");
    row("Label7", "QLabel", "1秒=1000");
    row("Label11", "QLabel", "根据网速设置 建议>=20");

    row("Frame2", "QGroupBox", "批量查询结果");
    row("List1", "QListWidget", "");
    row("Text1", "QPlainTextEdit", "");

    row("Frame5", "QGroupBox", "单个查询");
    row("Text2", "QLineEdit", "单个查询输入......");
    row("Command4", "QPushButton", "单个查询");
    row("Label12", "QLabel", "单个查询支持卡号、手机号、IP地址、身份证行政区划");
    row("Text6", "QPlainTextEdit", "单个卡号查询结果");
}

void tst_querywindow::controlsAndFirstTexts()
{
    QFETCH(QString, className);
    QFETCH(QString, text);
    const QString name = QString::fromLatin1(QTest::currentDataTag());
    const QList<QWidget *> named = m_window->findChildren<QWidget *>(name);
    QCOMPARE(named.size(), 1);
    QWidget *control = named.first();
    QCOMPARE(QString::fromLatin1(control->metaObject()->className()), className);
    QCOMPARE(shownText(control), text);
    QVERIFY(control->isVisible());
    QVERIFY(control->isEnabled());
}

void tst_querywindow::textColours_data()
{
    QTest::addColumn<QColor>("colour");
    QTest::newRow("Label9") << QColor(0, 64, 0);
    QTest::newRow("Label10") << QColor(0, 64, 0);
    QTest::newRow("Label11") << QColor(192, 0, 0);
    QTest::newRow("Label12") << QColor(192, 0, 0);
    QTest::newRow("Label13") << QColor(0, 0, 255);
    // The plain labels keep the window's text colour.
    QTest::newRow("Label3") << QApplication::palette().color(QPalette::WindowText);
    QTest::newRow("Label6") << QApplication::palette().color(QPalette::WindowText);
}

void tst_querywindow::textColours()
{
    QFETCH(QColor, colour);
    auto *label = control<QLabel>(QTest::currentDataTag());
    QVERIFY(label);
    QCOMPARE(label->palette().color(QPalette::Active, label->foregroundRole()), colour);
    // What is drawn, not only what the palette says: the label's own pixels hold the colour.
    const QImage shot = label->grab().toImage();
    // Antialiasing blends the edges, so a fully covered pixel near the colour is enough.
    bool found = false;
    for (int y = 0; y < shot.height() && !found; ++y) {
        for (int x = 0; x < shot.width() && !found; ++x) {
            const QColor pixel(shot.pixel(x, y));
            found = qAbs(pixel.red() - colour.red()) < 40 && qAbs(pixel.green() - colour.green()) < 40 &&
                    qAbs(pixel.blue() - colour.blue()) < 40;
        }
    }
    QVERIFY2(found, "the label's text colour is not drawn");
}

void tst_querywindow::fileBoxesLookGreyButTakeTyping_data()
{
    QTest::addColumn<int>("unused");
    QTest::newRow("Text3") << 0;
    QTest::newRow("Text4") << 0;
}

void tst_querywindow::fileBoxesLookGreyButTakeTyping()
{
    auto *box = control<QLineEdit>(QTest::currentDataTag());
    QVERIFY(box);
    const QColor buttonFace = QApplication::palette().color(QPalette::Button);
    QCOMPARE(box->palette().color(QPalette::Active, QPalette::Base), buttonFace);
    QVERIFY(buttonFace != QApplication::palette().color(QPalette::Base));
    QVERIFY(!box->isReadOnly());
    QTest::keyClicks(box, QStringLiteral("/tmp/result.txt"));
    QCOMPARE(box->text(), QStringLiteral("/tmp/result.txt"));
}

void tst_querywindow::separatorLineInBorderColour()
{
    auto *line = control<QFrame>("Line1");
    QVERIFY(line);
    QCOMPARE(line->frameShape(), QFrame::HLine);
    QCOMPARE(line->frameShadow(), QFrame::Plain);
    QCOMPARE(line->palette().color(QPalette::WindowText), QApplication::palette().color(QPalette::Mid));
    // Across the frame, between the file rows and the kind choice.
    auto *frame = control<QGroupBox>("Frame1");
    QVERIFY(line->width() > frame->width() * 3 / 4);
    const int lineY = line->mapTo(frame, QPoint(0, 0)).y();
    QVERIFY(control<QWidget>("Label1")->mapTo(frame, QPoint(0, 0)).y() < lineY);
    QVERIFY(control<QWidget>("Option1")->mapTo(frame, QPoint(0, 0)).y() > lineY);
}

void tst_querywindow::boxesAlignmentFontAndScrollBars()
{
    QCOMPARE(control<QLineEdit>("Text5")->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    auto *single = control<QLineEdit>("Text2");
    QCOMPARE(single->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    QCOMPARE(single->font().family(), QStringLiteral("宋体"));
    QCOMPARE(single->font().pointSize(), 9);
    QVERIFY(single->font().bold());

    for (const char *name : {"Text1", "Text6"}) {
        auto *box = control<QPlainTextEdit>(name);
        QVERIFY(box);
        QCOMPARE(box->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QVERIFY(box->tabChangesFocus());
    }
    // The log takes no typing but can still be selected and copied; the answer box is free.
    auto *log = control<QPlainTextEdit>("Text1");
    QVERIFY(log->isReadOnly());
    QVERIFY(log->textInteractionFlags() & Qt::TextSelectableByKeyboard);
    QVERIFY(log->textInteractionFlags() & Qt::TextSelectableByMouse);
    log->appendPlainText(QStringLiteral("6222-中国银行"));
    QTest::keyClicks(log, QStringLiteral("x"));
    QCOMPARE(log->toPlainText(), QStringLiteral("6222-中国银行"));
    log->selectAll();
    QCOMPARE(log->textCursor().selectedText(), QStringLiteral("6222-中国银行"));
    QVERIFY(!control<QPlainTextEdit>("Text6")->isReadOnly());

    auto *list = control<QListWidget>("List1");
    QVERIFY(!list->isSortingEnabled());
    QCOMPARE(list->count(), 0);
    // Items stay in the order they are added, as the imported file had them.
    list->addItems({QStringLiteral("6222"), QStringLiteral("1380"), QStringLiteral("0001")});
    QCOMPARE(list->item(0)->text(), QStringLiteral("6222"));
    QCOMPARE(list->item(2)->text(), QStringLiteral("0001"));
    // The list is the narrow one beside the wide log.
    QVERIFY(list->width() * 2 < control<QWidget>("Text1")->width());
}

void tst_querywindow::noKindSelectedAtStartAndOneAtATime()
{
    const QList<QRadioButton *> options = {control<QRadioButton>("Option1"), control<QRadioButton>("Option2"),
                                           control<QRadioButton>("Option3"),
                                           control<QRadioButton>("Option4")};
    for (QRadioButton *option : options)
        QVERIFY(!option->isChecked());

    auto *group = m_window->findChild<QButtonGroup *>();
    QVERIFY(group);
    QVERIFY(group->exclusive());
    QCOMPARE(group->buttons().size(), 4);
    for (QRadioButton *option : options)
        QVERIFY(group->buttons().contains(option));

    // One row, left to right in number order.
    for (int i = 1; i < options.size(); ++i) {
        QCOMPARE(options[i]->y(), options[0]->y());
        QVERIFY(options[i]->x() > options[i - 1]->x());
    }

    for (int chosen = 0; chosen < options.size(); ++chosen) {
        QTest::mouseClick(options[chosen], Qt::LeftButton);
        for (int i = 0; i < options.size(); ++i)
            QCOMPARE(options[i]->isChecked(), i == chosen);
    }
    // Selected from code (as the import does), the others clear too.
    options[1]->setChecked(true);
    QVERIFY(!options[3]->isChecked());
    QCOMPARE(group->checkedButton(), options[1]);
}

void tst_querywindow::excelLabelIsALink()
{
    auto *label = control<ClickableLabel>("Label13");
    QVERIFY(label);
    QCOMPARE(label->toolTip(), QStringLiteral("点我查看导出到Excel方法"));
    QCOMPARE(label->cursor().shape(), Qt::PointingHandCursor);

    QSignalSpy clicks(label, &ClickableLabel::clicked);
    QTest::mouseClick(label, Qt::LeftButton);
    QCOMPARE(clicks.size(), 1);
    // A right click, or a press dragged off the label, is not a click.
    QTest::mouseClick(label, Qt::RightButton);
    QTest::mousePress(label, Qt::LeftButton);
    QTest::mouseRelease(label, Qt::LeftButton, {}, QPoint(label->width() + 20, -20));
    QCOMPARE(clicks.size(), 1);

    // To the right of the start button, which stands in the middle below the options.
    auto *start = control<QPushButton>("Command5");
    QVERIFY(label->x() > start->x() + start->width());
    QVERIFY(start->y() > control<QWidget>("Option1")->y());
    auto *frame = control<QGroupBox>("Frame1");
    // The start button and the stop button beside it stand together in the middle.
    auto *stop = control<QPushButton>("Command6");
    const int pairCentre =
        (start->mapTo(frame, QPoint(0, 0)).x() + stop->mapTo(frame, QPoint(stop->width(), 0)).x()) / 2;
    QVERIFY(qAbs(pairCentre - frame->width() / 2) < frame->width() / 16);

    // The export button right below the link, which it puts into practice.
    auto *exportButton = control<QPushButton>("Command7");
    QCOMPARE(exportButton->toolTip(), QStringLiteral("把结果文件转换为Excel工作簿"));
    QVERIFY(exportButton->isVisible() && exportButton->isEnabled());
    QCOMPARE(exportButton->mapTo(frame, QPoint(0, 0)).x(), label->mapTo(frame, QPoint(0, 0)).x());
    const int below =
        exportButton->mapTo(frame, QPoint(0, 0)).y() - label->mapTo(frame, QPoint(0, label->height())).y();
    QVERIFY2(below >= 0 && below < exportButton->height(), qPrintable(QString::number(below)));
}

void tst_querywindow::stopButtonAndProgressBar()
{
    auto *stop = control<QPushButton>("Command6");
    auto *start = control<QPushButton>("Command5");
    QVERIFY(stop && start);
    QCOMPARE(stop->text(), QStringLiteral("停止查询"));
    QVERIFY(stop->isVisible());
    QVERIFY(!stop->isEnabled()); // only while a batch runs
    // Beside the start button, in its row, before the link.
    QCOMPARE(stop->y(), start->y());
    QVERIFY(stop->mapTo(m_window, QPoint(0, 0)).x() > start->mapTo(m_window, QPoint(start->width(), 0)).x());
    QVERIFY(control<QWidget>("Label13")->mapTo(m_window, QPoint(0, 0)).x() >
            stop->mapTo(m_window, QPoint(stop->width(), 0)).x());

    // The progress bar under the kind options, above the buttons, empty before any run.
    auto *bar = control<QProgressBar>("ProgressBar1");
    QVERIFY(bar);
    const int barY = bar->mapTo(m_window, QPoint(0, 0)).y();
    QVERIFY(
        barY >
        control<QWidget>("Option1")->mapTo(m_window, QPoint(0, control<QWidget>("Option1")->height())).y());
    QVERIFY(start->mapTo(m_window, QPoint(0, 0)).y() > barY);
    QCOMPARE(bar->text(), QString());
}

void tst_querywindow::fixedFrameAndCaption()
{
    QCOMPARE(m_window->windowTitle(),
             QStringLiteral("Zelvar V2.0   ") + QString::fromUtf8(ZELVAR_SHORT_ADDRESS_DEFAULT));
    QCOMPARE(m_window->objectName(), QStringLiteral("frmquery"));

    const Qt::WindowFlags flags = m_window->windowFlags();
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));

    const QSize size = m_window->size();
    QCOMPARE(m_window->minimumSize(), size);
    QCOMPARE(m_window->maximumSize(), size);
    m_window->resize(size + QSize(200, 150));
    QCOMPARE(m_window->size(), size);
    m_window->showMaximized();
    QCOMPARE(m_window->size(), size);

    // Every control fits inside the window: nothing is cut off by the fixed size.
    for (QWidget *child : m_window->findChildren<QWidget *>()) {
        if (!child->isVisible() || child->objectName().startsWith(QLatin1String("qt_")))
            continue;
        const QRect inWindow(child->mapTo(m_window, QPoint(0, 0)), child->size());
        QVERIFY2(m_window->rect().contains(inWindow), qPrintable(child->objectName()));
    }
}

void tst_querywindow::threeBands()
{
    auto topLeft = [this](const char *name) {
        QWidget *w = control<QWidget>(name);
        return QRect(w->mapTo(m_window, QPoint(0, 0)), w->size());
    };
    const QRect account = topLeft("Frame3"), delay = topLeft("Frame4"), settings = topLeft("Frame1");
    const QRect results = topLeft("Frame2"), single = topLeft("Frame5");

    // Top band: the account frame over the delay frame on the left, the settings on the right
    // as tall as those two together.
    QCOMPARE(delay.left(), account.left());
    QVERIFY(delay.top() > account.bottom());
    QVERIFY(settings.left() > account.right());
    QCOMPARE(settings.top(), account.top());
    QCOMPARE(settings.bottom(), delay.bottom());
    // Middle and bottom bands across the whole width.
    QVERIFY(results.top() > settings.bottom());
    QVERIFY(single.top() > results.bottom());
    for (const QRect &band : {results, single}) {
        QCOMPARE(band.left(), account.left());
        QCOMPARE(band.right(), settings.right());
    }
    // In the single-query frame: input and button in a row, the hint below, the result right.
    const QRect input = topLeft("Text2"), button = topLeft("Command4"), hint = topLeft("Label12");
    const QRect result = topLeft("Text6");
    QVERIFY(button.left() > input.right());
    QVERIFY(hint.top() > input.bottom());
    QVERIFY(result.left() > button.right());
    QVERIFY(result.left() >= single.center().x() - single.width() / 10);
}

void tst_querywindow::programIcon()
{
    const QIcon icon = m_window->windowIcon();
    QVERIFY(!icon.isNull());
    const QImage image = icon.pixmap(32, 32).toImage();
    QVERIFY(!image.isNull());
    // Drawn, not blank: some pixels are opaque.
    bool opaque = false;
    for (int y = 0; y < image.height() && !opaque; ++y)
        for (int x = 0; x < image.width() && !opaque; ++x)
            opaque = qAlpha(image.pixel(x, y)) > 200;
    QVERIFY(opaque);
}

void tst_querywindow::serviceTextsShowAsPlainText()
{
    for (const char *name : {"Label1", "Label2", "Label9", "Label10"})
        QCOMPARE(control<QLabel>(name)->textFormat(), Qt::PlainText);

    // A name from the sign-in that looks like markup is shown as typed, tags and all.
    const QString markup = QStringLiteral("<b>演示</b><br>用户");
    QPointer<frmquery> opened = openQueryWindow(markup, QStringLiteral("<i>5</i>"));
    QVERIFY(opened);
    auto *name = opened->findChild<ElidedLabel *>(QStringLiteral("Label9"));
    QCOMPARE(name->text(), markup);
    // What is drawn is the text as typed, tags and all (cut where the label ends), on one line.
    QVERIFY2(name->shownText().startsWith(QStringLiteral("<b>演示</b>")), qPrintable(name->shownText()));
    QLabel oneLine(QStringLiteral("演示用户"));
    oneLine.setFont(name->font());
    QCOMPARE(name->sizeHint().height(), oneLine.sizeHint().height());
    opened->close();
}

QTEST_MAIN(tst_querywindow)
#include "tst_querywindow.moc"
