// Qt's own texts in Chinese whatever the locale: a real message box's button, and the
// questions and buttons of the file dialogs.
#include "window/MessageBox.h"
#include "window/QtTexts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

using namespace zelvar;
using namespace Qt::StringLiterals;

namespace {

// Shows the program's own message box and reads its button's text while it is up.
QString okButtonOfAMessageBox()
{
    QString text;
    QTimer::singleShot(0, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        if (QAbstractButton *ok = box->button(QMessageBox::Ok)) {
            text = ok->text();
            ok->click();
        }
    });
    ShowMessage(u"请导入文件"_s);
    return text;
}

} // namespace

class tst_qttexts : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void chineseWhateverTheLocale_data();
    void chineseWhateverTheLocale();
};

void tst_qttexts::initTestCase()
{
    // Run in the C locale, as a session without a Chinese locale is: before the translation
    // is installed, Qt speaks English, so what follows cannot pass by accident.
    QVERIFY2(!QLocale().name().startsWith(u"zh"_s), qPrintable(QLocale().name()));
    QCOMPARE(okButtonOfAMessageBox(), u"OK"_s);

    QVERIFY(installChineseQtTexts());
}

void tst_qttexts::chineseWhateverTheLocale_data()
{
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("chinese");

    QTest::newRow("message box OK") << okButtonOfAMessageBox() << u"确定"_s;
    QDialogButtonBox buttons(QDialogButtonBox::Cancel | QDialogButtonBox::Save);
    QTest::newRow("Cancel") << buttons.button(QDialogButtonBox::Cancel)->text() << u"取消"_s;
    QTest::newRow("Save") << buttons.button(QDialogButtonBox::Save)->text() << u"保存"_s;
    // The save dialog's question before it overwrites a file.
    QTest::newRow("overwrite question")
        << QCoreApplication::translate("QFileDialog", "%1 already exists.\nDo you want to replace it?")
               .arg(u"out.txt"_s)
        << u"out.txt 已存在。\n您想要替换它吗？"_s;
}

void tst_qttexts::chineseWhateverTheLocale()
{
    QFETCH(QString, shown);
    QFETCH(QString, chinese);
    QCOMPARE(shown, chinese);
}

QTEST_MAIN(tst_qttexts)
#include "tst_qttexts.moc"
