// Qundis QMHM5 end to end through the simulated module: connect fills both
// pages (one in host mode), each page reads and writes the slave of its own
// identification number at 253, monthly values, input errors.
#include "meters/qmhm5.h"
#include "codec/separators.h"
#include "sim/qmhm5device.h"
#include "support/pagefixture.h"

#include <QCheckBox>
#include <QTabWidget>
#include <QtTest>

namespace {
// Page 1 gets ID 31000040 and page 2 is expected to show 31000041. Config 0004 and the clock are
// what the connect must display.
const QString kDevice = QStringLiteral("qmhm5:id=31000040,config=0x0004,time=2026-03-15T13:45");

} // namespace

class TstQmhm5E2e : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { SetSeparators(QLatin1Char('.'), QLatin1Char(':')); }
    void connectFillsBothPages_data();
    void connectFillsBothPages();
    void connectHostMode();
    void readPage2SelectsItsNumber();
    void writePage2WithReadBack();
    void monthlyValues();
    void inputErrors_data();
    void inputErrors();
};

void TstQmhm5E2e::connectFillsBothPages_data()
{
    QTest::addColumn<QString>("global");
    // Both primary address 0 and 254 must fill both pages.
    QTest::newRow("primary address") << "0";
    QTest::newRow("254") << "254";
}

void TstQmhm5E2e::connectFillsBothPages()
{
    QFETCH(QString, global);
    PageFixture fx({kDevice});
    fx.connectAt(global);
    QCOMPARE(fx.captions(), QStringList());
    QTabWidget *tabs = fx.form().PageControl1;
    // Indexes are zero-based here: the QMHM5 pages are tabs 32 and 33, and the connect selects 32.
    QVERIFY(tabs->isTabVisible(32) && tabs->isTabVisible(33));
    QCOMPARE(tabs->currentIndex(), 32);
    QCOMPARE(tabs->tabText(32), QStringLiteral("QMHM5-&1"));
    QCOMPARE(tabs->tabText(33), QStringLiteral("QMHM5-&2"));
    QCOMPARE(fx.text("Typ_Edit"), QStringLiteral("Qundis MHM5"));
    QCOMPARE(fx.text("IDQMHM51_MaskEdit"), QStringLiteral("31000040"));
    QCOMPARE(fx.text("IDQMHM52_MaskEdit"), QStringLiteral("31000041"));
    QCOMPARE(fx.text("EnergyQMHM51_StaticText"), QStringLiteral("00012345 kWh"));
    QCOMPARE(fx.text("EnergyQMHM52_StaticText"), QStringLiteral("00002345 kWh"));
    QCOMPARE(fx.index("MedQMHM52_ComboBox"), 2);
    QCOMPARE(fx.text("AZPQMHM51_MaskEdit"), QStringLiteral("15.03.26_13:45"));
    QCOMPARE(fx.text("PBQMHM51_Edit"), QStringLiteral("0004"));
    // The ID is display only. inputErrors relies on this when it skips the focus check.
    QVERIFY(!fx.find<QWidget>("IDQMHM51_MaskEdit")->isEnabled());
}

void TstQmhm5E2e::connectHostMode()
{
    PageFixture fx({QStringLiteral("qmhm5:id=31000040,host=1,time=2026-02-01T08:05")});
    fx.connectAt("0");
    QCOMPARE(fx.messages.messages.size(), 1);
    QCOMPARE(fx.messages.messages[0].caption, QStringLiteral("Error"));
    QVERIFY(fx.messages.messages[0].text.startsWith("QMHM5 module is in host mode."));
    QTabWidget *tabs = fx.form().PageControl1;
    QVERIFY(tabs->isTabVisible(32));
    // In host mode only page 1 is shown, with medium, clock and "unknown" readings.
    QVERIFY(!tabs->isTabVisible(33));
    QCOMPARE(fx.index("MedQMHM51_ComboBox"), 4);
    QCOMPARE(fx.text("AZPQMHM51_MaskEdit"), QStringLiteral("01.02.26_08:05"));
    QCOMPARE(fx.text("EnergyQMHM51_StaticText"), QStringLiteral("unknown"));
}

