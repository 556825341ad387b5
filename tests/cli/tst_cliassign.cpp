// Address plans and the assignment run: the plan file, its conflicts and
// order, and tessam-cli assign against simulated buses (all devices at 0,
// an exchange of addresses, refused writes, a vanishing device, a collision
// at 253, cancel and resume).
#include "cli/commands.h"
#include "link/mb_sio.h"
#include "shell/core/assign.h"
#include "sim/bus.h"
#include "sim/device.h"

#include <QBuffer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTemporaryDir>
#include <QTextStream>
#include <QtTest>

namespace {

struct Result {
    int rc = -1;
    QString out;
    QString err;
};

// Runs the assign command in this process with an empty input device and string-backed output
// streams, flushed before returning.
Result Call(const QStringList &args)
{
    Result r;
    QTextStream out(&r.out);
    QTextStream err(&r.err);
    QBuffer in;
    in.open(QIODevice::ReadOnly);
    cli::Io io{out, err, in};
    r.rc = cli::CmdAssign(args, io);
    out.flush();
    err.flush();
    return r;
}

// Always writes plan.csv in the given directory, so the assign run can write its results back to
// this same path, where ReadPlan later finds them.
QString Write(const QTemporaryDir &dir, const QString &text)
{
    const QString path = dir.filePath(QStringLiteral("plan.csv"));
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(text.toUtf8());
    return path;
}

// A parse error only produces a warning; the caller gets whatever PlanFromCsv left in the plan.
TAddressPlan ReadPlan(const QString &path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    TAddressPlan plan;
    QString error;
    if (!PlanFromCsv(QString::fromUtf8(f.readAll()), &plan, &error))
        qWarning() << error;
    return plan;
}

// Manufacturer, version and medium are fixed, so found devices differ only in address and ID.
TFoundDevice Found(int address, const QString &id)
{
    TFoundDevice d;
    d.address = address;
    d.id = id;
    d.manufacturer = QStringLiteral("ABC");
    d.version = 1;
    d.medium = 4;
    return d;
}

// A bus whose devices never share a primary address unless they started on one.
struct AddressWatch {
    sim::Bus &bus;
    QSet<int> startShared;
    bool clash = false;
    explicit AddressWatch(sim::Bus &b) : bus(b)
    {
        QHash<int, int> n;
        for (sim::Device *d : bus.devices())
            ++n[d->address];
        for (auto it = n.cbegin(); it != n.cend(); ++it)
            if (it.value() > 1)
                startShared << it.key();
    }
    void check()
    {
        QHash<int, int> n;
        for (sim::Device *d : bus.devices())
            if (++n[d->address] > 1 && !startShared.contains(d->address))
                clash = true;
    }
};

} // namespace

class TstCliAssign : public QObject {
    Q_OBJECT
    std::unique_ptr<sim::Bus> bus;

    void makeBus(const QStringList &devices, const char *port = "assign")
    {
        bus = std::make_unique<sim::Bus>();
        for (const QString &d : devices) {
            QString error;
            QVERIFY2(bus->addDevice(d, &error), qPrintable(error));
        }
        bus->publishMem(QString::fromLatin1(port));
    }
    // Returns -1 when no device has that ID; the comparison is exact, so callers give IDs in upper
    // case.
    int addressOf(const QString &id) const
    {
        for (sim::Device *d : bus->devices())
            if (d->idText() == id)
                return d->address;
        return -1;
    }

private slots:
    void cleanup() { bus.reset(); }

