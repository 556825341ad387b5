// Tallux M2W end to end: the main window on a simulated M2W; connect, the
// radio page's write and its checks, the radio key's secrecy (log, settings,
// messages, field), and the port pages.
#include "pages/m2w.h"
#include "shell/tapplication.h"
#include "sim/m2wdevice.h"
#include "support/pagefixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QtTest>

namespace {

const QString kM2W = QStringLiteral("m2w:address=70,id=52000001,portid=52100001,mode=0,interval=60,inputs=0");
const QString kKey = QStringLiteral("00112233445566778899AABBCCDDEEFF");

bool tabVisible(PageFixture &fx, int n) { return fx.form().PageControl1->isTabVisible(n - 1); }
QString memo(PageFixture &fx) { return fx.form().Memo1->toPlainText(); }

// Connect at 254; the radio page holds the settings of the last answer.
void connect254(PageFixture &fx)
{
    fx.connectAt("254");
    QVERIFY(fx.captions().isEmpty());
    fx.form().Decode(38);
}

void clickLabel(QLabel *label)
{
    QTest::mouseClick(label, Qt::LeftButton);
}

} // namespace

class TstM2WE2E : public QObject {
    Q_OBJECT
private slots:
    void connectShowsTabs_data();
    void connectShowsTabs();
    void radioWrite();
    void radioWriteWithIdAndClock();
    void keyIsSecret();
    void tariffChecksInputs();
    void radioInputErrors_data();
    void radioInputErrors();
};

void TstM2WE2E::connectShowsTabs_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("both");
    QTest::newRow("254: both ports") << "254" << true;
    QTest::newRow("port 2 by its address") << "71" << false;
}

void TstM2WE2E::connectShowsTabs()
{
    QFETCH(QString, address);
    QFETCH(bool, both);
    PageFixture fx({kM2W});
    fx.connectAt(address);
    QVERIFY(fx.captions().isEmpty());
    QCOMPARE(fx.text("Typ_Edit"), QStringLiteral("Tallux M2W"));
    QVERIFY(tabVisible(fx, 38));
    QCOMPARE(fx.form().PageControl1->currentIndex(), 37);
    QCOMPARE(fx.form().PageControl1->tabText(37), QStringLiteral("M2W"));
    QCOMPARE(tabVisible(fx, 39), both);
    QVERIFY(tabVisible(fx, 40));
    fx.form().Decode(38);
    QCOMPARE(fx.text("IDWMMB_MaskEdit"), QStringLiteral("52000001"));
    QCOMPARE(fx.index("MOWM_ComboBox"), 0);
    QCOMPARE(fx.text("TIWM_MaskEdit"), QStringLiteral("0060"));
    QVERIFY(!fx.find<QWidget>("IDWMMB_MaskEdit")->isEnabled());
    QVERIFY(!fx.find<QWidget>("KWM_MaskEdit")->isEnabled());
    QCOMPARE(fx.text("KWM_MaskEdit").trimmed(), QString());
}

// "Mode 7", T1, 900 s, both inputs, nothing unlocked.
void TstM2WE2E::radioWrite()
{
    PageFixture fx({kM2W});
    connect254(fx);
    fx.find<QComboBox>("EMWM_ComboBox")->setCurrentIndex(2);
    fx.find<QComboBox>("MOWM_ComboBox")->setCurrentIndex(1);
    fx.set("TIWM_MaskEdit", "900");
    fx.find<QCheckBox>("P1WM_CheckBox")->setChecked(true);
    fx.find<QCheckBox>("P2WM_CheckBox")->setChecked(true);
    fx.clearSent();
    fx.click("PWMWrite_Button");
    QVERIFY(fx.captions().isEmpty());
    const QString text = QString::fromLatin1(QByteArray("edoM-suBMw").toHex(' ').toUpper());
    // The port block comes from the last answer (port 2 at 254 after the connect's scan).
    QCOMPARE(fx.sndUdData(), QStringList{"01 00 00 52 52 2C 50 37 00 00 00 07 01 FD 1B 03 01 7C 0A " + text
                                         + " 01 0A FD 3C 00 09 0F 01 01 01"});
    QCOMPARE(fx.sent().last().mid(18, 2), QStringLiteral("5B"));   // CI 0x5B
    auto *dev = fx.device<sim::M2WDevice>(0);
    QCOMPARE(int(dev->encryption), 7);
    QCOMPARE(int(dev->radioMode), 1);
    QCOMPARE(int(dev->interval), 900);
    QCOMPARE(int(dev->radioInputs), 3);
    QCOMPARE(dev->radioWrites, 1);
}