void TstQmhm5E2e::readPage2SelectsItsNumber()
{
    PageFixture fx({kDevice});
    fx.connectAt("0");
    auto *dev = fx.device<sim::Qmhm5Device>(0);
    // Slave 1 is page 2's meter. Changing it after the connect shows that the Read fetched fresh
    // data, while page 1 keeps 12345.
    dev->slave(1).energy = 4711;
    fx.clearSent();
    fx.click("ReadQMHM52_Button");
    QCOMPARE(fx.captions(), QStringList());
    // Selection by the page-2 number, open data, then the read, all at 253.
    QCOMPARE(fx.sndUdData(), (QStringList{"41 00 00 31 FF FF FF FF", "0F 02 7A AD 00"}));
    const QStringList frames = fx.sent();
    // There are three frames: the two SND_UD telegrams and the read request.
    QCOMPARE(frames.size(), 3);
    for (const QString &f : frames)
        QVERIFY(f.contains(" FD "));
    QCOMPARE(fx.text("EnergyQMHM52_StaticText"), QStringLiteral("00004711 kWh"));
    QCOMPARE(fx.text("EnergyQMHM51_StaticText"), QStringLiteral("00012345 kWh"));
}

void TstQmhm5E2e::writePage2WithReadBack()
{
    PageFixture fx({kDevice});
    fx.connectAt("0");
    fx.form().RAW_CheckBox->setChecked(true);
    // Telegram configuration 0004: tick monthly values, untick identification.
    fx.click("MwEQMHM52_CheckBox");
    QCOMPARE(fx.text("PBQMHM52_Edit"), QStringLiteral("0084"));
    fx.click("ZKQMHM52_CheckBox");
    QCOMPARE(fx.text("PBQMHM52_Edit"), QStringLiteral("0080"));
    fx.set("PAdrQMHM52_MaskEdit", "7");
    fx.clearSent();
    fx.click("WriteQMHM52_Button");
    QCOMPARE(fx.captions(), QStringList());
    const QStringList data = fx.sndUdData();
    QVERIFY(data.size() >= 3);
    // The write's three telegrams come first, and everything after them belongs to the read-back.
    QCOMPARE(data.mid(0, 3), (QStringList{"41 00 00 31 FF FF FF FF", "01 7A 07", "0F 02 78 80 00"}));
    auto *dev = fx.device<sim::Qmhm5Device>(0);
    // Only page 2's address and slave 1's word change. Slave 0's word and the module address stay
    // as they were.
    QCOMPARE(int(dev->address2), 7);
    QCOMPARE(dev->slave(1).config, uint16_t(0x0080));
    QCOMPARE(dev->slave(0).config, uint16_t(0x0004));
    QCOMPARE(int(dev->address), 0);
    // The read-back shows the module's new state.
    QCOMPARE(data.mid(3), (QStringList{"41 00 00 31 FF FF FF FF", "0F 02 7A AD 00"}));
    // The mask edit pads the address to "  7".
    QCOMPARE(fx.text("PAdrQMHM52_MaskEdit"), QStringLiteral("  7"));
    QCOMPARE(fx.text("PBQMHM52_Edit"), QStringLiteral("0080"));
    QVERIFY(!fx.checked("ZKQMHM52_CheckBox") && fx.checked("MwEQMHM52_CheckBox"));
}

void TstQmhm5E2e::monthlyValues()
{
    PageFixture fx({kDevice});
    fx.connectAt("0");
    QString title;
    // listShownBy runs the click and returns the lines and title of the list it opened.
    const QStringList lines = fx.listShownBy([&] { fx.click("MoQMHM51_Button"); }, &title);
    QCOMPARE(title, QStringLiteral("Monthly values"));
    QCOMPARE(lines.size(), 14);
    QCOMPARE(lines.first(), QStringLiteral("Energy monthly ascending until 28.02.26"));
    QCOMPARE(lines.at(13), QStringLiteral("00011200 kWh"));
}

void TstQmhm5E2e::inputErrors_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("message");
    QTest::newRow("address blank") << "PAdrQMHM51_MaskEdit" << "" << "Invalid M-Bus primary address! Valid range 0..250";
    QTest::newRow("address 251") << "PAdrQMHM51_MaskEdit" << "251" << "Invalid M-Bus primary address! Valid range 0..250";
    QTest::newRow("ID blank") << "IDQMHM51_MaskEdit" << "" << "Empty ID number!";
}

void TstQmhm5E2e::inputErrors()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(QString, message);
    PageFixture fx({kDevice});
    fx.show();
    fx.connectAt("0");
    fx.messages.take();
    fx.set(field, value);
    fx.clearSent();
    fx.click("WriteQMHM51_Button");
    // Nothing is sent when an input is invalid.
    QCOMPARE(fx.sent(), QStringList());
    QCOMPARE(fx.messages.messages.size(), 1);
    QCOMPARE(fx.messages.messages[0].caption, QStringLiteral("Cancelling Write after input error"));
    QCOMPARE(fx.messages.messages[0].text, message);
    if (fx.find<QWidget>(field)->isEnabled()) // the ID field is display only
        QCOMPARE(QApplication::focusWidget()->objectName(), field);
}

QTEST_MAIN(TstQmhm5E2e)
#include "tst_qmhm5_e2e.moc"
