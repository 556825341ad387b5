// EN1434 page against the fake shell and a scripted slave on an in-memory line.
#include "link/mb_sio.h"
#include "meters/en1434.h"
#include "codec/separators.h"
#include "ui/msgbox.h"
#include "support/fakeshell.h"
#include "support/fakeslave.h"
#include "support/telegrams.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

namespace {

// Turns the hex text of the table rows into bytes, so "017A07" gives the three bytes 01 7A 07.
QByteArray hex(const char *text) { return QByteArray::fromHex(text); }

// RSP_UD of a standard slave: ID 12345678, manufacturer "ABC", version, medium, access 0x2A, status, signature.
QByteArray rspUd(uint8_t a, uint8_t ci, uint8_t version, uint8_t medium, uint8_t status)
{
    // Only the data header changes with the arguments; the ID, manufacturer and access number 0x2A
    // are fixed, and the single trailing record is the same for every answer.
    const QByteArray p = tg::Header(QStringLiteral("12345678"), QStringLiteral("ABC"), version, medium, 0x2A, status)
                       + hex("0C1378563412"); // one record
    // The address a comes back in the page's address field: 250 shows as "250" and 5 as "  5" in
    // the read rows.
    return tg::Frame(a, p, ci);
}

// A short frame is 5 bytes starting 0x10; masking C with 0xDF clears bit 0x20, so both 0x5B and
// 0x7B match, e.g. the read test's "10 7B FE 79 16" gives 0x7B & 0xDF = 0x5B.
bool isReqUd2(const QByteArray &f) { return f.size() == 5 && uint8_t(f[0]) == 0x10 && (uint8_t(f[1]) & 0xDF) == 0x5B; }

// The user data after the CI of a long frame.
QByteArray userData(const QByteArray &f)
{
    // Anything shorter than 9 bytes or not starting 0x68 gives an empty array, which then fails
    // the comparison instead of reading past the end.
    if (f.size() < 9 || uint8_t(f[0]) != 0x68)
        return {};
    // In 68 L L 68 C A CI data CS 16 the user data starts at index 7, and L counts C, A and CI as
    // well as the data, so a 3-byte payload has L = 6 and gives mid(7, 3).
    return f.mid(7, uint8_t(f[1]) - 3);
}

} // namespace

// Each test row runs against a fresh recorder, slave, shell and page built in init() and torn down
// in cleanup(), so frames and messages never carry over between rows.
class TstEN1434 : public QObject {
    Q_OBJECT
private slots:
    // Runs once for the whole run, before any page is built, so every row decodes and formats with
    // the same separators.
    void initTestCase();
    void init();
    void cleanup();

    void read_data();
    void read();
    void readFailureKeepsFields();
    void addressRanges_data();
    void addressRanges();
    void writes_data();
    void writes();
    void readBack_data();
    void readBack();
    void commandsDoNotTestResult_data();
    void commandsDoNotTestResult();
    void saveCustom();
    void openFromInfoPage();
    void clickSelectsWholeField_data();
    void clickSelectsWholeField();

private:
    // Looks a widget up by object name in the shell window; findChild gives null when no widget of
    // that type has the name.
    template <typename T> T *child(const char *name) { return m_shell->window().findChild<T *>(QLatin1String(name)); }
    QLineEdit *edit(const char *name) { return child<QLineEdit>(name); }
    QList<QByteArray> framesAfter(int n) const { return m_slave->frames.mid(n); }

    // Catches the message boxes the page raises, so tests count them and compare caption and text
    // instead of blocking on a dialog.
    std::unique_ptr<TMessageRecorder> m_msg;
    // Records each frame it receives in frames and answers through responder; tests may replace or
    // clear responder before calling a handler.
    std::unique_ptr<FakeSlave> m_slave;
    std::unique_ptr<TFakeShell> m_shell;
    // Parented to the shell window, so Qt deletes it with the window; the test keeps only a
    // non-owning pointer.
    TEN1434Page *m_page = nullptr;
    // The responder reads this through the captured this at call time, so a row can replace it
    // after init() and before the handler runs.
    QByteArray m_answer; // what the slave answers to REQ_UD2
};