void TstM2WE2E::radioWriteWithIdAndClock()
{
    PageFixture fx({kM2W});
    connect254(fx);
    fx.show();
    fx.form().PageControl1->setCurrentIndex(37);
    clickLabel(fx.find<QLabel>("IDWMMB_Label"));
    QVERIFY(fx.find<QWidget>("IDWMMB_MaskEdit")->isEnabled());
    fx.set("IDWMMB_MaskEdit", "99887766");
    fx.find<QCheckBox>("AZPWM_CheckBox")->setChecked(true);
    TPageFamily::SetClockForTests([] { return QDateTime(QDate(2026, 7, 1), QTime(8, 30)); });
    fx.click("PCAZPWM_Button");
    TPageFamily::SetClockForTests({});
    fx.clearSent();
    fx.click("PWMWrite_Button");
    QVERIFY(fx.captions().isEmpty());
    const QStringList data = fx.sndUdData();
    QCOMPARE(data.size(), 1);
    QVERIFY(data[0].startsWith("66 77 88 99 52 2C 50 37 00 00 00 00 0C F8 00 66 77 88 99 01 FD 1B"));
    QVERIFY(data[0].contains("04 6D 1E 08 41 37"));
    // Sent once per unlocking.
    QVERIFY(!fx.find<QWidget>("IDWMMB_MaskEdit")->isEnabled());
    QVERIFY(!fx.checked("AZPWM_CheckBox"));
    QVERIFY(!fx.find<QWidget>("AZPWM_MaskEdit")->isEnabled());
    auto *dev = fx.device<sim::M2WDevice>(0);
    QCOMPARE(dev->id, 0x99887766u);
    QCOMPARE(dev->clock().date(), QDate(2026, 7, 1));
    fx.clearSent();
    fx.click("PWMWrite_Button");
    QVERIFY(!fx.sndUdData().value(0).contains("0C F8 00"));
    QVERIFY(!fx.sndUdData().value(0).contains("04 6D"));
}

void TstM2WE2E::keyIsSecret()
{
    PageFixture fx({kM2W});
    connect254(fx);
    fx.show();
    fx.form().PageControl1->setCurrentIndex(37);
    fx.find<QCheckBox>("KWM_CheckBox")->setChecked(true);
    QVERIFY(fx.find<QWidget>("KWM_MaskEdit")->isEnabled());
    fx.type("KWM_MaskEdit", kKey);
    QCOMPARE(fx.text("KWM_MaskEdit"), kKey);   // shown as typed while unlocked
    fx.clearSent();
    fx.form().Memo1->clear();
    fx.click("PWMWrite_Button");
    QVERIFY(fx.captions().isEmpty());

    // The wire carries the key unchanged.
    const QString keyHex = QString::fromLatin1(QByteArray::fromHex(kKey.toLatin1()).toHex(' ').toUpper());
    QVERIFY(fx.sent().last().contains("0D FD 19 10 " + keyHex));
    auto *dev = fx.device<sim::M2WDevice>(0);
    QCOMPARE(dev->key, QByteArray::fromHex(kKey.toLatin1()));

    // The log shows the telegram with the key's sixteen bytes as "**".
    const QString log = memo(fx);
    QVERIFY(!log.contains(keyHex.left(11)));
    QVERIFY(!log.contains(keyHex.right(11)));
    QStringList stars;
    for (int i = 0; i < 16; ++i)
        stars << QStringLiteral("**");
    QVERIFY2(log.contains("0D FD 19 10 " + stars.join(' ') + " 0F"), qPrintable(log));
    // Only the key: the rest of the telegram is in the log as sent.
    QVERIFY(log.contains("52 2C 50 37 00 00 00 00 01 FD 1B"));

    // The field is locked and empty, the box unchecked.
    QVERIFY(!fx.checked("KWM_CheckBox"));
    QVERIFY(!fx.find<QWidget>("KWM_MaskEdit")->isEnabled());
    QCOMPARE(fx.text("KWM_MaskEdit").trimmed(), QString());
    // A later telegram logs in full again.
    fx.click("PWMWrite_Button");
    QVERIFY(!memo(fx).section("TX-Buffer:", -1).contains("**"));

    // Unchecking the box without writing clears what was typed.
    fx.find<QCheckBox>("KWM_CheckBox")->setChecked(true);
    fx.type("KWM_MaskEdit", kKey);
    fx.find<QCheckBox>("KWM_CheckBox")->setChecked(false);
    QCOMPARE(fx.text("KWM_MaskEdit").trimmed(), QString());

    // Nothing of the key in messages or in the settings file written on exit.
    for (const auto &m : fx.messages.messages)
        QVERIFY(!m.text.contains(kKey.left(8)));
    const QString ini = fx.form().IniFileName;
    fx.form().close();
    QFile f(ini);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray settings = f.readAll();
    QVERIFY(!settings.isEmpty());
    QVERIFY(!settings.toUpper().contains(kKey.left(8).toLatin1()));
}

