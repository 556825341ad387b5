// The simulated bus as a slave, driven with raw master frames over the
// in-memory line.
#include "link/memport.h"
#include "sim/bus.h"
#include "sim/en13757.h"
#include "sim/registry.h"
#include "sim/replay.h"
#include "support/telegrams.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

// Turns hex text into bytes; QByteArray::fromHex skips characters that are not hex digits, so
// spaces may group the bytes.
QByteArray H(const char *hex) { return QByteArray::fromHex(hex); }

// A selection request: SND_UD to address 253 with CI 0x52 carrying the eight selection bytes, with
// the FCB given or set by default.
QByteArray Select(const QByteArray &eight, bool fcb = true) { return tg::SndUD(0xFD, 0x52, eight, fcb); }

// The single-character acknowledgement.
const QByteArray E5 = H("E5");

} // namespace

// Drives the simulated bus as the master would: init gives each test a new Bus with an in-memory
// port at 2400 baud, cleanup deletes it, and transact sends one raw frame and returns every byte
// the bus sent back.
class TestBus : public QObject {
    Q_OBJECT

private:
    sim::Bus *bus = nullptr;
    MemPort *port = nullptr;
    // All bytes delivered to the master since the last transact.
    QByteArray received;
    // Codes from lineErrorToMaster, such as 4 when two devices answer over each other.
    QList<int> lineErrors;
    // Number of separate deliveries, used to see that a paced answer comes in pieces.
    int chunks = 0;

    // Builds a meter with a fixed clock, so the date and time records of its answers are the same
    // at each run, and hands it to the bus; the returned pointer is the device passed in, cast
    // back to its own type.
    sim::En13757Device *addMeter(uint8_t address, uint32_t id)
    {
        auto m = std::make_unique<sim::En13757Device>();
        m->address = address;
        m->id = id;
        m->fixedTime = QDateTime(QDate(2026, 3, 4), QTime(5, 6));
        return static_cast<sim::En13757Device *>(bus->addDevice(std::move(m)));
    }

    // Sends a master frame and collects what comes back until the line has
    // been quiet for a moment.
    QByteArray transact(const QByteArray &request)
    {
        // The state of the last transaction is cleared first, so each result holds only what this
        // request caused.
        received.clear();
        lineErrors.clear();
        chunks = 0;
        port->masterWrite(request);
        settle();
        return received;
    }

    // Waits in rounds of quietMs and stops after a round in which nothing arrived, or after 5
    // seconds in all; a request nobody answers returns after about one round, 60 ms, while an
    // answer arriving piece by piece keeps the wait going.
    void settle(int quietMs = 60)
    {
        QElapsedTimer total;
        total.start();
        qsizetype seen = -1;
        while (total.elapsed() < 5000) {
            seen = received.size();
            QEventLoop loop;
            QTimer::singleShot(quietMs, Qt::PreciseTimer, &loop, &QEventLoop::quit);
            loop.exec();
            if (received.size() == seen)
                break;
        }
    }

private slots:
    // The master side is opened and set to 2400 baud, the rate at which the meters of these tests
    // answer unless given another; devices at other rates do not hear it.
    void init()
    {
        bus = new sim::Bus(this);
        port = bus->publishMem(QStringLiteral("simtest"));
        port->masterOpened();
        port->masterSetLine(2400, 2, 8);
        connect(port, &MemPort::toMaster, this, [this](const QByteArray &b) {
            received += b;
            ++chunks;
        });
        connect(port, &MemPort::lineErrorToMaster, this, [this](int m) { lineErrors << m; });
    }

    // The port came from the bus, so its pointer is cleared together with the bus.
    void cleanup()
    {
        delete bus;
        bus = nullptr;
        port = nullptr;
    }

    // ---- Link rules ------------------------------------------------------

    void linkRules_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QString>("expect"); // "long", "E5" or "none"