void TstEN1434::initTestCase() { SetSeparators(QLatin1Char('.'), QLatin1Char(':')); }

// Builds the slave first because the shell opens the slave's device name; the page is then
// attached to the shell and its window.
void TstEN1434::init()
{
    m_msg = std::make_unique<TMessageRecorder>();
    m_slave = std::make_unique<FakeSlave>(QStringLiteral("en1434"));
    m_shell = std::make_unique<TFakeShell>(m_slave->deviceName());
    m_page = new TEN1434Page(*m_shell, &m_shell->window());
    // Default answer: address 5, CI 0x72, version 0x12, medium 0x04, status 0x00.
    m_answer = rspUd(5, 0x72, 0x12, 0x04, 0x00);
    // REQ_UD2 gets m_answer, any other short (0x10) or long (0x68) frame gets an acknowledgement,
    // and anything else gets a default Reply.
    m_slave->responder = [this](const QByteArray &f) {
        FakeSlave::Reply r;
        if (isReqUd2(f))
            r.bytes = m_answer;
        else if (uint8_t(f[0]) == 0x10 || uint8_t(f[0]) == 0x68)
            r.bytes = FakeSlave::ack();
        // Returned by value each call, so a Reply left empty by both branches carries no bytes.
        return r;
    };
    // Shown (for the focus checks) and painted before any request runs.
    m_shell->window().show();
    // The window must be active for the focus checks in writes() and openFromInfoPage() to see the
    // focused widget.
    QApplication::setActiveWindow(&m_shell->window());
    // The row fails here if the window is never exposed, before any request is sent.
    QVERIFY(QTest::qWaitForWindowExposed(&m_shell->window()));
}

// Tears down in reverse order of creation, so the shell is gone before the slave whose device it
// opened.
void TstEN1434::cleanup()
{
    m_shell.reset();
    m_slave.reset();
    m_msg.reset();
}

// Each row gives the slave's answer and what the page must show after a read; padr is
// right-aligned to three characters.
void TstEN1434::read_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("manuf");
    QTest::addColumn<QString>("generation");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("padr");
    QTest::addColumn<QString>("id");
    QTest::addColumn<int>("medium");

    // The status byte is shown as two hex digits, so 0x10 appears as "10"; medium 0x04 selects
    // combo entry 4.
    QTest::newRow("CI 72") << rspUd(5, 0x72, 0x12, 0x04, 0x10) << "ABC" << "12" << "10" << "  5" << "12345678" << 4;
    // Medium bytes up to 0x3F select the entry of the same number (0x3F gives 63); the rows below
    // show that 0x40, 0x41 and 0xFF all map to entry 64.
    QTest::newRow("medium 3F") << rspUd(250, 0x72, 0x01, 0x3F, 0x00) << "ABC" << "01" << "00" << "250" << "12345678"
                               << 63;
    QTest::newRow("medium 40") << rspUd(0, 0x72, 0x01, 0x40, 0x00) << "ABC" << "01" << "00" << "  0" << "12345678"
                               << 64;
    QTest::newRow("medium 41") << rspUd(0, 0x72, 0x01, 0x41, 0x00) << "ABC" << "01" << "00" << "  0" << "12345678"
                               << 64;
    QTest::newRow("medium FF") << rspUd(0, 0x72, 0x01, 0xFF, 0x00) << "ABC" << "01" << "00" << "  0" << "12345678"
                               << 64;
    // Fixed structure: manufacturer and generation stay, state from byte 12, medium entry 64.
    QTest::newRow("CI 73") << rspUd(9, 0x73, 0x01, 0x07, 0x00) << "old" << "OL" << "04" << "  9" << "12345678" << 64;
    // "old" and "OL" are the values read() presets, so these rows prove a fixed-structure answer
    // leaves manufacturer and generation untouched.
    QTest::newRow("CI 4D") << rspUd(9, 0x4D, 0x01, 0x07, 0x00) << "old" << "OL" << "04" << "  9" << "12345678" << 64;
    // A frame without data header: the fields it lacks stay empty.
    QTest::newRow("no header") << FakeSlave::longFrame(0x08, 3, 0x72, QByteArray()) << "FFF" << "*" << "*"
                               << "  3" << "        " << -1;
}