    // Row IDs are stored in upper case, an empty new_address leaves the row unplanned, and address
    // is -1 when the file has no address column.
    void planFile()
    {
        TAddressPlan plan;
        QString error;
        QVERIFY(PlanFromCsv(QStringLiteral("id,new_address,note\r\n1234abcd,7,\"left, as is\"\r\n55555555,,\r\n"), &plan, &error));
        QCOMPARE(plan.rows.size(), 2);
        QCOMPARE(plan.rows.at(0).id, QStringLiteral("1234ABCD"));
        QCOMPARE(plan.rows.at(0).newAddress, 7);
        QCOMPARE(plan.rows.at(0).address, -1);
        QVERIFY(!plan.rows.at(1).planned());
        // Selection by ID alone: everything else a wildcard.
        QCOMPARE(plan.rows.at(0).selection().toHex(' '), QByteArray("cd ab 34 12 ff ff ff ff"));
        plan.setResult(0, QStringLiteral("done"));
        // Writing back keeps the ID as it was written in the file ("1234abcd") and the quoted
        // note, and adds a result column.
        QCOMPARE(PlanToCsv(plan), QStringLiteral("id,new_address,note,result\r\n1234abcd,7,\"left, as is\",done\r\n55555555,,,\r\n"));

        // A site list saved with new addresses is a plan with the full secondary address.
        QVERIFY(PlanFromCsv(QStringLiteral("address,id,manufacturer,version,medium,medium_name,type,found_by,port,baud,new_address\r\n"
                                           "0,1A2B3C4D,ABC,01,07,Water,EN1434,address,COM1,2400,5\r\n"),
                            &plan, &error));
        QCOMPARE(plan.rows.at(0).address, 0);
        // With a full secondary address the wildcards are replaced: ABC packs to 0x0443 (1·1024 +
        // 2·32 + 3), low byte first, then version 01 and medium 07.
        QCOMPARE(plan.rows.at(0).selection().toHex(' '), QByteArray("4d 3c 2b 1a 43 04 01 07"));

        QVERIFY(!PlanFromCsv(QStringLiteral("id,address\r\n12345678,1\r\n"), &plan, &error));
        QVERIFY(error.contains(QStringLiteral("new_address")));
        QVERIFY(!PlanFromCsv(QStringLiteral("id,new_address\r\n1234567,1\r\n"), &plan, &error));
        // Rows are numbered with the header as row 1.
        QCOMPARE(error, QStringLiteral("Row 2: id must be 8 hex digits."));
        QVERIFY(!PlanFromCsv(QStringLiteral("id,new_address\r\n12345678,300\r\n"), &plan, &error));
    }

    void conflicts_data()
    {
        QTest::addColumn<QString>("plan");
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("conflict");
        // The bus holds two devices at 0 and one at 9; a target of 9 is a conflict only while the
        // device at 9 is not moved away by the plan.
        QTest::newRow("fine") << "address,id,new_address\n0,11111111,1\n0,22222222,2\n" << 0 << "";
        QTest::newRow("twice") << "address,id,new_address\n0,11111111,1\n0,22222222,1\n" << 1 << "new address 1 is planned twice";
        QTest::newRow("not primary") << "address,id,new_address\n0,11111111,253\n" << 0 << "new address 253 is not a primary address (0..250)";
        QTest::newRow("used by another") << "address,id,new_address\n0,11111111,9\n" << 0 << "address 9 is used by a device that is not in the plan";
        QTest::newRow("freed by the plan") << "address,id,new_address\n9,33333333,10\n0,11111111,9\n" << 1 << "";
    }
    void conflicts()
    {
        QFETCH(QString, plan);
        QFETCH(int, row);
        QFETCH(QString, conflict);
        TAddressPlan p;
        QString error;
        QVERIFY2(PlanFromCsv(plan, &p, &error), qPrintable(error));
        QList<TFoundDevice> bus{Found(0, "11111111"), Found(0, "22222222"), Found(9, "33333333")};
        // Checks one row against the rest of the plan and the found devices; several conflicts are
        // joined with "; ".
        const QStringList c = PlanConflicts(p, row, bus);
        QCOMPARE(c.join(QLatin1String("; ")), conflict);
    }

    void numberFrom()
    {
        TAddressPlan p = PlanFromDevices({Found(0, "30000000"), Found(0, "10000000"), Found(0, "20000000")}, {});
        NumberFrom(&p, 5, false);
        QCOMPARE((QList<int>{p.rows[0].newAddress, p.rows[1].newAddress, p.rows[2].newAddress}), (QList<int>{5, 6, 7}));
        // From 249 only 249 and 250 remain in the primary range, so one of the three rows gets no
        // address (-1).
        NumberFrom(&p, 249, true);
        QCOMPARE((QList<int>{p.rows[0].newAddress, p.rows[1].newAddress, p.rows[2].newAddress}), (QList<int>{-1, 249, 250}));
    }

    // Exchanges and chains are ordered so that no target is taken; a cycle uses a free address.
    void order()
    {
        TAddressPlan p;
        QString error;
        QVERIFY(PlanFromCsv(QStringLiteral("address,id,new_address\n1,AAAAAAAA,2\n2,BBBBBBBB,1\n3,CCCCCCCC,4\n4,DDDDDDDD,5\n"), &p, &error));
        QList<TAssignMove> moves;
        QStringList notes;
        QVERIFY(PlanMoves(p, {}, &moves, &notes, &error));
        QStringList seq;
        for (const TAssignMove &m : moves)
            seq << QStringLiteral("%1:%2>%3%4").arg(p.rows.at(m.row).id.left(1)).arg(m.from).arg(m.to).arg(m.temporary ? "t" : "");
        // D frees 4 before C takes it. A and B swap, so A first moves to 250, the highest address
        // still free, then B goes to 1 and A to 2. "t" marks the temporary move.
        QCOMPARE(seq, (QStringList{"D:4>5", "C:3>4", "A:1>250t", "B:2>1", "A:250>2"}));
        QCOMPARE(notes.size(), 1);
        QVERIFY(notes.first().contains(QStringLiteral("free address 250")));
    }

