// IDs and counters with hex digits A-F, end to end through the simulator: the
// field shows exactly what the device reported, a write of the unchanged
// field sends exactly the bytes read, typing takes ASCII digits only, and an
// edited field that still holds hex digits is refused.
#include "codec/separators.h"
#include "shell/tapplication.h"
#include "sim/en13757.h"
#include "sim/m4device.h"
#include "support/pagefixture.h"

#include <QComboBox>
#include <QLineEdit>
#include <QtTest>

namespace {
// Turns hex text into bytes in the order written, so "12345F00" gives 12 34 5F 00; the test rows
// give counters least significant byte first.
QByteArray raw(const QString &hexLsbFirst) { return QByteArray::fromHex(hexLsbFirst.toLatin1()); }
// Formats bytes as spaced upper-case hex, the same form sndUdData returns, so the two can be
// searched against each other.
QString wire(const QByteArray &b) { return QString::fromLatin1(b.toHex(' ').toUpper()); }
} // namespace

class TstHexDigitsE2E : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { SetSeparators(QLatin1Char('.'), QLatin1Char(':')); }
    void m4WritesBackAsRead_data();
    void m4WritesBackAsRead();
    void en1434WritesBackAsRead_data();
    void en1434WritesBackAsRead();
    void typingTakesAsciiDigitsOnly_data();
    void typingTakesAsciiDigitsOnly();
    void editedHexRefused_data();
    void editedHexRefused();
};

void TstHexDigitsE2E::m4WritesBackAsRead_data()
{
    QTest::addColumn<QString>("id");         // as configured (most significant first)
    QTest::addColumn<QString>("counter");    // wire bytes, least significant first
    QTest::addColumn<QString>("counterText");
    // An empty counter column keeps the simulator's own counter, which reads as "00012345" and is
    // written as "45 23 01 00".
    QTest::newRow("ID 1234ABCD") << "1234ABCD" << "" << "00012345";
    QTest::newRow("ID FFFFFFFF") << "FFFFFFFF" << "" << "00012345";
    // Wire bytes 12 34 5F 00 read back most significant first as "005F3412", keeping the F digit
    // as it came.
    QTest::newRow("counter 12 34 5F 00") << "41000001" << "12345F00" << "005F3412";
    QTest::newRow("counter FF FF FF FF") << "41000001" << "FFFFFFFF" << "FFFFFFFF";
}

void TstHexDigitsE2E::m4WritesBackAsRead()
{
    QFETCH(QString, id);
    QFETCH(QString, counter);
    QFETCH(QString, counterText);
    PageFixture fx({QStringLiteral("m4:address=10,version=0x18,id=") + id});
    auto *dev = fx.device<sim::M4Device>(0);
    // The counter bytes are set before connecting, so the connect reads them.
    if (!counter.isEmpty())
        dev->model().port(0).counterRaw = raw(counter);
    fx.connectAt("10");
    QCOMPARE(fx.text("IDM41_MaskEdit"), id);
    QCOMPARE(fx.text("ZStM41_MaskEdit"), counterText);

    fx.clearSent();
    fx.click("WriteM41_Button");
    QCOMPARE(fx.captions(), QStringList());
    const QString data = fx.sndUdData().value(0);
    // The ID travels least significant byte first: "1234ABCD" becomes CD AB 34 12 after "07 79".
    QByteArray idWire = raw(id);
    std::reverse(idWire.begin(), idWire.end());
    QVERIFY2(data.contains("07 79 " + wire(idWire) + " FF FF FF"), qPrintable(data));
    // Without a configured counter, the write must send the simulator's own bytes, the wire form
    // of "00012345".
    const QString counterWire = counter.isEmpty() ? QStringLiteral("45 23 01 00") : wire(raw(counter));
    // The blanks on both sides make the match cover whole bytes only.
    QVERIFY2(data.contains(" " + counterWire + " "), qPrintable(data));

    // Read back: the device still holds what it reported.
    fx.click("ReadM41_Button");
    // Reading after the write shows the same texts, so writing the unchanged fields altered
    // nothing on the device.
    QCOMPARE(fx.text("IDM41_MaskEdit"), id);
    QCOMPARE(fx.text("ZStM41_MaskEdit"), counterText);
}

void TstHexDigitsE2E::en1434WritesBackAsRead_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("head");  // record before the ID bytes
    QTest::addColumn<QString>("tail");  // after them
    QTest::addColumn<int>("medium");    // the device's medium afterwards
    // The medium button's telegram carries more bytes after the ID and moves the device to the
    // combo's medium 7. The ID button sends only the ID record, so the medium stays at 4 from the
    // spec.
    QTest::newRow("medium write, 1234ABCD") << "1234ABCD" << "MedWEN1434_Button" << "07 79" << " FF FF FF 07" << 7;
    QTest::newRow("medium write, FFFFFFFF") << "FFFFFFFF" << "MedWEN1434_Button" << "07 79" << " FF FF FF 07" << 7;
    QTest::newRow("ID write, 1234ABCD") << "1234ABCD" << "IDWEN1434_Button" << "0C 79" << "" << 4;
    QTest::newRow("ID write, FFFFFFFF") << "FFFFFFFF" << "IDWEN1434_Button" << "0C 79" << "" << 4;
}