// Presets manufacturer "old", generation "OL", ID 99999999 and combo entry 1, so each compare
// shows whether the read overwrote the field.
void TstEN1434::read()
{
    QFETCH(QByteArray, answer);
    QFETCH(QString, manuf);
    QFETCH(QString, generation);
    QFETCH(QString, status);
    QFETCH(QString, padr);
    QFETCH(QString, id);
    QFETCH(int, medium);

    m_shell->manuf = QStringLiteral("old");
    m_shell->generation = QStringLiteral("OL");
    edit("IDEN1434_MaskEdit")->setText(QStringLiteral("99999999"));
    child<QComboBox>("MedEN1434_ComboBox")->setCurrentIndex(1);
    m_answer = answer;
    // QVERIFY fails the row if CallHandler returns false for the handler name.
    QVERIFY(m_shell->CallHandler(QStringLiteral("ReadEN1434_ButtonClick")));

    // Exactly one frame goes out, rendered as hex with a trailing space: REQ_UD2 with C 0x7B to
    // address FE.
    QCOMPARE(m_shell->sentFrames(), QStringList{QStringLiteral("10 7B FE 79 16 ")});
    // The "no header" row stores "FFF" as a marker that switches off the three header compares.
    if (manuf != QLatin1String("FFF")) { // the link's header of a headerless frame is not this page's
        QCOMPARE(m_shell->manuf, manuf);
        QCOMPARE(m_shell->generation, generation);
        QCOMPARE(m_shell->status, status);
    }
    // A successful read sets the type, ends with progress at 100, enables the Read button again,
    // clears busy and raises no message.
    QCOMPARE(m_shell->type, QStringLiteral("EN1434"));
    QCOMPARE(edit("PAdrEN1434_MaskEdit")->displayText(), padr);
    QCOMPARE(edit("IDEN1434_MaskEdit")->displayText(), id);
    QCOMPARE(child<QComboBox>("MedEN1434_ComboBox")->currentIndex(), medium);
    QCOMPARE(m_shell->progress, 100);
    QVERIFY(child<QPushButton>("ReadEN1434_Button")->isEnabled());
    QVERIFY(!m_shell->busy);
    QVERIFY(m_msg->messages.isEmpty());
}

// With the responder cleared and silence queued, Read() gets no answer; it is called on the page
// directly rather than through the shell's handler.
void TstEN1434::readFailureKeepsFields()
{
    edit("IDEN1434_MaskEdit")->setText(QStringLiteral("87654321"));
    m_slave->responder = {};
    m_slave->queueSilence();
    m_page->Read();
    // The failed read must not touch the ID the user typed.
    QCOMPARE(edit("IDEN1434_MaskEdit")->displayText(), QStringLiteral("87654321"));
    // Only the link's single failure report is expected, and the type stays empty because no
    // answer was decoded.
    QCOMPARE(m_msg->messages.size(), 1);
    QVERIFY(child<QPushButton>("ReadEN1434_Button")->isEnabled());
    QVERIFY(m_shell->type.isEmpty());
}

// Read accepts 0..250, 253 and 254; write additionally accepts 255 but refuses 252; NKE accepts
// 255 and refuses 251; a blank address is always refused.
void TstEN1434::addressRanges_data()
{
    QTest::addColumn<QString>("handler");
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("sent");
    const QString read = QStringLiteral("ReadEN1434_ButtonClick");
    const QString write = QStringLiteral("PAdrWEN1434_ButtonClick");
    const QString nke = QStringLiteral("SNDNKEEN1434_ButtonClick");
    QTest::newRow("read 0") << read << "  0" << true;
    QTest::newRow("read 250") << read << "250" << true;
    QTest::newRow("read 253") << read << "253" << true;
    QTest::newRow("read 254") << read << "254" << true;
    QTest::newRow("read 255 refused") << read << "255" << false;
    QTest::newRow("read 251 refused") << read << "251" << false;
    QTest::newRow("read blank refused") << read << "   " << false;
    QTest::newRow("write 254") << write << "254" << true;
    QTest::newRow("write 255") << write << "255" << true;
    QTest::newRow("write 252 refused") << write << "252" << false;
    QTest::newRow("write blank refused") << write << "   " << false;
    QTest::newRow("nke 255") << nke << "255" << true;
    QTest::newRow("nke 251 refused") << nke << "251" << false;
}