    // Twelve devices at address 0 with hex-digit IDs, a plan of IDs only: one run.
    void twelveAtZero()
    {
        QStringList devices, plan{QStringLiteral("id,new_address")};
        for (int i = 1; i <= 12; ++i) {
            // The number is formatted in base 16 with two digits and upper case, so i = 10 gives
            // ID 1A2B3C0A and i = 12 gives 1A2B3C0C.
            const QString id = QStringLiteral("1A2B3C%1").arg(i, 2, 16, QLatin1Char('0')).toUpper();
            devices << QStringLiteral("en13757:address=0,id=%1,man=ABC,version=1,medium=7").arg(id);
            plan << QStringLiteral("%1,%2").arg(id).arg(i);
        }
        makeBus(devices);
        AddressWatch watch(*bus);
        // The watch checks addresses after every logged frame, so even a brief shared address
        // during the run is seen.
        connect(bus.get(), &sim::Bus::logged, this, [&] { watch.check(); });
        QTemporaryDir dir;
        const QString path = Write(dir, plan.join(QLatin1Char('\n')) + QLatin1Char('\n'));
        const Result r = Call({"--port", "mem:assign", "--plan", path});
        QCOMPARE(r.rc, 0);
        QVERIFY2(r.out.contains(QStringLiteral("12 done, 0 failed")), qPrintable(r.out + r.err));
        for (int i = 1; i <= 12; ++i)
            QCOMPARE(addressOf(QStringLiteral("1A2B3C%1").arg(i, 2, 16, QLatin1Char('0')).toUpper()), i);
        QVERIFY(!watch.clash);
        const TAddressPlan after = ReadPlan(path);
        for (const TPlanRow &row : after.rows)
            QCOMPARE(row.result, QStringLiteral("done"));
        // Done is done: a second run sends nothing and says so.
        bus->clearLog();
        // Rows already marked done are not handled again: the second run leaves the bus log empty.
        const Result again = Call({"--port", "mem:assign", "--plan", path, "--json"});
        QCOMPARE(again.rc, 0);
        QVERIFY(bus->log().isEmpty());
    }

    // Two devices exchange addresses through a free one, never sharing one; the
    // device that sits on the free addresses' top is left alone.
    void exchange()
    {
        // The device at 250 is also in the plan and keeps its address, so the swap has to use 249.
        makeBus({"en13757:address=1,id=AAAA0001,man=ABC,version=1,medium=7",
                 "en13757:address=2,id=BBBB0002,man=ABC,version=1,medium=7",
                 "en13757:address=250,id=CCCC0003,man=ABC,version=1,medium=7"});
        AddressWatch watch(*bus);
        connect(bus.get(), &sim::Bus::logged, this, [&] { watch.check(); });
        QTemporaryDir dir;
        const QString path = Write(dir, QStringLiteral("address,id,new_address\n1,AAAA0001,2\n2,BBBB0002,1\n250,CCCC0003,250\n"));
        // A dry run without --port sends nothing; it prints the plan and the frame it would send,
        // an SND_UD to 253 (FD) with 01 7A F9, which sets address 249.
        const Result dry = Call({"--plan", path, "--dry-run"});
        QCOMPARE(dry.rc, 0);
        QVERIFY2(dry.out.contains(QStringLiteral("goes to the free address 249 first")), qPrintable(dry.out));
        QVERIFY(dry.out.contains(QStringLiteral("write: 68 06 06 68 53 FD 51 01 7A F9")));
        QVERIFY(bus->log().isEmpty());
        const Result r = Call({"--port", "mem:assign", "--plan", path});
        QCOMPARE(r.rc, 0);
        QCOMPARE(addressOf("AAAA0001"), 2);
        QCOMPARE(addressOf("BBBB0002"), 1);
        QCOMPARE(addressOf("CCCC0003"), 250);
        QVERIFY(!watch.clash);
    }