void TstHexDigitsE2E::en1434WritesBackAsRead()
{
    QFETCH(QString, id);
    QFETCH(QString, button);
    QFETCH(QString, head);
    QFETCH(QString, tail);
    QFETCH(int, medium);
    PageFixture fx({QStringLiteral("en13757:address=5,medium=4,id=") + id});
    fx.connectAt("5");
    QCOMPARE(fx.text("IDEN1434_MaskEdit"), id);
    // Index 7 is chosen before either button, so only the rows whose write carries the medium may
    // change the device.
    fx.find<QComboBox>("MedEN1434_ComboBox")->setCurrentIndex(7);
    fx.clearSent();
    fx.messages.take(); // the connect's "Unknown device!"
    fx.click(button);
    QCOMPARE(fx.captions(), QStringList());
    QByteArray idWire = raw(id);
    std::reverse(idWire.begin(), idWire.end());
    QCOMPARE(fx.sndUdData(), QStringList{head + " " + wire(idWire) + tail});
    auto *dev = fx.device<sim::En13757Device>(0);
    // The device's ID text keeps its hex digits after the write.
    QCOMPARE(dev->idText(), id);
    QCOMPARE(int(dev->medium), medium);
}

void TstHexDigitsE2E::typingTakesAsciiDigitsOnly_data()
{
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("shown");
    // Each row gives the keys typed and the trimmed text shown afterwards; non-ASCII digits and
    // hex letters are dropped.
    QTest::newRow("superscript two") << QStringLiteral("1234567²") << "1234567";
    QTest::newRow("full-width one") << QStringLiteral("12\uFF1134") << "1234";
    // When no key is taken at all, the ID read at connect stays as it was.
    QTest::newRow("Arabic-Indic digits leave the value") << QStringLiteral("\u0661\u0662") << "1234ABCD";
    QTest::newRow("hex letters") << QStringLiteral("12AB") << "12";
}

void TstHexDigitsE2E::typingTakesAsciiDigitsOnly()
{
    QFETCH(QString, keys);
    QFETCH(QString, shown);
    PageFixture fx({QStringLiteral("m4:address=10,version=0x18,id=1234ABCD")});
    fx.connectAt("10");
    fx.show();
    fx.type("IDM41_MaskEdit", keys);
    QCOMPARE(fx.find<QLineEdit>("IDM41_MaskEdit")->text().trimmed(), shown);
}

// One digit deleted at the end: the hex digits would shift, so the write is
// refused instead of storing other digits.
void TstHexDigitsE2E::editedHexRefused_data()
{
    // There are three rows: two fields on the M4 page and the ID on the EN1434 page, each read
    // with a hex digit in it.
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("counter"); // M4 counter bytes, least significant first
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("shown");   // after the deletion
    QTest::addColumn<QString>("button");
    // The shown column ends in a blank where the deleted digit stood, so "1234ABCD" loses its D.
    QTest::newRow("M4 ID") << "m4:address=10,version=0x18,id=1234ABCD" << "10" << "" << "IDM41_MaskEdit"
                           << "1234ABC " << "WriteM41_Button";
    // The counter reads as "005F3412" first, so deleting its last digit leaves "005F341 ".
    QTest::newRow("M4 counter") << "m4:address=10,version=0x18,id=41000001" << "10" << "12345F00"
                                << "ZStM41_MaskEdit" << "005F341 " << "WriteM41_Button";
    QTest::newRow("EN1434 ID") << "en13757:address=5,medium=4,id=1234ABCD" << "5" << "" << "IDEN1434_MaskEdit"
                               << "1234ABC " << "IDWEN1434_Button";
}

void TstHexDigitsE2E::editedHexRefused()
{
    QFETCH(QString, device);
    QFETCH(QString, address);
    QFETCH(QString, counter);
    QFETCH(QString, field);
    QFETCH(QString, shown);
    QFETCH(QString, button);
    PageFixture fx({device});
    if (!counter.isEmpty())
        fx.device<sim::M4Device>(0)->model().port(0).counterRaw = raw(counter);
    fx.connectAt(address);
    fx.show();
    auto *edit = fx.find<QLineEdit>(field);
    edit->setFocus();
    // Moves the cursor to the end without selecting, so the backspace removes only the last digit.
    edit->end(false);
    QTest::keyClick(edit, Qt::Key_Backspace);
    QCOMPARE(fx.text(field), shown);
    fx.clearSent();
    // Messages from the connect, such as the EN1434 unknown-device notice, are discarded so that
    // only the write's refusal is checked.
    fx.messages.take();
    fx.click(button);
    // The write is refused with the digits message and points at the edited field, instead of
    // sending shifted digits.
    fx.expectInputError(field, "Invalid digits! Only the digits 0..9 can be written.");
}

// Builds a TApplication instead of using QTEST_MAIN, so the tests run with that application
// object; qExec hands the command-line options to Qt Test.
int main(int argc, char **argv)
{
    TApplication app(argc, argv);
    TstHexDigitsE2E tc;
    return QTest::qExec(&tc, argc, argv);
}
#include "tst_hexdigits_e2e.moc"