// The global address comes from addressText, while the page's own address field is set to 7, so
// the destination byte shows which one the handler used.
void TstEN1434::addressRanges()
{
    QFETCH(QString, handler);
    QFETCH(QString, address);
    QFETCH(bool, sent);
    m_shell->addressText = address;
    edit("PAdrEN1434_MaskEdit")->setText(QStringLiteral("7"));
    // Every handler here must exist, whether or not it then sends a frame.
    QVERIFY(m_shell->CallHandler(handler));
    QCOMPARE(!m_slave->frames.isEmpty(), sent);
    if (sent) {
        const QByteArray f = m_slave->frames.first();
        // The destination address sits at index 5 of a long frame (68 L L 68 C A) and index 2 of a
        // short one (10 C A); "  0" trims to 0.
        QCOMPARE(int(uint8_t(f.at(f.at(0) == char(0x68) ? 5 : 2))), address.trimmed().toInt());
    } else {
        // A refused address sends nothing and raises exactly one "Aborting" message.
        QCOMPARE(m_msg->messages.size(), 1);
        QCOMPARE(m_msg->messages.first().caption, QStringLiteral("Aborting"));
        QCOMPARE(m_msg->messages.first().text, QStringLiteral("Invalid M-Bus address! Valid range 0..250 or 254"));
    }
}

