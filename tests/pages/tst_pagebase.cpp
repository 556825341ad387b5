// The shared page skeletons with their default steps, on the fake shell.
#include "link/mb_sio.h"
#include "codec/answerview.h"
#include "codec/codecs.h"
#include "codec/separators.h"
#include "pages/pagebase.h"
#include "ui/controls.h"
#include "ui/msgbox.h"
#include "support/fakeshell.h"
#include "support/fakeslave.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

namespace {

QByteArray hex(const char *text) { return QByteArray::fromHex(text); }

// Records every progress value so tests can compare the whole sequence, e.g. 30, 60, 100 for one
// read.
class TRecordingShell : public TFakeShell {
public:
    using TFakeShell::TFakeShell;
    QList<int> steps;
    void SetProgress(int value) override
    {
        steps << value;
        TFakeShell::SetProgress(value);
    }
};

// A minimal page in the way real pages are written.
class TDemoPage : public TPageFamily {
public:
    // Controls are created under fixed object names. TimeEditBox ties the checkbox to enabling
    // azp, and PcClockButton fills azp from the clock, as clockHelpers checks.
    TDemoPage(TShell &shell) : TPageFamily(shell, nullptr)
    {
        QWidget *p = Page(14);
        read = ctl::Button(p, QStringLiteral("ReadDemo_Button"), QStringLiteral("&Read"));
        write = ctl::Button(p, QStringLiteral("WriteDemo_Button"), QStringLiteral("&Write"));
        freeze = ctl::Button(p, QStringLiteral("FreDemo_Button"), QStringLiteral("Free&ze"));
        padr = ctl::MaskEdit(p, QStringLiteral("PAdrDemo_MaskEdit"), QStringLiteral("!999;1; "));
        zst = ctl::MaskEdit(p, QStringLiteral("ZStDemo_MaskEdit"), QStringLiteral("!99999999;1; "));
        azp = ctl::MaskEdit(p, QStringLiteral("AZPDemo_MaskEdit"), QStringLiteral("!00/00/00_00:00;1; "));
        zpena = ctl::CheckBox(p, QStringLiteral("ZPenaDemo_CheckBox"), QStringLiteral("Edit and change time"));
        pcazp = ctl::Button(p, QStringLiteral("PCAZPDemo_Button"), QStringLiteral("Read cloc&k of PC"));
        TimeEditBox(zpena, {azp});
        PcClockButton(pcazp, azp);
    }

    bool Read()
    {
        // The prepare step is set only when selectPort is on. An empty std::function means no
        // preparation, so Read then only requests data.
        return ReadPage({.button = read,
                         .prepare = selectPort ? std::function<bool()>([this] { return Select(hex("0F02")); })
                                               : std::function<bool()>(),
                         .decode = [this] { Decode(); }});
    }
    void Decode()
    {
        // Decodes from the serial buffer: the counter from four BCD bytes at 19 and the date-time
        // from 23. It then locks the time fields, which unchecks zpena and disables azp.
        const AnswerView a(sio());
        SetField(zst, a.bcd(19, 4));
        SetField(azp, a.dateF(23));
        LockTimeFields(zpena, {azp});
        // Counting decode runs lets readFailureStopsBeforeDecode prove decode never ran.
        ++decodes;
    }
    bool Write()
    {
        return WritePage({.button = write,
                          .payload = [this]() -> TPayload {
                              // The address check comes first, so when both inputs are bad only
                              // the address error shows and takes focus.
                              const int adr = FieldNumber(padr);
                              if (FieldBlank(padr) || adr > 250)
                                  return TPayload::Error(padr, QStringLiteral("Invalid primary address!"));
                              // An empty result with the box checked means the text did not
                              // convert, e.g. month 13 in 15.13.08_10:00.
                              const QByteArray time = DateTextToMBusField();
                              if (zpena->isChecked() && time.isEmpty())
                                  return TPayload::Error(azp, QStringLiteral("Invalid or empty current timepoint!"));
                              // Address 7 with 15.06.08_13:45 gives 01 7A 07 04 6D 2D 0D 0F 16.
                              // The time record appears only when the clock box is checked.
                              return TPayload::Send(QByteArray("\x01\x7A", 2) + char(adr) + time);
                          },
                          .readBack = [this] { Read(); }});
    }
    QByteArray DateTextToMBusField() const
    {
        // With the clock locked, no time record is sent and Write carries the address alone.
        if (!zpena->isChecked())
            return {};
        const QByteArray t = ::DateTextToMBus(FieldText(azp));
        // Prefixes 04 6D only when conversion succeeded, so a failed conversion stays empty for
        // the check in the payload.
        return t.isEmpty() ? t : hex("046D") + t;
    }
    bool Freeze()
    {
        // after runs only when the command succeeded, as commandAcceptsBroadcastAndRunsAfter
        // shows.
        return PageCommand({.button = freeze, .payload = [] { return TPayload::Send(hex("0F05")); },
                            .after = [this] { ++afterRuns; }});
    }

