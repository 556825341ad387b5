// WZ M-Bus page: the decoder on golden telegrams (negative temperatures
// among them) and the signed value texts, then end to end through the
// simulated meter (connect, write with optional ID and read interval, the
// fabrication-number command, input errors).
#include "meters/wzm.h"
#include "codec/answerview.h"
#include "codec/separators.h"
#include "shell/tapplication.h"
#include "sim/wzmdevice.h"
#include "support/pagefixture.h"
#include "support/telegrams.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QtTest>

class TstWzm : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { SetSeparators(QLatin1Char('.'), QLatin1Char(':')); }
    void decode_data();
    void decode();
    void signedValues_data();
    void signedValues();

    void connectLocksId();
    void writeAddressOnly();
    void writeIdAndInterval();
    void fabNoAsId();
    void inputErrors_data();
    void inputErrors();
};

void TstWzm::decode_data()
{
    QTest::addColumn<QString>("file");
    // The texts column holds eleven texts per row, in the order of the names array in decode.
    QTest::addColumn<QStringList>("texts"); // energy, volume, return, flow, difference, power, flow rate, energy T, fab, interval, readouts
    QTest::addColumn<QString>("boxes");     // ID automatism, EEPROM, communication, device
    QTest::newRow("heat") << "wzm/heat.hex"
                          << QStringList{"12345678 kWh", "0012.34 m^3", "45.2 °C",      "70.5 °C",  "25.30 K", "00012.3 kW",
                                         "0.25 m^3/h",   "11000000 kWh", "55667788", "15",     "3"}
                          << "1000";
    QTest::newRow("cold: negative temperatures, -1 decimals")
        << "wzm/cold.hex"
        << QStringList{"000000.01 MWh", "0000420 m^3", "-3.5 °C", "5 °C", "-0.1 K", "999999 W", "5 m^3/h",
                       "000000.00 MWh", "00000001", "0", "255"}
        << "0111";
}

void TstWzm::decode()
{
    QFETCH(QString, file);
    QFETCH(QStringList, texts);
    QFETCH(QString, boxes);
    // An empty frame means the golden telegram file did not load.
    const QByteArray frame = tg::Load(file);
    QVERIFY(!frame.isEmpty());
    const AnswerView a(frame);
    // Decode returns the page rows, looked up below by control name and, where given, by property.
    const TRows r = wzm::Decode(a, TLinkHeader::FromFrame(a));
    const char *names[] = {"EnergyWZM_Text", "VolumeWZM_Text",  "RTempWZM_Text", "FTempWZM_Text",
                           "DTempWZM_Text",  "PowerWZM_Text",   "VolumeFWZM_Text", "EnergyTWZM_Text",
                           "FNumWZM_Text",   "IntervalWZM_MaskEdit", "NRdWZM_Edit"};
    for (int i = 0; i < 11; ++i)
        QCOMPARE(r.value(QString::fromLatin1(names[i]))->toString(), texts[i]);
    QString b;
    for (const char *n : {"IDAutoWZM_CheckBox", "EEWZM_CheckBox", "ComWZM_CheckBox", "DevWZM_CheckBox"})
        b += r.value(QString::fromLatin1(n), TProp::Checked)->toBool() ? '1' : '0';
    QCOMPARE(b, boxes);
    // Whatever the telegram, the decoded rows leave the ID field disabled and its unlock box
    // unchecked.
    QCOMPARE(r.value("IDWZM_MaskEdit", TProp::Enabled)->toBool(), false);
    QCOMPARE(r.value("IDEnaWZM_CheckBox", TProp::Checked)->toBool(), false);
}

void TstWzm::signedValues_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("vif");
    QTest::addColumn<QString>("text");
    // The decimals follow the VIF's low bits as in EN 13757-3: 0x5E gives 10^-1, 0x61 gives 10^-2,
    // 0x58 gives 10^-3 and 0x5F gives 10^0.
    QTest::newRow("452, 1 decimal") << 452 << 0x5E << "45.2 °C";
    // A value with fewer digits than decimals gets a leading zero.
    QTest::newRow("5, 1 decimal: left-filled") << 5 << 0x5E << "0.5 °C";
    QTest::newRow("0, 2 decimals") << 0 << 0x61 << "0.00 K";
    QTest::newRow("-5, 1 decimal") << -5 << 0x5E << "-0.5 °C";
    QTest::newRow("-2530, 2 decimals") << -2530 << 0x61 << "-25.30 K";
    // The 16-bit minimum keeps its sign and all five digits.
    QTest::newRow("-32768, 3 decimals") << -32768 << 0x58 << "-32.768 °C";
    QTest::newRow("-7, no decimals") << -7 << 0x5F << "-7 °C";
}

void TstWzm::signedValues()
{
    QFETCH(int, value);
    QFETCH(int, vif);
    QTEST(wzm::SignedValueText(value, uint8_t(vif)), "text");
}