// Each row sets up to two fields, calls one write handler and expects either the sent user data,
// an input error with the focused field, or nothing at all.
void TstEN1434::writes_data()
{
    QTest::addColumn<QString>("handler");
    QTest::addColumn<QString>("field");   // object name of the field set below ("" none)
    QTest::addColumn<QString>("text");    // its text; for the combo box the entry index
    QTest::addColumn<QString>("field2");
    QTest::addColumn<QString>("text2");
    QTest::addColumn<QByteArray>("frame"); // expected frame (empty: nothing sent)
    QTest::addColumn<QString>("error");    // expected input-error text ("" none)
    QTest::addColumn<QString>("focus");    // field focused on error

    // The five write handlers the rows below call.
    const QString padr = QStringLiteral("PAdrWEN1434_ButtonClick");
    const QString id = QStringLiteral("IDWEN1434_ButtonClick");
    const QString med = QStringLiteral("MedWEN1434_ButtonClick");
    const QString cs = QStringLiteral("WriteEN1434_ButtonClick");
    const QString sub = QStringLiteral("AppResSubEN1434_ButtonClick");
    const QString badAdr = QStringLiteral("Invalid M-Bus primary address! Valid range 0..250");
    const QString none;

    // SND_UD with CI 0x51 to FE: 68 L L 68 73/53 FE 51 data CS 16; compared as user data below.
    QTest::newRow("address 7") << padr << "PAdrEN1434_MaskEdit" << "7" << none << none << hex("017A07") << none << none;
    // Address writes send 01 7A plus the address byte, so 250 goes out as FA.
    QTest::newRow("address 250") << padr << "PAdrEN1434_MaskEdit" << "250" << none << none << hex("017AFA") << none
                                 << none;
    QTest::newRow("address 0") << padr << "PAdrEN1434_MaskEdit" << "0" << none << none << hex("017A00") << none
                               << none;
    QTest::newRow("address blank") << padr << "PAdrEN1434_MaskEdit" << "" << none << none << QByteArray() << badAdr
                                   << "PAdrEN1434_MaskEdit";
    QTest::newRow("address 251") << padr << "PAdrEN1434_MaskEdit" << "251" << none << none << QByteArray() << badAdr
                                 << "PAdrEN1434_MaskEdit";
    // The ID is padded to eight digits and sent low byte first after 0C 79: "1234" becomes
    // 00001234 and goes out as 34 12 00 00.
    QTest::newRow("ID 1234 padded") << id << "IDEN1434_MaskEdit" << "1234" << none << none << hex("0C7934120000")
                                    << none << none;
    QTest::newRow("ID full") << id << "IDEN1434_MaskEdit" << "12345678" << none << none << hex("0C7978563412")
                             << none << none;
    QTest::newRow("ID blank") << id << "IDEN1434_MaskEdit" << "" << none << none << QByteArray()
                              << "Empty ID number!" << "IDEN1434_MaskEdit";
    // Medium writes send 07 79, the four ID bytes, FF FF FF and the medium byte; combo entry 64
    // sends 0x40, entry 7 sends 07.
    QTest::newRow("medium entry 64") << med << "IDEN1434_MaskEdit" << "1234" << "MedEN1434_ComboBox" << "64"
                                     << hex("077934120000FFFFFF40") << none << none;
    QTest::newRow("medium water") << med << "IDEN1434_MaskEdit" << "87654321" << "MedEN1434_ComboBox" << "7"
                                  << hex("077921436587FFFFFF07") << none << none;
    QTest::newRow("medium none") << med << "IDEN1434_MaskEdit" << "1234" << "MedEN1434_ComboBox" << "-1"
                                 << QByteArray() << "No Medium selected!" << "MedEN1434_ComboBox";
    // With both the ID blank and no medium selected, the ID error wins, so the ID is checked
    // before the medium.
    QTest::newRow("medium ID blank first") << med << "IDEN1434_MaskEdit" << "" << "MedEN1434_ComboBox" << "-1"
                                           << QByteArray() << "Empty ID number!" << "IDEN1434_MaskEdit";
    // Groups are separated by '_'; a blank group is skipped, so "01_  _7A" sends 01 7A.
    QTest::newRow("custom blank group skipped") << cs << "CSEN1434_MaskEdit" << "01_  _7A" << none << none
                                                << hex("017A") << none << none;
    QTest::newRow("custom lower case") << cs << "CSEN1434_MaskEdit" << "0c_79_ab" << none << none << hex("0C79AB")
                                       << none << none;
    // An all-blank custom string sends nothing and is not an input error.
    QTest::newRow("custom all blank") << cs << "CSEN1434_MaskEdit" << "" << none << none << QByteArray() << none
                                      << none;
    {
        // The 48 groups are "00" to "2f" in lower case, which QString::arg uses for base 16, and
        // they go out as one frame of the bytes 0..47.
        QStringList groups;
        for (int i = 0; i < 48; ++i)
            groups << QStringLiteral("%1").arg(i, 2, 16, QLatin1Char('0'));
        QByteArray all;
        for (int i = 0; i < 48; ++i)
            all += char(i);
        QTest::newRow("custom 48 groups") << cs << "CSEN1434_MaskEdit" << groups.join(QLatin1Char('_')) << none
                                          << none << all << none << none;
    }
    // Groups are counted from 1, so in "01_0G" and "01_7 _02" the second group is the bad one.
    const QString badGroup2 = QStringLiteral("Invalid byte in group 2 of the custom string!\r\n"
                                             "Each group takes two hexadecimal digits (0-9, A-F) or stays blank.");
    QTest::newRow("custom non-hex") << cs << "CSEN1434_MaskEdit" << "01_0G" << none << none << QByteArray()
                                    << badGroup2 << "CSEN1434_MaskEdit";
    QTest::newRow("custom half blank") << cs << "CSEN1434_MaskEdit" << "01_7 _02" << none << none << QByteArray()
                                       << badGroup2 << "CSEN1434_MaskEdit";
    const QString badSub = QStringLiteral("Invalid sub-code!\r\nEnter two hexadecimal digits (0-9, A-F).");
    // A reset with sub-code sends 50 followed by the sub-code byte.
    QTest::newRow("sub-code 0A") << sub << "AppResSubEN1434_MaskEdit" << "0A" << none << none << hex("500A") << none
                                 << none;
    // No field is set, so the sub-code field's initial content must yield 00.
    QTest::newRow("sub-code default 00") << sub << none << none << none << none << hex("5000") << none << none;
    QTest::newRow("sub-code blank") << sub << "AppResSubEN1434_MaskEdit" << "" << none << none << QByteArray()
                                    << badSub << "AppResSubEN1434_MaskEdit";
    QTest::newRow("sub-code half") << sub << "AppResSubEN1434_MaskEdit" << "1" << none << none << QByteArray()
                                   << badSub << "AppResSubEN1434_MaskEdit";
    QTest::newRow("sub-code non-hex") << sub << "AppResSubEN1434_MaskEdit" << "ZZ" << none << none << QByteArray()
                                      << badSub << "AppResSubEN1434_MaskEdit";
}