    QPushButton *read, *write, *freeze, *pcazp;
    QLineEdit *padr, *zst, *azp;
    QCheckBox *zpena;
    bool selectPort = false;
    int decodes = 0;
    int afterRuns = 0;
};

// True for a five-byte short frame starting 0x10 whose control byte is 0x5B or 0x7B. The 0xDF mask
// ignores bit 0x20.
bool isReqUd2(const QByteArray &f) { return f.size() == 5 && uint8_t(f[0]) == 0x10 && (uint8_t(f[1]) & 0xDF) == 0x5B; }

} // namespace

class TstPageBase : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { SetSeparators(QLatin1Char('.'), QLatin1Char(':')); }
    void init();
    void cleanup();

    void readWithPreparation();
    void readFailureStopsBeforeDecode();
    void shortAnswerLeavesFieldsEmpty();
    void writeInputErrors_data();
    void writeInputErrors();
    void writeAndReadBack_data();
    void writeAndReadBack();
    void commandAcceptsBroadcastAndRunsAfter();
    void clockHelpers();

private:
    // Every member is recreated in init for each test and released in cleanup.
    std::unique_ptr<TMessageRecorder> m_msg;
    std::unique_ptr<FakeSlave> m_slave;
    std::unique_ptr<TRecordingShell> m_shell;
    std::unique_ptr<TDemoPage> m_page;
    QByteArray m_answer;
};

void TstPageBase::init()
{
    m_msg = std::make_unique<TMessageRecorder>();
    m_slave = std::make_unique<FakeSlave>(QStringLiteral("pagebase"));
    m_shell = std::make_unique<TRecordingShell>(m_slave->deviceName());
    // The page keeps a reference to the shell, so it is created after the shell and must be
    // destroyed before it.
    m_page = std::make_unique<TDemoPage>(*m_shell);
    // Header, then counter 00001234 at A[19..22] and date-time 15.06.08_13:45 at A[23..26].
    m_answer = FakeSlave::longFrame(0x08, 5, 0x72, hex("785634124304120400000000") + hex("34120000") + hex("2D0D0F16"));
    // Answers each REQ_UD2 with the current m_answer and acknowledges anything else. Tests swap
    // m_answer or clear the responder to change this.
    m_slave->responder = [this](const QByteArray &f) {
        FakeSlave::Reply r;
        r.bytes = isReqUd2(f) ? m_answer : FakeSlave::ack();
        return r;
    };
    // Shown (for the focus checks) and painted before any request runs.
    m_shell->window().show();
    QApplication::setActiveWindow(&m_shell->window());
    QVERIFY(QTest::qWaitForWindowExposed(&m_shell->window()));
}

void TstPageBase::cleanup()
{
    // Releases in reverse order of creation, page first because it refers to the shell.
    m_page.reset();
    m_shell.reset();
    m_slave.reset();
    m_msg.reset();
}

