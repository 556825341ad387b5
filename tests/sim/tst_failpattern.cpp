// The simulator's fail=PATTERN[:FAULT] key: readouts, started by SND_NKE or a
// selection, fail where the repeating pattern holds a 1.
#include "link/memport.h"
#include "sim/bus.h"
#include "sim/registry.h"
#include "support/telegrams.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTest>
#include <QTimer>

// Plays the bus master against a sim::Bus through its memory port: bytes the device sends arrive
// through toMaster in received, and each data row builds a new bus that cleanup deletes.
class TestFailPattern : public QObject {
    Q_OBJECT

    sim::Bus *bus = nullptr;
    MemPort *port = nullptr;
    // Filled by the toMaster connection made in pattern(); transact clears it before every
    // request, so it holds one answer at a time.
    QByteArray received;

    // Writes the request, then waits in 60 ms slices until a slice adds no byte or 5 s have
    // passed, and returns all bytes gathered; a silent device yields an empty array after one
    // slice.
    QByteArray transact(const QByteArray &request)
    {
        received.clear();
        port->masterWrite(request);
        QElapsedTimer total;
        total.start();
        while (total.elapsed() < 5000) {
            const qsizetype seen = received.size();
            QEventLoop loop;
            QTimer::singleShot(60, Qt::PreciseTimer, &loop, &QEventLoop::quit);
            loop.exec();
            if (received.size() == seen)
                break;
        }
        return received;
    }

    // "ok" (E5 then a valid long frame), "silent" (nothing at all) or
    // "damaged" (E5, then a long frame with a wrong checksum).
    QString readout(bool bySelection)
    {
        // The selection goes to 253 with ID 12345678 low byte first, followed by four FF bytes, so
        // the readout then asks 253; without selection SND_NKE and REQ_UD2 both go to primary
        // address 5.
        QByteArray start = bySelection ? transact(tg::SndUD(0xFD, 0x52, QByteArray::fromHex("78563412FFFFFFFF")))
                                       : transact(tg::SndNke(5));
        const QByteArray answer = transact(tg::ReqUD2(bySelection ? 253 : 5));
        // Silent means that neither the start nor the request got a single byte back.
        if (start.isEmpty() && answer.isEmpty())
            return QStringLiteral("silent");
        // Anything other than a lone E5 followed by a long frame (starting 0x68, at least 9 bytes)
        // is reported as unexpected, so the comparison fails visibly.
        if (start != QByteArray(1, char(0xE5)) || answer.size() < 9 || uint8_t(answer.at(0)) != 0x68)
            return QStringLiteral("unexpected");
        // The checksum is the byte sum mod 256 from index 4 (the C field after 68 L L 68) up to
        // the byte before the checksum; the checksum itself is second to last, before the 16 stop
        // byte.
        uint8_t sum = 0;
        for (qsizetype i = 4; i < answer.size() - 2; ++i)
            sum = uint8_t(sum + uint8_t(answer.at(i)));
        return sum == uint8_t(answer.at(answer.size() - 2)) ? QStringLiteral("ok") : QStringLiteral("damaged");
    }

private slots:
    void cleanup()
    {
        // Deleting the bus after each row lets the next row start with a fresh device and a fresh
        // pattern position.
        delete bus;
        bus = nullptr;
    }

    void pattern_data()
    {
        QTest::addColumn<QString>("device");
        QTest::addColumn<bool>("bySelection");
        QTest::addColumn<QStringList>("expect");
        const QString ok = QStringLiteral("ok");
        // With 01 the first readout uses digit 0 (ok) and the second uses digit 1 (fails), then
        // the pattern repeats; with no fault name the failure is silence.
        QTest::newRow("every other, silent") << "en13757:address=5,id=12345678,fail=01" << false
                                             << QStringList{ok, "silent", ok, "silent", ok};
        // Readouts 3 and 4 hit the 1 digits and, with the checksum fault, answer with a damaged
        // frame; the fifth wraps round to digit 0 and is ok again.
        QTest::newRow("0011 with checksum") << "en13757:address=5,id=12345678,fail=0011:checksum" << false
                                            << QStringList{ok, ok, "damaged", "damaged", ok};
        QTest::newRow("selection starts a readout") << "en13757:address=5,id=12345678,fail=01" << true
                                                    << QStringList{ok, "silent", ok, "silent"};
        QTest::newRow("no pattern") << "en13757:address=5,id=12345678" << false << QStringList{ok, ok, ok};
    }
    void pattern()
    {
        QFETCH(QString, device);
        QFETCH(bool, bySelection);
        QFETCH(QStringList, expect);
        bus = new sim::Bus(this);
        port = bus->publishMem(QStringLiteral("failpattern"));
        port->masterOpened();
        port->masterSetLine(2400, 2, 8);
        connect(port, &MemPort::toMaster, this, [this](const QByteArray &b) { received += b; });
        QString error;
        QVERIFY2(bus->addDevice(device, &error), qPrintable(error));
        QStringList got;
        // One readout per expected entry, so rows longer than their pattern show it wrapping
        // round.
        for (int i = 0; i < expect.size(); ++i)
            got << readout(bySelection);
        QCOMPARE(got, expect);
    }

    void badPattern_data()
    {
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("error");
        QTest::newRow("letters") << "en13757:fail=0x1"
                                 << "device \"en13757:fail=0x1\": fail=0x1: the pattern must be 1 to 64 digits 0 or 1 (1: that readout fails)";
        QTest::newRow("empty") << "en13757:fail="
                               << "device \"en13757:fail=\": fail=: the pattern must be 1 to 64 digits 0 or 1 (1: that readout fails)";
        // An empty expected text makes this row check only that the message contains the
        // unknown-fault wording.
        QTest::newRow("unknown fault") << "en13757:fail=01:loud" << "";
    }
    void badPattern()
    {
        QFETCH(QString, device);
        QFETCH(QString, error);
        QString got;
        // CreateDevice is called without a bus and must refuse the description, leaving its
        // message in got.
        QVERIFY(!sim::CreateDevice(device, &got));
        if (error.isEmpty())
            QVERIFY(got.contains(QLatin1String("unknown fault after ':'")));
        else
            QCOMPARE(got, error);
    }
};

QTEST_GUILESS_MAIN(TestFailPattern)
#include "tst_failpattern.moc"