// Sets the row's fields, calls the handler once, then checks the outcome for one of three cases:
// input error, nothing to send, or one frame sent.
void TstEN1434::writes()
{
    QFETCH(QString, handler);
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(QString, field2);
    QFETCH(QString, text2);
    QFETCH(QByteArray, frame);
    QFETCH(QString, error);
    QFETCH(QString, focus);

    // An empty name skips the field; a combo box takes the text as an entry index ("-1" clears the
    // selection), and a line edit takes it as text.
    auto set = [this](const QString &name, const QString &value) {
        if (name.isEmpty())
            return;
        if (auto *combo = m_shell->window().findChild<QComboBox *>(name))
            combo->setCurrentIndex(value.toInt());
        else
            m_shell->window().findChild<QLineEdit *>(name)->setText(value);
    };
    set(field, text);
    set(field2, text2);
    QVERIFY(m_shell->CallHandler(handler));

    // An input error sends nothing, raises one message with the write-cancel caption, and leaves
    // focus on the field named by the row.
    if (!error.isEmpty()) {
        QVERIFY(m_slave->frames.isEmpty());
        QCOMPARE(m_msg->messages.size(), 1);
        QCOMPARE(m_msg->messages.first().caption, QStringLiteral("Cancelling Write after input error"));
        QCOMPARE(m_msg->messages.first().text, error);
        QVERIFY(QApplication::focusWidget());
        QCOMPARE(QApplication::focusWidget()->objectName(), focus);
    } else if (frame.isEmpty()) {
        QVERIFY(m_slave->frames.isEmpty());
        QVERIFY(m_msg->messages.isEmpty());
        QCOMPARE(m_shell->progress, 100);
    } else {
        QVERIFY(m_msg->messages.isEmpty());
        QCOMPARE(m_slave->frames.size(), 1);
        const QByteArray f = m_slave->frames.first();
        // A row is a reset when its expected bytes start with 0x50 and the handler is a reset
        // handler; the custom rows starting 00 or 0C never qualify.
        const bool reset = uint8_t(frame.at(0)) == 0x50 && handler.startsWith(QLatin1String("AppRes"));
        // Byte 6 of a long frame is the CI: 0x50 for a reset, else 0x51; for a reset the expected
        // 0x50 is dropped before comparing user data.
        QCOMPARE(int(uint8_t(f.at(6))), reset ? 0x50 : 0x51);
        QCOMPARE(userData(f).toHex(' '), reset ? frame.mid(1).toHex(' ') : frame.toHex(' '));
        QCOMPARE(m_shell->progress, 100);
    }
    // Every push button in the window must be enabled again after any outcome; the object name
    // appears in a failure.
    for (QPushButton *b : m_shell->window().findChildren<QPushButton *>())
        QVERIFY2(b->isEnabled(), qPrintable(b->objectName()));
    QVERIFY(!m_shell->busy);
}

// writes counts the frames sent before any read-back, and readBack says whether one REQ_UD2
// follows them.
void TstEN1434::readBack_data()
{
    QTest::addColumn<QString>("handler");
    QTest::addColumn<QString>("custom");
    QTest::addColumn<bool>("autoReadout");
    QTest::addColumn<int>("writes");   // frames before the read-back
    QTest::addColumn<bool>("readBack");
    QTest::newRow("address, readout on") << "PAdrWEN1434_ButtonClick" << "" << true << 1 << true;
    QTest::newRow("address, readout off") << "PAdrWEN1434_ButtonClick" << "" << false << 1 << false;
    QTest::newRow("ID, readout on") << "IDWEN1434_ButtonClick" << "" << true << 1 << true;
    QTest::newRow("medium, readout on") << "MedWEN1434_ButtonClick" << "" << true << 1 << true;
    QTest::newRow("custom, readout on") << "WriteEN1434_ButtonClick" << "01_7A_09" << true << 1 << true;
    // Even with nothing written, an all-blank custom string still reads back when automatic
    // readout is on.
    QTest::newRow("custom all blank, readout on") << "WriteEN1434_ButtonClick" << "" << true << 0 << true;
    QTest::newRow("custom all blank, readout off") << "WriteEN1434_ButtonClick" << "" << false << 0 << false;
    QTest::newRow("NKE never reads") << "SNDNKEEN1434_ButtonClick" << "" << true << 1 << false;
    QTest::newRow("reset never reads") << "AppResEN1434_ButtonClick" << "" << true << 1 << false;
    QTest::newRow("reset sub never reads") << "AppResSubEN1434_ButtonClick" << "" << true << 1 << false;
}