    // A refused write, a device that leaves the bus and a collision at 253 are
    // each reported with their step; the others are done.
    void failures()
    {
        // Device 1 refuses writes, device 2 leaves the bus, devices 3 and 4 share an ID with
        // different manufacturers, and device 5 is ordinary.
        makeBus({"en13757:address=1,id=10000001,man=ABC,version=1,medium=7,readonly=1",
                 "en13757:address=2,id=10000002,man=ABC,version=1,medium=7,vanish=2",
                 "en13757:address=3,id=10000003,man=ABC,version=1,medium=7",
                 "en13757:address=4,id=10000003,man=XYZ,version=1,medium=7",
                 "en13757:address=5,id=10000005,man=ABC,version=1,medium=7"});
        QTemporaryDir dir;
        // The plan has no manufacturer column, so the selection of 10000003 also matches the
        // device at 4 and two devices answer at 253.
        const QString path = Write(dir, QStringLiteral("address,id,new_address\n1,10000001,11\n2,10000002,12\n3,10000003,13\n5,10000005,15\n"));
        const Result r = Call({"--port", "mem:assign", "--plan", path, "--retries", "1", "--json"});
        // Some rows failed and one was done, which gives the partial exit code.
        QCOMPARE(r.rc, int(cli::ExitPartial));
        QJsonArray rows = QJsonDocument::fromJson(r.out.toUtf8()).object().value(QStringLiteral("rows")).toArray();
        QCOMPARE(rows.size(), 4);
        QCOMPARE(rows.at(0).toObject().value(QStringLiteral("result")).toString(), QStringLiteral("failed: write refused"));
        QVERIFY(rows.at(1).toObject().value(QStringLiteral("result")).toString().startsWith(QStringLiteral("failed: ")));
        QCOMPARE(rows.at(2).toObject().value(QStringLiteral("result")).toString(), QStringLiteral("failed: collision at 253"));
        QCOMPARE(rows.at(3).toObject().value(QStringLiteral("result")).toString(), QStringLiteral("done"));
        QCOMPARE(addressOf("10000001"), 1);
        QCOMPARE(addressOf("10000005"), 15);
        // No device on the bus stays selected after a failure.
        for (sim::Device *d : bus->devices())
            QVERIFY(!d->selected || d->vanishAfter == 0);
        QCOMPARE(ReadPlan(path).rows.at(0).result, QStringLiteral("failed: write refused"));
    }

    // Cancel ends the run between devices; the rows not reached are skipped,
    // and a second run finishes the plan.
    void cancelAndResume()
    {
        // Four devices at 0 with IDs 20000001..20000004, each planned to the address equal to its
        // last digit.
        QStringList devices, plan{QStringLiteral("address,id,new_address")};
        for (int i = 1; i <= 4; ++i) {
            devices << QStringLiteral("en13757:address=0,id=2000000%1,man=ABC,version=1,medium=7").arg(i);
            plan << QStringLiteral("0,2000000%1,%1").arg(i);
        }
        makeBus(devices);
        QTemporaryDir dir;
        const QString path = Write(dir, plan.join(QLatin1Char('\n')) + QLatin1Char('\n'));
        TAddressPlan p = ReadPlan(path);
        TMB_Sio sio;
        // No pauses and no command delay; keeping the port open lets both Run calls share it,
        // which is why it is closed at the end.
        sio.ClosePauseMs = 0;
        sio.SetCommandDelay(0);
        sio.SetKeepOpen(true);
        sio.SetDeviceName(QStringLiteral("mem:assign"));
        sio.SetBaud(3);
        TAddressAssigner assigner(sio);
        int results = 0;
        assigner.OnResult = [&](int, const QString &) { ++results; };
        // ShouldStop turns true once two results are in, so the run stops between devices and the
        // rest of the rows are marked skipped.
        assigner.ShouldStop = [&] { return results >= 2; };
        QString error;
        QVERIFY(!assigner.Run(&p, {}, &error));
        QVERIFY(assigner.Cancelled());
        QCOMPARE(p.rows.at(0).result, QStringLiteral("done"));
        QCOMPARE(p.rows.at(1).result, QStringLiteral("done"));
        QCOMPARE(p.rows.at(2).result, QStringLiteral("skipped"));
        QCOMPARE(p.rows.at(3).result, QStringLiteral("skipped"));
        // A done row gets its new address written into the plan.
        QCOMPARE(p.rows.at(0).address, 1);

        assigner.ShouldStop = nullptr;
        QVERIFY(assigner.Run(&p, {}, &error));
        // The second run handles only the two skipped rows; rows already done are not counted
        // again.
        QCOMPARE(assigner.Done(), 2);
        for (int i = 1; i <= 4; ++i)
            QCOMPARE(addressOf(QStringLiteral("2000000%1").arg(i)), i);
        sio.Close();
    }
};

// Runs without a GUI application object.
QTEST_GUILESS_MAIN(TstCliAssign)
#include "tst_cliassign.moc"