        // REQ_UD2 is answered at the device's own address and at 254, but not at 255 or at 253
        // while nothing is selected; SND_NKE is acknowledged at its own address and at 254 only.
        QTest::newRow("REQ_UD2 own address") << tg::ReqUD2(5) << "long";
        QTest::newRow("REQ_UD2 FCB clear") << tg::ReqUD2(5, false) << "long";
        QTest::newRow("REQ_UD2 other address") << tg::ReqUD2(6) << "none";
        QTest::newRow("REQ_UD2 254") << tg::ReqUD2(254) << "long";
        QTest::newRow("REQ_UD2 255 broadcast") << tg::ReqUD2(255) << "none";
        QTest::newRow("REQ_UD2 253 unselected") << tg::ReqUD2(253) << "none";
        QTest::newRow("SND_NKE own") << tg::SndNke(5) << "E5";
        QTest::newRow("SND_NKE 254") << tg::SndNke(254) << "E5";
        QTest::newRow("SND_NKE 255") << tg::SndNke(255) << "none";
        // In a short frame (10 C A CS 16) the checksum is byte 3 and the stop byte is byte 4; each
        // is spoiled on its own.
        QByteArray badSum = tg::ReqUD2(5);
        badSum[3] = char(badSum[3] + 1);
        QTest::newRow("short frame checksum") << badSum << "none";
        QByteArray badStop = tg::ReqUD2(5);
        badStop[4] = char(0x17);
        QTest::newRow("short frame stop byte") << badStop << "none";
        // In a long frame the checksum is the second to last byte and the stop byte the last, the
        // two length bytes sit at 1 and 2, and the second 68 start at 3.
        QByteArray longSum = tg::SndUD(5, 0x51, H("017A07"));
        longSum[longSum.size() - 2] = char(longSum[longSum.size() - 2] + 1);
        QTest::newRow("long frame checksum") << longSum << "none";
        QByteArray longStop = tg::SndUD(5, 0x51);
        longStop[longStop.size() - 1] = char(0x00);
        QTest::newRow("long frame stop byte") << longStop << "none";
        QByteArray lengths = tg::SndUD(5, 0x51, H("01"));
        lengths[2] = char(lengths[2] + 1);
        QTest::newRow("long frame length bytes differ") << lengths << "none";
        QByteArray start = tg::SndUD(5, 0x51);
        start[3] = char(0x69);
        QTest::newRow("long frame second start") << start << "none";
        // Eight bytes of a longer frame: an incomplete frame gets no answer.
        QTest::newRow("truncated long frame") << tg::SndUD(5, 0x51, H("0102")).left(8) << "none";
        // Bytes before a start character are skipped, and a broken frame does not stop the next
        // good one from being answered.
        QTest::newRow("garbage before a frame") << (H("5555FF00") + tg::ReqUD2(5)) << "long";
        QTest::newRow("bad frame, then a good one") << (badSum + tg::ReqUD2(5)) << "long";
        // Each listed CI is acknowledged with E5; the row name carries the CI in hex, such as
        // SND_UD CI 51.
        for (int ci : {0x50, 0x51, 0x52, 0x54, 0x5B, 0xEE, 0xB1, 0xB6, 0xB8, 0xBB, 0xBD}) {
            const QByteArray name = "SND_UD CI " + QByteArray::number(ci, 16);
            QTest::newRow(name.constData()) << tg::SndUD(5, uint8_t(ci)) << "E5";
        }
        QTest::newRow("SND_UD CI 51 with data, FCB clear") << tg::SndUD(5, 0x51, H("0102"), false) << "E5";
        QTest::newRow("application reset with sub-code") << tg::SndUD(5, 0x50, H("80")) << "E5";
        QTest::newRow("SND_UD other address") << tg::SndUD(9, 0x51) << "none";
        QTest::newRow("SND_UD 255 broadcast") << tg::SndUD(255, 0x51) << "none";
        QTest::newRow("SND_UD 254") << tg::SndUD(254, 0x51) << "E5";
        // A slave's own answer frame on the line is not taken as a request.
        QTest::newRow("slave frame from another station") << tg::Frame(5, {}) << "none";
    }

    void linkRules()
    {
        QFETCH(QByteArray, request);
        QFETCH(QString, expect);
        addMeter(5, 0x12345678);
        const QByteArray answer = transact(request);
        if (expect == QLatin1String("none")) {
            QCOMPARE(answer.toHex(' '), QByteArray());
        } else if (expect == QLatin1String("E5")) {
            QCOMPARE(answer.toHex(' '), E5.toHex(' '));
        } else {
            // For a long answer: C byte 0x08 (RSP_UD) at 4, the address at 5, CI 0x72 at 6 and the
            // ID low byte first from 7, so 0x12345678 reads 78 56 34 12.
            QVERIFY2(tg::CheckFrame(answer) >= 0, answer.toHex(' ').constData());
            QCOMPARE(uint8_t(answer[4]), uint8_t(0x08)); // RSP_UD
            QCOMPARE(uint8_t(answer[5]), uint8_t(5));    // own address, also at 254
            QCOMPARE(uint8_t(answer[6]), uint8_t(0x72));
            QCOMPARE(answer.mid(7, 4), H("78563412"));
        }
        // With one device on the bus no line error is reported.
        QVERIFY(lineErrors.isEmpty());
    }

    void answerHeaderIdentifiesTheDevice()
    {
        sim::En13757Device *m = addMeter(5, 0x87654321);
        // setManufacturer accepts three letters and returns true.
        QVERIFY(m->setManufacturer(QStringLiteral("KBR")));
        m->version = 0x12;
        m->medium = 0x07;
        m->status = 0x10;
        m->accessNo = 0x33;
        const QByteArray a = transact(tg::ReqUD2(5));
        QVERIFY(tg::CheckFrame(a) >= 0);
        // KBR = (11 << 10) | (2 << 5) | 18 = 0x2C52, low byte first.
        QCOMPARE(a.mid(7, 12).toHex(' '), H("2143658752 2C 12 07 33 10 0000").toHex(' '));
        // The L byte counts the frame minus six bytes: the four start bytes 68 L L 68 plus
        // checksum and stop byte. The header runs from byte 7: ID 7-10, manufacturer 11-12,
        // version 13, medium 14, access number 15, status 16, so the access number 0x33 is
        // answered next as 0x34.
        QCOMPARE(uint8_t(a[1]), uint8_t(a.size() - 6));
        // The records: energy, volume, date and time (type F of 2026-03-04 05:06).
        QCOMPARE(a.mid(19, 18).toHex(' '), H("0406 39300000 0413 F55B0A00 046D 06 05 44 33").toHex(' '));
        // The access number counts the answers.
        QCOMPARE(uint8_t(transact(tg::ReqUD2(5, false))[15]), uint8_t(0x34));
    }

    // ---- Frame count bit -------------------------------------------------

    void frameCountRepeat()
    {
        // The energy is changed after the first answer, so a repeated answer can be told from a
        // new one.
        sim::En13757Device *m = addMeter(5, 0x12345678);
        const QByteArray first = transact(tg::ReqUD2(5, true));
        QVERIFY(tg::CheckFrame(first) >= 0);
        m->energyKWh = 99999;
        // Bit not toggled: the master lost the answer; the same one comes again.
        QCOMPARE(transact(tg::ReqUD2(5, true)).toHex(' '), first.toHex(' '));
        // Toggled: a new answer with the new value and the next access number.
        const QByteArray second = transact(tg::ReqUD2(5, false));
        QVERIFY(tg::CheckFrame(second) >= 0);
        // Each new answer takes the next access number; repeats do not.
        QCOMPARE(uint8_t(second[15]), uint8_t(first[15] + 1));
        // The changed energy appears only in the new answer.
        QVERIFY(second.contains(H("04069F860100")));
        // A repeat of the new one, then SND_NKE resets: the same bit again is new.
        QCOMPARE(transact(tg::ReqUD2(5, false)).toHex(' '), second.toHex(' '));
        // SND_NKE is acknowledged and clears the stored frame count state.
        QCOMPARE(transact(tg::SndNke(5)), E5);
        const QByteArray third = transact(tg::ReqUD2(5, false));
        QCOMPARE(uint8_t(third[15]), uint8_t(second[15] + 1));
        // An SND_UD in between ends the repeat state as well.
        QCOMPARE(transact(tg::SndUD(5, 0x51, {}, true)), E5);
        const QByteArray fourth = transact(tg::ReqUD2(5, false));
        QCOMPARE(uint8_t(fourth[15]), uint8_t(third[15] + 1));
        // A new master after resetLinkState: the same bit is answered afresh.
        QCOMPARE(transact(tg::ReqUD2(5, true)).mid(7, 9), fourth.mid(7, 8) + char(fourth[15] + 1));
        // Before the reset the request with the FCB set again was new and took fourth + 1; after
        // resetLinkState the same bit counts as new once more, so fifth is fourth + 2.
        bus->resetLinkState();
        const QByteArray fifth = transact(tg::ReqUD2(5, true));
        QCOMPARE(uint8_t(fifth[15]), uint8_t(fourth[15] + 2));
        // Without the frame-count-valid bit (C 0x4B) every request is new.
        const QByteArray a = transact(tg::Short(0x4B, 5));
        const QByteArray b = transact(tg::Short(0x4B, 5));
        QVERIFY(tg::CheckFrame(a) >= 0 && tg::CheckFrame(b) >= 0);
        QCOMPARE(uint8_t(b[15]), uint8_t(a[15] + 1));
    }

    // ---- Secondary selection ---------------------------------------------

    void selection_data()
    {
        QTest::addColumn<QByteArray>("select");
        QTest::addColumn<bool>("match");
        // Device: ID 12345678, manufacturer SIM (0x4D2D), version 01, medium 04.
        QTest::newRow("exact ID, all else wildcard") << H("78563412FFFFFFFF") << true;
        QTest::newRow("full header") << H("785634122D4D0104") << true;
        QTest::newRow("other ID") << H("79563412FFFFFFFF") << false;
        QTest::newRow("low nibble wildcard") << H("7F563412FFFFFFFF") << true;
        QTest::newRow("high nibble wildcard") << H("F8563412FFFFFFFF") << true;
        QTest::newRow("wildcard nibble, other digit") << H("7F563413FFFFFFFF") << false;
        QTest::newRow("all ID nibbles wildcard") << H("FFFFFFFFFFFFFFFF") << true;
        QTest::newRow("other manufacturer") << H("78563412524BFFFF") << false;
        QTest::newRow("other version") << H("78563412FFFF02FF") << false;
        QTest::newRow("other medium") << H("78563412FFFFFF07") << false;
        QTest::newRow("medium matches") << H("78563412FFFFFF04") << true;
        // Only four bytes: no device matches, so nothing is acknowledged.
        QTest::newRow("short selection data") << H("78563412") << false;
    }

    // A match is acknowledged and makes the device answer REQ_UD2 at 253 with its primary address
    // in the answer; without a match both requests stay silent.
    void selection()
    {
        QFETCH(QByteArray, select);
        QFETCH(bool, match);
        addMeter(5, 0x12345678);
        QCOMPARE(transact(Select(select)), match ? E5 : QByteArray());
        const QByteArray a = transact(tg::ReqUD2(253));
        if (match) {
            QVERIFY(tg::CheckFrame(a) >= 0);
            QCOMPARE(uint8_t(a[5]), uint8_t(5));
        } else {
            QCOMPARE(a, QByteArray());
        }
    }

    void deselection()
    {
        addMeter(5, 0x12345678);
        addMeter(6, 0x11111111);
        QCOMPARE(transact(Select(H("78563412FFFFFFFF"))), E5);
        // The selected device answers at 253 with its own primary address, 5.
        QCOMPARE(uint8_t(transact(tg::ReqUD2(253))[5]), uint8_t(5));
        // Selecting another device deselects the first one.
        QCOMPARE(transact(Select(H("11111111FFFFFFFF"), false)), E5);
        // Device 6 now answers at 253 in place of device 5.
        QCOMPARE(uint8_t(transact(tg::ReqUD2(253, false))[5]), uint8_t(6));
        // A selection nobody matches leaves nobody selected.
        QCOMPARE(transact(Select(H("99999999FFFFFFFF"))), QByteArray());
        // After the failed selection, 253 gets no answer.
        QCOMPARE(transact(tg::ReqUD2(253)), QByteArray());
        // SND_NKE to 253 is acknowledged and deselects.
        QCOMPARE(transact(Select(H("78563412FFFFFFFF"))), E5);
        QCOMPARE(transact(tg::SndNke(253)), E5);
        // Deselected by the SND_NKE, nobody answers at 253.
        QCOMPARE(transact(tg::ReqUD2(253, false)), QByteArray());
        // The selected device still answers at its primary address.
        QCOMPARE(transact(Select(H("78563412FFFFFFFF"))), E5);
        // Selection does not take away the primary address: address 5 still answers.
        QVERIFY(tg::CheckFrame(transact(tg::ReqUD2(5, false))) >= 0);
    }

    // ---- Collisions --------------------------------------------------------

    void collisionAt254()
    {
        addMeter(5, 0x12345678);
        addMeter(6, 0x87654321);
        // Both meters answer REQ_UD2 at 254 at once: the mixed bytes form no valid frame.
        const QByteArray a = transact(tg::ReqUD2(254));
        QVERIFY(!a.isEmpty());
        QVERIFY2(tg::CheckFrame(a) < 0, a.toHex(' ').constData());
        QCOMPARE(lineErrors, QList<int>{4}); // parity error reported by the line
        // Both acknowledge an SND_NKE at once: identical bytes survive.
        QCOMPARE(transact(tg::SndNke(254)), E5);
        // Identical E5 bytes from both devices merge into one clean E5 without a line error.
        QVERIFY(lineErrors.isEmpty());
        // Selected by a wildcard, both answer at 253 as well.
        QCOMPARE(transact(Select(H("FFFFFFFFFFFFFFFF"))), E5);
        // The wildcard selection picks both devices, so a request to 253 collides too.
        QVERIFY(tg::CheckFrame(transact(tg::ReqUD2(253))) < 0);
        // One device at 254 is read cleanly.
        bus->removeDevice(bus->deviceAt(6));
        // With device 6 removed only one meter answers 254 and the frame is valid.
        QVERIFY(tg::CheckFrame(transact(tg::ReqUD2(254, false))) >= 0);
        QVERIFY(lineErrors.isEmpty());
    }

    // Devices can also be added from a text description; test254=0 makes a device ignore address
    // 254.
    void testAddressSwitchedOff()
    {
        addMeter(5, 0x12345678);
        QString error;
        QVERIFY2(bus->addDevice(QStringLiteral("en13757:address=6,id=87654321,test254=0"), &error),
                 qPrintable(error));
        // Only the first meter answers 254; the second still answers at its own address.
        const QByteArray a = transact(tg::ReqUD2(254));
        QVERIFY(tg::CheckFrame(a) >= 0);
        // The answer at 254 carries address 5, from the first meter.
        QCOMPARE(uint8_t(a[5]), uint8_t(5));
        QVERIFY(lineErrors.isEmpty());
        QVERIFY(tg::CheckFrame(transact(tg::ReqUD2(6))) >= 0);
    }

    // ---- Echo, pacing, delay ----------------------------------------------

    void echo()
    {
        addMeter(5, 0x12345678);
        // With echo on, the master also gets back its own bytes ahead of any answer.
        bus->echo = true;
        const QByteArray req = tg::ReqUD2(5);
        const QByteArray a = transact(req);
        QVERIFY(a.startsWith(req));
        QVERIFY(tg::CheckFrame(a.mid(req.size())) >= 0);
        // A frame nobody answers is still echoed.
        QCOMPARE(transact(tg::ReqUD2(77)), tg::ReqUD2(77));
        const QByteArray w = tg::SndUD(5, 0x51, H("017A09"));
        // A write comes back as its echo followed by E5.
        QCOMPARE(transact(w), w + E5);
    }

    void pacedAnswerArrivesComplete()
    {
        addMeter(5, 0x12345678);
        // Pacing delivers the answer at the speed of the line; line and device are both set to
        // 9600 so the device hears the request.
        bus->pace = true;
        port->masterSetLine(9600, 2, 8);
        bus->deviceAt(5)->baud = 9600;
        const QByteArray a = transact(tg::ReqUD2(5));
        QVERIFY(tg::CheckFrame(a) >= 0);
        QVERIFY(chunks > 1); // delivered character by character, not in one piece
    }

    // ---- Baud-rate switch --------------------------------------------------

    void baudSwitch_data()
    {
        // CI values of the baud-rate switch and the rate each one sets.
        QTest::addColumn<int>("ci");
        QTest::addColumn<int>("rate");
        QTest::newRow("300") << 0xB8 << 300;
        QTest::newRow("2400") << 0xBB << 2400;
        QTest::newRow("9600") << 0xBD << 9600;
    }

    void baudSwitch()
    {
        QFETCH(int, ci);
        QFETCH(int, rate);
        addMeter(5, 0x12345678);
        port->masterSetLine(2400, 2, 8);
        // The E5 still goes out at the old rate; only later frames use the new one.
        QCOMPARE(transact(tg::SndUD(5, uint8_t(ci))), E5); // acknowledged at the old rate
        QCOMPARE(bus->deviceAt(5)->baud, rate);
        // The 2400 row keeps the rate, so the check that the old rate is no longer understood
        // applies only to the other rows.
        if (rate != 2400)
            QCOMPARE(transact(tg::ReqUD2(5, false)), QByteArray()); // old rate no longer understood
        port->masterSetLine(rate, 2, 8);
        QVERIFY(tg::CheckFrame(transact(tg::ReqUD2(5, false))) >= 0);
    }

    void devicesAtOtherRatesDoNotHear()
    {
        // Device 6 listens at 9600 only: the 2400 request at 254 reaches meter 5 alone, and after
        // the line goes to 9600 only meter 6 answers.
        addMeter(5, 0x12345678);
        addMeter(6, 0x87654321)->baud = 9600;
        QCOMPARE(uint8_t(transact(tg::ReqUD2(254))[5]), uint8_t(5)); // no collision
        port->masterSetLine(9600, 2, 8);
        QCOMPARE(uint8_t(transact(tg::ReqUD2(254, false))[5]), uint8_t(6));
    }

    // ---- Generic meter writes ----------------------------------------------

    void meterWrites()
    {
        sim::En13757Device *m = addMeter(5, 0x12345678);
        // A write of the primary address moves the meter from 5 to 7: 5 no longer answers, 7 does.
        QCOMPARE(transact(tg::SndUD(5, 0x51, H("017A07"))), E5);
        QCOMPARE(transact(tg::ReqUD2(5, false)), QByteArray());
        QByteArray a = transact(tg::ReqUD2(7, false));
        QVERIFY(tg::CheckFrame(a) >= 0);
        QCOMPARE(uint8_t(a[5]), uint8_t(7));
        // A record with the ID sets bytes 7-10 of the answer.
        QCOMPARE(transact(tg::SndUD(7, 0x51, H("0C7934120000"))), E5);
        a = transact(tg::ReqUD2(7));
        QCOMPARE(a.mid(7, 4), H("34120000"));
        // A second ID write with header bytes: the ID changes and the medium goes from 04 to 07,
        // while manufacturer and version stay.
        QCOMPARE(transact(tg::SndUD(7, 0x51, H("0779 78563412 FFFF FF 07"), false)), E5);
        a = transact(tg::ReqUD2(7, true));
        QCOMPARE(a.mid(7, 4), H("78563412"));
        QCOMPARE(a.mid(11, 4).toHex(' '), H("2D4D0107").toHex(' ')); // manufacturer, version kept
        // Application reset with and without sub-code, link reset.
        QCOMPARE(transact(tg::SndUD(7, 0x50, {}, false)), E5);
        // Without a sub-code lastResetSubCode is -1; with one it holds that byte, here 0x30.
        QCOMPARE(m->lastResetSubCode, -1);
        QCOMPARE(transact(tg::SndUD(7, 0x50, H("30"))), E5);
        QCOMPARE(m->lastResetSubCode, 0x30);
        QCOMPARE(transact(tg::SndNke(7)), E5);
        // Unknown records and broken record data are acknowledged and ignored.
        QCOMPARE(transact(tg::SndUD(7, 0x51, H("0FAABBCC"))), E5);
        // A record cut short is acknowledged but leaves the ID unchanged.
        QCOMPARE(transact(tg::SndUD(7, 0x51, H("0C79 1234"), false)), E5);
        QCOMPARE(m->id, uint32_t(0x12345678));
        // An address above 250 is refused by the meter.
        QCOMPARE(transact(tg::SndUD(7, 0x51, H("017AFB"))), E5);
        QCOMPARE(m->address, uint8_t(7));
        // Energy and clock can be set.
        QCOMPARE(transact(tg::SndUD(7, 0x51, H("040610270000 046D 1E 0C 4F 37"), false)), E5);
        QCOMPARE(m->energyKWh, 10000u);
        QCOMPARE(m->meterTime(), QDateTime(QDate(2026, 7, 15), QTime(12, 30)));
    }

    // ---- Faults ------------------------------------------------------------

    void faults_data()
    {
        // Each fault name gives two rows, one set on the whole bus and one on the device alone.
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("perDevice");
        for (const QString &n : sim::FaultNames()) {
            QTest::newRow(qPrintable(n + " bus")) << n << false;
            QTest::newRow(qPrintable(n + " device")) << n << true;
        }
    }

    void faults()
    {
        QFETCH(QString, name);
        QFETCH(bool, perDevice);
        sim::En13757Device *m = addMeter(5, 0x12345678);
        sim::Fault f;
        QVERIFY(sim::FaultFromName(name, &f));
        (perDevice ? m->fault : bus->fault) = {f, true};
        const QByteArray bad = transact(tg::ReqUD2(5));
        const QByteArray good = transact(tg::ReqUD2(5, false)); // once: the next one is clean
        QVERIFY(tg::CheckFrame(good) >= 0);
        // l is the L byte of the clean answer; with four start bytes before the data the checksum
        // sits at l + 4 and the stop byte at l + 5, for example at 7 and 8 when l is 3.
        const int l = uint8_t(good[1]);
        switch (f) {
        case sim::Fault::Silence: QCOMPARE(bad, QByteArray()); break;
        case sim::Fault::Noise:
            // Noise puts one 0xFF before an otherwise valid frame.
            QCOMPARE(uint8_t(bad[0]), uint8_t(0xFF));
            QVERIFY(tg::CheckFrame(bad.mid(1)) >= 0);
            break;
        case sim::Fault::Checksum:
            QCOMPARE(bad.size(), good.size());
            // Checksum spoils only the checksum and keeps size and stop byte; StopByte does the
            // reverse.
            QVERIFY(uint8_t(bad[l + 4]) != tg::Checksum(bad.mid(4, l)));
            QCOMPARE(uint8_t(bad[l + 5]), uint8_t(0x16));
            break;
        case sim::Fault::StopByte:
            QCOMPARE(bad.size(), good.size());
            QCOMPARE(uint8_t(bad[l + 4]), tg::Checksum(bad.mid(4, l)));
            QVERIFY(uint8_t(bad[l + 5]) != 0x16);
            break;
        case sim::Fault::LengthBytes: QVERIFY(bad[1] != bad[2]); break;
        case sim::Fault::SecondStart: QVERIFY(uint8_t(bad[3]) != 0x68); break;
        case sim::Fault::Truncated:
            QVERIFY(bad.size() < good.size());
            QVERIFY(!bad.isEmpty());
            // A truncated answer is the start of the real one, cut short.
            QVERIFY(good.startsWith(bad.left(4)));
            break;
        case sim::Fault::Garbage:
            QVERIFY(!bad.isEmpty());
            // Garbage holds no 0x68 and no 0xE5, so it cannot be read as a frame start or an
            // acknowledgement.
            QVERIFY(!bad.contains(char(0x68)) && !bad.contains(char(0xE5)));
            break;
        case sim::Fault::None: break;
        }
        // Long-frame faults leave an acknowledgement alone and stay armed.
        const bool longOnly = f != sim::Fault::Silence && f != sim::Fault::Noise && f != sim::Fault::Garbage;
        (perDevice ? m->fault : bus->fault) = {f, false};
        const QByteArray ack = transact(tg::SndUD(5, 0x51));
        if (longOnly)
            QCOMPARE(ack, E5);
        else
            QVERIFY(ack != E5);
        QVERIFY(tg::CheckFrame(transact(tg::ReqUD2(5, false))) < 0);
        QVERIFY(tg::CheckFrame(transact(tg::ReqUD2(5, true))) < 0); // always: every answer
    }

    void answerDelayKeepsOrder()
    {
        // The meter answers 30 ms late while echo is on; the echo still comes first and the answer
        // follows it whole.
        addMeter(5, 0x12345678)->answerDelayMs = 30;
        bus->echo = true;
        const QByteArray a = transact(tg::ReqUD2(5));
        QVERIFY(a.startsWith(tg::ReqUD2(5)));
        // The REQ_UD2 short frame is five bytes, so the answer starts at byte 5.
        QVERIFY(tg::CheckFrame(a.mid(5)) >= 0);
    }

    // ---- Replay device, device texts ---------------------------------------

    void replay()
    {
        QTemporaryDir dir;
        const QString f1 = dir.filePath(QStringLiteral("a.hex"));
        const QString f2 = dir.filePath(QStringLiteral("b.hex"));
        // t1 is a long frame from address 3 whose header carries the ID 12345678; t2 is a long
        // frame with L = 3. The device replays them as recorded, though it sits at address 7.
        const QByteArray t1 = tg::Frame(3, H("785634122D4D01040000 0000"));
        const QByteArray t2 = H("68 03 03 68 08 05 72 7F 16");
        QFile a(f1);
        QVERIFY(a.open(QIODevice::WriteOnly));
        // The first file mixes a comment line, ten bytes in upper case on one line and the rest
        // one byte per line, so the reader must accept all of these layouts.
        a.write("# recorded\n" + t1.left(10).toHex(' ').toUpper() + "\n" + t1.mid(10).toHex('\n'));
        a.close();
        QFile b(f2);
        QVERIFY(b.open(QIODevice::WriteOnly));
        b.write(t2.toHex(' ') + "\n");
        b.close();
        QString error;
        // Two file keys give the frames in order; the device's ID is taken from the first frame.
        sim::Device *d = bus->addDevice(QStringLiteral("replay:address=7,file=%1,file=%2").arg(f1, f2), &error);
        QVERIFY2(d, qPrintable(error));
        QCOMPARE(d->address, uint8_t(7));
        QCOMPARE(d->id, uint32_t(0x12345678)); // identity from the first frame
        // Each new request, told by a toggled FCB, plays the next frame, and after the last one
        // the list starts again with t1.
        QCOMPARE(transact(tg::ReqUD2(7, true)), t1);
        QCOMPARE(transact(tg::ReqUD2(7, false)), t2);
        QCOMPARE(transact(tg::ReqUD2(7, true)), t1);
        // Writes are acknowledged, and secondary selection works on the ID taken from the
        // recording.
        QCOMPARE(transact(tg::SndUD(7, 0x5B, H("0102"))), E5);
        QCOMPARE(transact(Select(H("78563412FFFFFFFF"))), E5);
    }

    // Device texts that must be refused, each with a piece of the expected message.
    void deviceTextErrors_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown kind") << "nosuch:address=1" << "unknown kind";
        QTest::newRow("missing kind") << ":address=1" << "kind is missing";
        QTest::newRow("not key=value") << "en13757:address" << "not key=value";
        QTest::newRow("unknown key") << "en13757:colour=red" << "unknown parameter";
        // 251 is outside the address range 0..250.
        QTest::newRow("address too big") << "en13757:address=251" << "0..250";
        QTest::newRow("id not hex digits") << "en13757:id=12G4" << "digits 0-9 or A-F";
        // Nine digits are too many for the ID.
        QTest::newRow("id too long") << "en13757:id=123456789" << "digits 0-9 or A-F";
        QTest::newRow("manufacturer") << "en13757:man=K1R" << "three letters";
        QTest::newRow("baud") << "en13757:baud=1234" << "baud rate";
        QTest::newRow("fault") << "en13757:fault=smoke" << "unknown fault";
        QTest::newRow("replay without file") << "replay:address=1" << "file=PATH";
        QTest::newRow("replay unreadable") << "replay:file=/nonexistent/x.hex" << "cannot read";
    }

    void deviceTextErrors()
    {
        QFETCH(QString, text);
        QFETCH(QString, message);
        QString error;
        QVERIFY(!sim::CreateDevice(text, &error));
        QVERIFY2(error.contains(message), qPrintable(error));
    }

    void replayRejectsBadHex()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("bad.hex"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("68 03 03\n68 08 5 72 7F 16\n");
        f.close();
        QString error;
        QVERIFY(!sim::CreateDevice(QStringLiteral("replay:file=") + path, &error));
        QVERIFY2(error.contains(QStringLiteral("line 2")) && error.contains(QStringLiteral("\"5\"")), qPrintable(error));
    }

    void deviceTextKeys()
    {
        QString error;
        // Every key at once: id is read as hex (1234 gives 0x1234), man is upper-cased, version
        // and status may be written with 0x, and fault=noise:once sets both the fault and once.
        auto d = sim::CreateDevice(QStringLiteral("en13757:address=9,id=1234,man=abc,version=0x20,medium=7,status=0x80,baud=9600,fault=noise:once,delay=5"), &error);
        QVERIFY2(d, qPrintable(error));
        QCOMPARE(d->address, uint8_t(9));
        QCOMPARE(d->id, uint32_t(0x1234));
        QCOMPARE(d->manufacturerText(), QStringLiteral("ABC"));
        QCOMPARE(d->version, uint8_t(0x20));
        QCOMPARE(d->medium, uint8_t(7));
        QCOMPARE(d->status, uint8_t(0x80));
        QCOMPARE(d->baud, 9600);
        QCOMPARE(d->fault.fault, sim::Fault::Noise);
        QVERIFY(d->fault.once);
        QCOMPARE(d->answerDelayMs, 5);
    }

    // ---- Log, TCP ----------------------------------------------------------

    void log()
    {
        addMeter(5, 0x12345678);
        QByteArray bad = tg::ReqUD2(5);
        // Zeroing the checksum byte makes the first frame invalid, so the bus logs it as ignored
        // and answers nothing.
        bad[3] = 0;
        transact(bad);
        transact(tg::ReqUD2(5));
        const QList<sim::LogEntry> log = bus->log();
        // Three entries: the ignored frame, the good request and the answer.
        QCOMPARE(log.size(), 3);
        QVERIFY(log[0].fromMaster && log[0].note.contains(QStringLiteral("ignored")));
        QCOMPARE(log[1].bytes, tg::ReqUD2(5));
        QVERIFY(log[1].fromMaster);
        QVERIFY(!log[2].fromMaster);
        QVERIFY(tg::CheckFrame(log[2].bytes) >= 0);
        QVERIFY(log[2].time.isValid());
        const QString line = bus->logText().at(1);
        // Log lines show the direction as M>S or S>M and the bytes in upper-case hex, here the
        // bytes of tg::ReqUD2(5).
        QVERIFY2(line.contains(QStringLiteral(" M>S 10 7B 05 80 16")), qPrintable(line));
        QVERIFY(bus->logText().at(2).contains(QStringLiteral(" S>M 68 ")));
    }

    void tcpLine()
    {
        addMeter(5, 0x12345678);
        QString error;
        // Port 0 lets the system pick a free port, which listenTcp returns; a zero result comes
        // with the error text.
        const quint16 p = bus->listenTcp(0, &error);
        QVERIFY2(p, qPrintable(error));
        QTcpSocket s;
        s.connectToHost(QStringLiteral("127.0.0.1"), p);
        QVERIFY(s.waitForConnected(3000));
        s.write(tg::ReqUD2(254));
        QByteArray a;
        // TCP may split the answer, so bytes are collected until they form a whole frame or three
        // seconds pass.
        QTRY_VERIFY_WITH_TIMEOUT((a += s.readAll(), tg::CheckFrame(a) >= 0), 3000);
        // A single meter answers 254 with its own address, 5.
        QCOMPARE(uint8_t(a[5]), uint8_t(5));
    }
};

// Runs the tests with a QCoreApplication, no GUI.
QTEST_GUILESS_MAIN(TestBus)
#include "tst_bus.moc"