// The global address is "  5" while the page field holds 7; the slave answers with address 7, so a
// read-back overwrites the page field with "  7".
void TstEN1434::readBack()
{
    QFETCH(QString, handler);
    QFETCH(QString, custom);
    QFETCH(bool, autoReadout);
    QFETCH(int, writes);
    QFETCH(bool, readBack);

    m_shell->addressText = QStringLiteral("  5");
    m_shell->autoReadout = autoReadout;
    edit("PAdrEN1434_MaskEdit")->setText(QStringLiteral("7"));
    edit("IDEN1434_MaskEdit")->setText(QStringLiteral("1234"));
    child<QComboBox>("MedEN1434_ComboBox")->setCurrentIndex(7);
    edit("CSEN1434_MaskEdit")->setText(custom);
    m_answer = rspUd(7, 0x72, 0x12, 0x07, 0x00);

    QVERIFY(m_shell->CallHandler(handler));
    // The total is the write frames plus one REQ_UD2 only when a read-back is expected.
    QCOMPARE(m_slave->frames.size(), writes + (readBack ? 1 : 0));
    if (readBack) {
        // The read-back goes to the address in the global field, not to the new one.
        QVERIFY(isReqUd2(m_slave->frames.last()));
        // Byte 2 of the short REQ_UD2 is its destination, which must be the global 5.
        QCOMPARE(int(uint8_t(m_slave->frames.last().at(2))), 5);
        QCOMPARE(edit("PAdrEN1434_MaskEdit")->displayText(), QStringLiteral("  7"));
    }
    QVERIFY(m_msg->messages.isEmpty());
}

// Each row splits the expected frame around its C field: start is everything before it, rest
// everything after it up to the checksum.
void TstEN1434::commandsDoNotTestResult_data()
{
    // Frames compared without the C field (its frame count bit may vary) and checksum.
    QTest::addColumn<QString>("handler");
    QTest::addColumn<QByteArray>("start");  // bytes before C
    QTest::addColumn<QByteArray>("rest");   // bytes after C, before the checksum
    // With address 5, NKE is 10 C 05 CS 16, so start is 10 and rest is the address 05.
    QTest::newRow("NKE") << "SNDNKEEN1434_ButtonClick" << hex("10") << hex("05");
    // The reset is a long frame with L = 3: C, address 05 and CI 50.
    QTest::newRow("reset") << "AppResEN1434_ButtonClick" << hex("68030368") << hex("0550");
    // L = 4 adds the sub-code byte 00 after CI 50.
    QTest::newRow("reset sub") << "AppResSubEN1434_ButtonClick" << hex("68040468") << hex("055000");
}

// With the slave silent the command gets no answer, yet it is sent once and not retried or
// followed by a read-back, even with automatic readout on.
void TstEN1434::commandsDoNotTestResult()
{
    QFETCH(QString, handler);
    QFETCH(QByteArray, start);
    QFETCH(QByteArray, rest);
    m_shell->addressText = QStringLiteral("5");
    m_shell->autoReadout = true;
    m_slave->responder = {};
    m_slave->queueSilence();
    QVERIFY(m_shell->CallHandler(handler));
    QCOMPARE(m_slave->frames.size(), 1); // no read-back
    const QByteArray f = m_slave->frames.first();
    QCOMPARE(f.left(start.size()).toHex(' '), start.toHex(' '));
    QCOMPARE(f.mid(start.size() + 1, rest.size()).toHex(' '), rest.toHex(' '));
    // Frame length is start, one C byte, rest, then checksum and stop byte, hence the extra 2.
    QCOMPARE(f.size(), start.size() + 1 + rest.size() + 2);
    // For the short NKE frame (start of one byte), C must be exactly 0x40.
    if (start.size() == 1)
        QCOMPARE(int(uint8_t(f.at(1))), 0x40);
    QCOMPARE(m_msg->messages.size(), 1); // the link's failure report only
    QCOMPARE(m_shell->progress, 100);
    // The button name is the handler name without "Click", e.g. "SNDNKEEN1434_ButtonClick" gives
    // "SNDNKEEN1434_Button".
    QVERIFY(child<QPushButton>(qPrintable(QString(handler).replace(QLatin1String("Click"), QString())))
                ->isEnabled());
}