void TstM2WE2E::tariffChecksInputs()
{
    PageFixture fx({kM2W});
    connect254(fx);
    QVERIFY(!fx.checked("P1WM_CheckBox") && !fx.checked("P2WM_CheckBox"));
    fx.find<QCheckBox>("TenaWM_CheckBox")->setChecked(true);
    QVERIFY(fx.checked("P1WM_CheckBox") && fx.checked("P2WM_CheckBox"));
    fx.find<QCheckBox>("TenaWM_CheckBox")->setChecked(false);
    QVERIFY(fx.checked("P1WM_CheckBox") && fx.checked("P2WM_CheckBox"));
    fx.clearSent();
    fx.click("PWMWrite_Button");
    QVERIFY(fx.sndUdData().value(0).contains("01 FD 1B 03"));
}

void TstM2WE2E::radioInputErrors_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");   // typed into the field
    QTest::addColumn<QString>("unlock");  // check box to check first, or ""
    QTest::addColumn<QString>("message");
    const QString interval = "Transmit interval invalid!\r\nValid range: 10..9999";
    QTest::newRow("interval 9") << "TIWM_MaskEdit" << "9" << "" << interval;
    QTest::newRow("interval blank") << "TIWM_MaskEdit" << "" << "" << interval;
    QTest::newRow("clock unlocked and blank") << "AZPWM_MaskEdit" << "" << "AZPWM_CheckBox"
                                             << "Invalid or empty current timepoint!";
    QTest::newRow("clock month 13") << "AZPWM_MaskEdit" << "0113260000" << "AZPWM_CheckBox"
                                   << "Invalid or empty current timepoint!";
    QTest::newRow("key unlocked and blank") << "KWM_MaskEdit" << "" << "KWM_CheckBox" << "Key is not set!";
    QTest::newRow("key not hex") << "KWM_MaskEdit" << "0011223344556677889XAABBCCDDEEFF" << "KWM_CheckBox"
                                << "Wrong key!";
    QTest::newRow("key of 15 bytes") << "KWM_MaskEdit" << "00112233445566778899AABBCCDDEE" << "KWM_CheckBox"
                                    << "Wrong key!";
}

void TstM2WE2E::radioInputErrors()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(QString, unlock);
    QFETCH(QString, message);
    PageFixture fx({kM2W});
    connect254(fx);
    fx.show();
    fx.form().PageControl1->setCurrentIndex(37);
    if (!unlock.isEmpty())
        fx.find<QCheckBox>(unlock)->setChecked(true);
    fx.set(field, "");
    if (!value.isEmpty())
        fx.type(field, value);
    fx.clearSent();
    fx.click("PWMWrite_Button");
    fx.expectInputError(field, message);
    for (const auto &m : fx.messages.messages)
        QVERIFY(!m.text.contains(QStringLiteral("00112233")));
    QVERIFY(fx.find<QPushButton>("PWMWrite_Button")->isEnabled());
}

int main(int argc, char **argv)
{
    TApplication app(argc, argv);
    TstM2WE2E tc;
    return QTest::qExec(&tc, argc, argv);
}
#include "tst_m2w_e2e.moc"