void TstWzm::connectLocksId()
{
    PageFixture fx({QStringLiteral("wzm:address=144")});
    fx.connectAt(QStringLiteral("144"));
    QCOMPARE(fx.form().Typ_Edit->text(), QStringLiteral("WZ M-Bus"));
    QCOMPARE(fx.text("EnergyWZM_Text"), QStringLiteral("12345678 kWh"));
    QCOMPARE(fx.text("IDWZM_MaskEdit"), QStringLiteral("10000001"));
    QVERIFY(!fx.find<QLineEdit>("IDWZM_MaskEdit")->isEnabled());
    // Without the User setting the interval field stays locked even after a read.
    QVERIFY(!fx.find<QLineEdit>("IntervalWZM_MaskEdit")->isEnabled()); // not unlocked by the settings
    // Only the unlock box opens the ID field.
    fx.click("IDEnaWZM_CheckBox");
    QVERIFY(fx.find<QLineEdit>("IDWZM_MaskEdit")->isEnabled());
}

void TstWzm::writeAddressOnly()
{
    PageFixture fx({QStringLiteral("wzm:address=144")});
    fx.connectAt(QStringLiteral("144"));
    fx.set("PAdrWZM_MaskEdit", "145");
    fx.clearSent();
    fx.click("WriteWZM_Button");
    // With only the address changed, the single command 01 7A 91 is sent, where 0x91 is 145.
    QCOMPARE(fx.sndUdData(), QStringList{"01 7A 91"});
    QCOMPARE(int(fx.device<sim::WzmDevice>(0)->address), 145);
}

void TstWzm::writeIdAndInterval()
{
    // The User=QOT setting enables the interval field, as the check after connecting shows.
    PageFixture fx({QStringLiteral("wzm:address=144")}, "User=QOT\n");
    fx.connectAt(QStringLiteral("254"));
    QVERIFY(fx.find<QLineEdit>("IntervalWZM_MaskEdit")->isEnabled());
    fx.form().RAW_CheckBox->setChecked(true);
    fx.click("IDEnaWZM_CheckBox");
    fx.set("IDWZM_MaskEdit", "44332211");
    fx.set("IntervalWZM_MaskEdit", "30");
    fx.clearSent();
    fx.click("WriteWZM_Button");
    // 0x90 keeps the address 144 unchanged. The ID follows least significant byte first as 11 22
    // 33 44, and 1E is the interval 30.
    QCOMPARE(fx.sndUdData().value(0), QStringLiteral("01 7A 90 0C 79 11 22 33 44 0F 02 1E"));
    auto *d = fx.device<sim::WzmDevice>(0);
    QCOMPARE(d->idText(), QStringLiteral("44332211"));
    QCOMPARE(int(d->interval), 30);
    // Read back: the ID is now kept by hand.
    QCOMPARE(fx.text("IntervalWZM_MaskEdit"), QStringLiteral(" 30"));
    QVERIFY(!fx.checked("IDAutoWZM_CheckBox"));
}

void TstWzm::fabNoAsId()
{
    // manualid=1 starts the meter with the automatism box unchecked.
    PageFixture fx({QStringLiteral("wzm:address=144,manualid=1")});
    fx.connectAt(QStringLiteral("144"));
    QVERIFY(!fx.checked("IDAutoWZM_CheckBox"));
    fx.clearSent();
    fx.click("FabIDWZM_Button");
    QCOMPARE(fx.sndUdData(), QStringList{"0F 01 11"});
    fx.click("ReadWZM_Button");
    // After the command and a read, the ID equals the fabrication number 55667788 and the
    // automatism box is set again.
    QCOMPARE(fx.text("IDWZM_MaskEdit"), QStringLiteral("55667788"));
    QVERIFY(fx.checked("IDAutoWZM_CheckBox"));
}

void TstWzm::inputErrors_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");
    QTest::newRow("address 300") << "PAdrWZM_MaskEdit" << "300" << "Invalid M-Bus primary address! Valid range 0..250";
    QTest::newRow("empty ID") << "IDWZM_MaskEdit" << "" << "Empty ID number!";
    QTest::newRow("interval 256") << "IntervalWZM_MaskEdit" << "256" << "Invalid read interval! Valid range 1..255 (0)";
    // An empty interval is refused with the same message as 256.
    QTest::newRow("empty interval") << "IntervalWZM_MaskEdit" << "" << "Invalid read interval! Valid range 1..255 (0)";
}

void TstWzm::inputErrors()
{
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(QString, message);
    PageFixture fx({QStringLiteral("wzm:address=144")}, "User=QOT\n");
    fx.show();
    fx.connectAt(QStringLiteral("144"));
    // Unlocking the ID field lets the empty-ID row reach the ID check.
    fx.click("IDEnaWZM_CheckBox");
    // The fixture enters text into field, clicks Write and expects the refusal with message bound
    // to that field.
    fx.expectWriteRefused("WriteWZM_Button", field, text, message);
}

int main(int argc, char **argv)
{
    TApplication app(argc, argv);
    TstWzm tc;
    return QTest::qExec(&tc, argc, argv);
}
#include "tst_wzm.moc"