// The mask shows all 48 groups: 96 characters plus 47 separators make 143, and the saved value is
// this full display text, blanks included.
void TstEN1434::saveCustom()
{
    auto *cs = edit("CSEN1434_MaskEdit");
    cs->setText(QStringLiteral("01_  _7A"));
    const QString full = cs->displayText();
    QCOMPARE(full.size(), 143);
    QVERIFY(m_shell->CallHandler(QStringLiteral("CSIniEN1434_ButtonClick")));
    QCOMPARE(m_shell->settings.value(QStringLiteral("Custom")), full);
    QVERIFY(full.startsWith(QLatin1String("01_  _7A_  _")));
    // Saving the custom string must not talk to the slave.
    QVERIFY(m_slave->frames.isEmpty());

    // With read-only settings the stored value stays the first one, and exactly one "Error in
    // file" message is raised.
    m_shell->settingsReadOnly = true;
    cs->setText(QStringLiteral("FF"));
    QVERIFY(m_shell->CallHandler(QStringLiteral("CSIniEN1434_ButtonClick")));
    QCOMPARE(m_shell->settings.value(QStringLiteral("Custom")), full);
    QCOMPARE(m_msg->messages.size(), 1);
    QCOMPARE(m_msg->messages.first().caption, QStringLiteral("Error in file"));
}

// Tab 5 is shown first so the check proves opening the page hides it; among tabs 1..40 only 1 and
// 16 stay visible.
void TstEN1434::openFromInfoPage()
{
    m_shell->ShowTab(5, true);
    QVERIFY(m_shell->CallHandler(QStringLiteral("EN1434_ButtonClick")));
    for (int n = 1; n <= 40; ++n)
        QCOMPARE(m_shell->tabVisible(n), n == 1 || n == 16);
    QCOMPARE(m_shell->currentTab(), 16);
    // tabs() counts from 0, so index 15 is tab 16; the "&" marks the keyboard mnemonic in Qt.
    QCOMPARE(m_shell->tabs().tabText(15), QStringLiteral("EN&1434"));
    QVERIFY(m_shell->portPrepared);
    // Opening the page puts focus on the Read button but sends no frame.
    QCOMPARE(QApplication::focusWidget(), child<QWidget>("ReadEN1434_Button"));
    QVERIFY(m_slave->frames.isEmpty());
}

void TstEN1434::clickSelectsWholeField_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::newRow("address") << "PAdrEN1434_MaskEdit" << "123";
    QTest::newRow("ID") << "IDEN1434_MaskEdit" << "1234";
    QTest::newRow("custom") << "CSEN1434_MaskEdit" << "01_02";
    QTest::newRow("sub-code") << "AppResSubEN1434_MaskEdit" << "0A";
}

// The click lands 3 pixels from the right edge; QTRY_COMPARE polls until its timeout, so a
// selection made after the click event returns still passes.
void TstEN1434::clickSelectsWholeField()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    m_shell->ShowTab(16, true);
    auto *e = m_shell->window().findChild<QLineEdit *>(name);
    e->setText(text);
    QTest::mouseClick(e, Qt::LeftButton, {}, QPoint(e->width() - 3, e->height() / 2));
    // The display text includes the mask's blanks, so the whole field must be selected, not only
    // the typed characters.
    QTRY_COMPARE(e->selectedText(), e->displayText());
}

// QTEST_MAIN creates the QApplication the widgets need before running the slots.
QTEST_MAIN(TstEN1434)
#include "tst_en1434.moc"