void TstPageBase::readWithPreparation()
{
    // Turns on the 0F 02 select before the data requests.
    m_page->selectPort = true;
    QVERIFY(m_page->Read());
    QCOMPARE(m_slave->frames.size(), 3);
    // Bytes 6 to 8 of the first long frame are CI 51 followed by the data 0F 02.
    QCOMPARE(m_slave->frames.at(0).mid(6, 3).toHex(), QByteArray("510f02"));
    QVERIFY(isReqUd2(m_slave->frames.at(1)));
    QVERIFY(isReqUd2(m_slave->frames.at(2)));
    // Progress advances through 30 and 60 to 100 on success.
    QCOMPARE(m_shell->steps, (QList<int>{30, 60, 100}));
    // Manufacturer and generation come from the answer's header bytes.
    QCOMPARE(m_shell->manuf, QStringLiteral("ABC"));
    QCOMPARE(m_shell->generation, QStringLiteral("12"));
    QCOMPARE(TPageFamily::FieldText(m_page->zst), QStringLiteral("00001234"));
    QCOMPARE(TPageFamily::FieldText(m_page->azp), QStringLiteral("15.06.08_13:45"));
    QVERIFY(m_page->read->isEnabled());
    QVERIFY(!m_shell->busy);
}

void TstPageBase::readFailureStopsBeforeDecode()
{
    m_page->zst->setText(QStringLiteral("11112222"));
    // Clearing the responder and queueing silence leaves the request unanswered.
    m_slave->responder = {};
    m_slave->queueSilence();
    QVERIFY(!m_page->Read());
    QCOMPARE(m_page->decodes, 0);
    // The old counter text stays because decode was never reached.
    QCOMPARE(TPageFamily::FieldText(m_page->zst), QStringLiteral("11112222"));
    QCOMPARE(m_msg->messages.size(), 1);
    QVERIFY(m_page->read->isEnabled());
}

void TstPageBase::shortAnswerLeavesFieldsEmpty()
{
    // A valid frame that ends inside the counter: nothing is taken from the earlier, longer answer.
    QVERIFY(m_page->Read());
    // This answer ends two bytes into the counter.
    m_answer = FakeSlave::longFrame(0x08, 5, 0x72, hex("785634124304120400000000") + hex("9999"));
    QVERIFY(m_page->Read());
    // Blank fields keep the mask's literals: eight spaces for the counter, and the dots,
    // underscore and colon for the date-time.
    QCOMPARE(TPageFamily::FieldText(m_page->zst), QStringLiteral("        "));
    QCOMPARE(TPageFamily::FieldText(m_page->azp), QStringLiteral("  .  .  _  :  "));
}

void TstPageBase::writeInputErrors_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("padr");
    QTest::addColumn<bool>("timeUnlocked");
    QTest::addColumn<QString>("time");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("focus");
    // 255 is refused by Write before the payload is built, with "Aborting" and no focus change.
    // The command test shows commands accept it.
    QTest::newRow("global 255 refused by a write")
        << "255" << "7" << false << "" << "Aborting" << "Invalid M-Bus address! Valid range 0..250 or 254" << "";
    QTest::newRow("first check") << "254" << "" << true << "" << "Cancelling Write after input error"
                                 << "Invalid primary address!" << "PAdrDemo_MaskEdit";
    QTest::newRow("second check") << "254" << "7" << true << "15.13.08_10:00" << "Cancelling Write after input error"
                                  << "Invalid or empty current timepoint!" << "AZPDemo_MaskEdit";
}

void TstPageBase::writeInputErrors()
{
    QFETCH(QString, address);
    QFETCH(QString, padr);
    QFETCH(bool, timeUnlocked);
    QFETCH(QString, time);
    QFETCH(QString, caption);
    QFETCH(QString, text);
    QFETCH(QString, focus);
    m_shell->addressText = address;
    m_page->padr->setText(padr);
    m_page->zpena->setChecked(timeUnlocked);
    m_page->azp->setText(time);
    // A refused input must not put any frame on the bus.
    QVERIFY(!m_page->Write());
    QVERIFY(m_slave->frames.isEmpty());
    QCOMPARE(m_msg->messages.size(), 1);
    QCOMPARE(m_msg->messages.first().caption, caption);
    QCOMPARE(m_msg->messages.first().text, text);
    if (!focus.isEmpty())
        QCOMPARE(QApplication::focusWidget()->objectName(), focus);
    QVERIFY(m_page->write->isEnabled());
    QVERIFY(!m_shell->busy);
}

void TstPageBase::writeAndReadBack_data()
{
    QTest::addColumn<bool>("autoReadout");
    QTest::addColumn<bool>("acknowledged");
    QTest::addColumn<int>("frames");
    QTest::addColumn<QList<int>>("steps");
    // With autoReadout the read-back adds one REQ_UD2 and a second 30, 60, 100.
    QTest::newRow("readout on") << true << true << 2 << QList<int>{30, 60, 100, 30, 60, 100};
    QTest::newRow("readout off") << false << true << 1 << QList<int>{30, 60, 100};
    // Without an acknowledgement, progress stops at 60, Write returns false and no read-back runs.
    QTest::newRow("write fails: no read-back") << true << false << 1 << QList<int>{30, 60};
}

void TstPageBase::writeAndReadBack()
{
    QFETCH(bool, autoReadout);
    QFETCH(bool, acknowledged);
    QFETCH(int, frames);
    QFETCH(QList<int>, steps);
    m_shell->autoReadout = autoReadout;
    m_page->padr->setText(QStringLiteral("7"));
    m_page->zpena->setChecked(true);
    m_page->azp->setText(QStringLiteral("15.06.08_13:45"));
    if (!acknowledged) {
        m_slave->responder = {};
        m_slave->queueSilence();
    }
    QCOMPARE(m_page->Write(), acknowledged);
    QCOMPARE(m_slave->frames.size(), frames);
    // mid(6, 10) skips the long frame's start bytes and takes the CI and the data.
    QCOMPARE(m_slave->frames.first().mid(6, 10).toHex(' '), QByteArray("51 01 7a 07 04 6d 2d 0d 0f 16"));
    QCOMPARE(m_shell->steps, steps);
    if (frames == 2) {
        QVERIFY(isReqUd2(m_slave->frames.at(1)));
        QVERIFY(!m_page->zpena->isChecked()); // the read-back locked the clock again
        QVERIFY(!m_page->azp->isEnabled());
    }
    QVERIFY(m_page->write->isEnabled());
}

void TstPageBase::commandAcceptsBroadcastAndRunsAfter()
{
    m_shell->addressText = QStringLiteral("255");
    QVERIFY(m_page->Freeze());
    QCOMPARE(m_slave->frames.size(), 1);
    // Bytes 5 to 8 hold address FF, CI 51 and the command 0F 05.
    QCOMPARE(FakeSlave::hex(m_slave->frames.first().mid(5, 4)), QStringLiteral("FF 51 0F 05"));
    QCOMPARE(m_page->afterRuns, 1);

    m_slave->responder = {};
    m_slave->queueSilence();
    // A failed command still restores its button but does not run after.
    QVERIFY(!m_page->Freeze());
    QCOMPARE(m_page->afterRuns, 1);
    QVERIFY(m_page->freeze->isEnabled());
}

void TstPageBase::clockHelpers()
{
    m_page->zpena->setChecked(true);
    QVERIFY(m_page->azp->isEnabled());
    m_page->zpena->setChecked(false);
    QVERIFY(!m_page->azp->isEnabled());

    // Fixes the clock at 07:05:59 on 4 March 2031, and clears it right after the click so later
    // code sees the real clock.
    TPageFamily::SetClockForTests([] { return QDateTime(QDate(2031, 3, 4), QTime(7, 5, 59)); });
    m_page->pcazp->click();
    TPageFamily::SetClockForTests({});
    // Seconds are dropped: 07:05:59 shows as 07:05.
    QCOMPARE(TPageFamily::FieldText(m_page->azp), QStringLiteral("04.03.31_07:05"));
    // The converted bytes are minute 05, hour 07 and the two date bytes e4 33 for 04.03.31.
    QCOMPARE(DateTextToMBus(TPageFamily::FieldText(m_page->azp)).toHex(), QByteArray("0507e433"));
    QVERIFY(m_page->pcazp->isEnabled());
}

QTEST_MAIN(TstPageBase)
#include "tst_pagebase.moc"
