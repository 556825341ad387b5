// Chart series from lists of readings: consumption per month, the marks of a
// counter that went backwards and of missing values or months, date order;
// the charts of a multi-storage readout (golden telegram charts/history.hex);
// the SVG drawing read back for its values.
#include "mbus/chart.h"
#include "mbus/chartsvg.h"
#include "mbus/telegram.h"
#include "support/telegrams.h"

#include <QXmlStreamReader>
#include <QtTest>

using chart::Mark;

namespace {

// "31.01.26=100 Litre" -> one reading; "31.01.26=" a reading without value.
QList<chart::Reading> Readings(const QStringList &items)
{
    // Each item is split at its first '=': the date is the text before it, the value is the rest
    // up to the first space, and the unit is everything after that space, so "Storage 0=5 m^3/h"
    // gives date "Storage 0", value "5", unit "m^3/h". The Reading is filled in the order date,
    // value, unit.
    QList<chart::Reading> out;
    for (const QString &s : items) {
        // An item without '=' becomes a date only; its value and unit stay empty.
        const QString date = s.section(QLatin1Char('='), 0, 0);
        const QString rest = s.section(QLatin1Char('='), 1);
        out.append(chart::Reading{date, rest.section(QLatin1Char(' '), 0, 0), rest.section(QLatin1Char(' '), 1)});
    }
    return out;
}

// Each point as "label value consumption mark" ("-" for none), oldest first.
QStringList Describe(const chart::Series &s)
{
    // Values and consumptions go through chart::NumberText, so the expected rows depend on its
    // formatting; for example, "000000.50" is written as "0.5".
    QStringList out;
    for (const chart::Point &p : s.points)
        out << QStringLiteral("%1 %2 %3 %4")
                   .arg(p.label, p.value ? chart::NumberText(*p.value) : QStringLiteral("-"),
                        p.consumption ? chart::NumberText(*p.consumption) : QStringLiteral("-"), chart::MarkName(p.mark));
    return out;
}

// One panel is made for each element of class "series". Every later reading, consumption or mark
// element is added to the newest panel, so the panels follow the element order of the SVG and not
// its nesting.
struct SvgPanel {
    QString title, unit;
    QStringList readings;    // "label=value"
    QStringList consumption; // "label=value/mark"
    QStringList marks;       // "label=mark"
};

QList<SvgPanel> ReadSvg(const QString &svg)
{
    // Start elements are visited at any depth. Reading, consumption and mark elements that come
    // before the first series are dropped.
    QList<SvgPanel> out;
    QXmlStreamReader x(svg);
    while (!x.atEnd()) {
        if (x.readNext() != QXmlStreamReader::StartElement)
            continue;
        const auto a = x.attributes();
        const QString cls = a.value(QStringLiteral("class")).toString();
        const QString label = a.value(QStringLiteral("data-label")).toString();
        if (cls == QLatin1String("series"))
            out.append(SvgPanel{a.value(QStringLiteral("data-title")).toString(), a.value(QStringLiteral("data-unit")).toString(), {}, {}, {}});
        else if (cls == QLatin1String("reading") && !out.isEmpty())
            out.last().readings << label + QLatin1Char('=') + a.value(QStringLiteral("data-value")).toString();
        else if (cls == QLatin1String("consumption") && !out.isEmpty())
            out.last().consumption << label + QLatin1Char('=') + a.value(QStringLiteral("data-value")).toString() + QLatin1Char('/')
                                          + a.value(QStringLiteral("data-mark")).toString();
        else if (cls == QLatin1String("mark") && !out.isEmpty())
            out.last().marks << label + QLatin1Char('=') + a.value(QStringLiteral("data-mark")).toString();
    }
    // A parse error only gives a warning; the panels read up to that point are still returned, and
    // the count checks then fail.
    if (x.hasError())
        qWarning("SVG: %s", qPrintable(x.errorString()));
    return out;
}

QList<mbus::Telegram> HistoryReadout()
{
    // The golden frame decodes to one telegram, which is wrapped as a one-telegram readout.
    const QByteArray frame = tg::Load(QStringLiteral("charts/history.hex"));
    return {mbus::Decode(frame)};
}

} // namespace

// QtTest runs each test slot with the rows of its matching _data slot.
class TstChartModel : public QObject {
    Q_OBJECT
private slots:
    void fromReadings_data();
    void fromReadings();
    void parse_data();
    void parse();
    void historyReadout();
    void svgHoldsTheValues();
    void svgOfNothing();
};

void TstChartModel::fromReadings_data()
{
    QTest::addColumn<QStringList>("readings");
    QTest::addColumn<bool>("cumulative");
    QTest::addColumn<QStringList>("points");
    QTest::addColumn<QString>("unit");

    // The first point has no earlier point, so its consumption is "-". The others are differences:
    // 150-100=50 and 175-150=25.
    QTest::newRow("consumption per month")
        << QStringList{"31.12.25=100 Litre", "31.01.26=150 Litre", "28.02.26=175 Litre"} << true
        << QStringList{"31.12.25 100 - none", "31.01.26 150 50 none", "28.02.26 175 25 none"} << "Litre";
    // The readings are sorted by date before the differences are taken, so the rows match the case
    // above.
    QTest::newRow("newest first is put in date order")
        << QStringList{"28.02.26=175 Litre", "31.01.26=150 Litre", "31.12.25=100 Litre"} << true
        << QStringList{"31.12.25 100 - none", "31.01.26 150 50 none", "28.02.26 175 25 none"} << "Litre";
    // 0.40-0.50 gives -0.1, which is kept and marked backwards; the next step, 0.45-0.40=0.05, is
    // ordinary.
    QTest::newRow("counter went backwards")
        << QStringList{"01.11.25=000000.50 m^3", "01.12.25=000000.40 m^3", "01.01.26=000000.45 m^3"} << true
        << QStringList{"01.11.25 0.5 - none", "01.12.25 0.4 -0.1 backwards", "01.01.26 0.45 0.05 none"} << "m^3";
    // "00F00150" is not a number, so that point has no value. The point after it has no
    // predecessor value either, so it is also marked missing without consumption; only 180-175=5
    // is computed.
    QTest::newRow("missing value")
        << QStringList{"31.12.25=100 Litre", "31.01.26=00F00150 Litre", "28.02.26=175 Litre", "31.03.26=180 Litre"} << true
        << QStringList{"31.12.25 100 - none", "31.01.26 - - missing", "28.02.26 175 - missing", "31.03.26 180 5 none"}
        << "Litre";
    // December is missing between month-start readings, so a point is inserted with the same
    // "_00:00" form. January then has no consumption and is marked missing; February gives
    // 45-40=5.
    QTest::newRow("missing month inserted, written like its neighbours")
        << QStringList{"01.10.25_00:00=10 kWh", "01.11.25_00:00=20 kWh", "01.01.26_00:00=40 kWh", "01.02.26_00:00=45 kWh"}
        << true
        << QStringList{"01.10.25_00:00 10 - none", "01.11.25_00:00 20 10 none", "01.12.25_00:00 - - missing",
                       "01.01.26_00:00 40 - missing", "01.02.26_00:00 45 5 none"}
        << "kWh";
    // Year-end readings are one year apart, so no months are filled in; each step is a plain 100.
    QTest::newRow("yearly values are not filled with months")
        << QStringList{"31.12.23=100 MWh", "31.12.24=200 MWh", "31.12.25=300 MWh"} << true
        << QStringList{"31.12.23 100 - none", "31.12.24 200 100 none", "31.12.25 300 100 none"} << "MWh";
    // Mixed days of the month are only sorted: 10-5=5, 20-10=10 and 30-20=10.
    QTest::newRow("end and middle of month: no months inserted")
        << QStringList{"31.01.26=10 Litre", "28.02.26=30 Litre", "15.01.26=5 Litre", "15.02.26=20 Litre"} << true
        << QStringList{"15.01.26 5 - none", "31.01.26 10 5 none", "15.02.26 20 10 none", "28.02.26 30 10 none"} << "Litre";
    // A reading in a unit other than the series unit ("Litre", from the first reading) is treated
    // like a missing value.
    QTest::newRow("another unit counts as missing")
        << QStringList{"31.12.25=100 Litre", "31.01.26=150 m^3", "28.02.26=175 Litre"} << true
        << QStringList{"31.12.25 100 - none", "31.01.26 - - missing", "28.02.26 175 - missing"} << "Litre";
    // The labels are not dates, so the given order is kept. With cumulative false, no consumption
    // is computed.
    QTest::newRow("without dates the order stays")
        << QStringList{"Storage 0=5 m^3/h", "Storage 5=7 m^3/h", "Storage 2=6 m^3/h"} << false
        << QStringList{"Storage 0 5 - none", "Storage 5 7 - none", "Storage 2 6 - none"} << "m^3/h";
    // A date with a time and a plain ISO date are sorted together: 12500000-12000000=500000.
    QTest::newRow("ISO dates of records")
        << QStringList{"2026-03-15T10:30=12500000 Wh", "2026-02-28=12000000 Wh"} << true
        << QStringList{"2026-02-28 12000000 - none", "2026-03-15T10:30 12500000 500000 none"} << "Wh";
}

void TstChartModel::fromReadings()
{
    QFETCH(QStringList, readings);
    QFETCH(bool, cumulative);
    QFETCH(QStringList, points);
    QFETCH(QString, unit);
    // The title is passed through unchanged, as checked below.
    const chart::Series s = chart::FromReadings(QStringLiteral("Monthly values"), Readings(readings), cumulative);
    QCOMPARE(Describe(s), points);
    QCOMPARE(s.unit, unit);
    QCOMPARE(s.title, QStringLiteral("Monthly values"));
}

void TstChartModel::parse_data()
{
    // Both parsers are checked side by side: each row gives a date with the QDate it should give
    // (null when none), and a value with whether it counts as a number.
    QTest::addColumn<QString>("date");
    QTest::addColumn<QDate>("expected");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("isNumber");
    // Two-digit years land in 2000–2099 in these rows. Separators '.', '/' and '-' are accepted,
    // and text after the date such as "_00:00" or " 13:45" is ignored.
    QTest::newRow("dd.mm.yy") << "31.01.26" << QDate(2026, 1, 31) << "00118500" << true;
    QTest::newRow("slashes, time") << "01/12/07_00:00" << QDate(2007, 12, 1) << "000000.01" << true;
    QTest::newRow("four-digit year") << "28-02-2026 13:45" << QDate(2026, 2, 28) << "-3" << true;
    QTest::newRow("ISO") << "2025-12-31T23:59" << QDate(2025, 12, 31) << "1.5e3" << true;
    // A day that does not exist, an all-zero date, dashes and a storage label all give a null
    // QDate. "12AB", empty, blank and "inf" are not numbers, while "-3" and "1.5e3" are.
    QTest::newRow("no such day") << "31.02.26" << QDate() << "12AB" << false;
    QTest::newRow("erased date") << "00.00.00" << QDate() << "" << false;
    QTest::newRow("placeholder") << "--.--.--" << QDate() << "  " << false;
    QTest::newRow("label") << "Storage 3" << QDate() << "inf" << false;
}

void TstChartModel::parse()
{
    QFETCH(QString, date);
    QFETCH(QDate, expected);
    QFETCH(QString, value);
    QFETCH(bool, isNumber);
    QCOMPARE(chart::ParseDate(date), expected);
    QCOMPARE(chart::ParseValue(value).has_value(), isNumber);
}

void TstChartModel::historyReadout()
{
    const QList<mbus::Telegram> readout = HistoryReadout();
    // An empty error means the golden frame decoded without complaint; everything below relies on
    // its records.
    QVERIFY(readout.first().error.isEmpty());
    const QList<chart::Series> charts = chart::FromReadout(readout);
    QCOMPARE(charts.size(), 3);

    // Energy at storage 0..4 over the date records of the same storage numbers;
    // November is not in the readout, January is below December.
    const chart::Series &energy = charts[0];
    QCOMPARE(energy.title, QStringLiteral("Energy"));
    QCOMPARE(energy.unit, QStringLiteral("Wh"));
    QVERIFY(energy.dated);
    QVERIFY(energy.cumulative);
    // November is inserted, and December is marked missing with no consumption because its
    // predecessor has no value. January then gives 11000000-11200000=-200000, marked backwards.
    QCOMPARE(Describe(energy), QStringList({"2025-10-31 10000000 - none", "2025-11-30 - - missing",
                                            "2025-12-31 11200000 - missing", "2026-01-31 11000000 -200000 backwards",
                                            "2026-02-28 12000000 1000000 none", "2026-03-15T10:30 12500000 500000 none"}));
    // The inserted flag tells the added month apart from points that came from the readout.
    QVERIFY(energy.points[1].inserted);

    // Each value is the one the records table shows for that storage number.
    const QList<chart::ReadoutQuantity> q = chart::ReadoutQuantities(readout);
    QCOMPARE(q.size(), 3);
    QCOMPARE(q[0].storages, QList<uint64_t>({0, 1, 2, 3, 4}));
    // For each storage, the last Energy record with that storage number is found. Its value text
    // and unit must equal the reading the chart was built from.
    for (qsizetype i = 0; i < q[0].storages.size(); ++i) {
        const mbus::Record *rec = nullptr;
        for (const mbus::Record &r : readout.first().records)
            if (r.quantity == QLatin1String("Energy") && r.storage == q[0].storages[i])
                rec = &r;
        QVERIFY(rec);
        QCOMPARE(q[0].readings[i].value, rec->valueText());
        QCOMPARE(q[0].readings[i].unit, rec->unit);
    }

    const chart::Series &volume = charts[1];
    QCOMPARE(volume.title, QStringLiteral("Volume"));
    // Consumption 1234.5-1200=34.5.
    QCOMPARE(Describe(volume), QStringList({"2026-02-28 1200 - none", "2026-03-15T10:30 1234.5 34.5 none"}));

    // No date record at storage 5: over the storage numbers, a line only.
    const chart::Series &flow = charts[2];
    QCOMPARE(flow.title, QStringLiteral("Volume flow, maximum"));
    QVERIFY(!flow.dated);
    QVERIFY(!flow.cumulative);
    // Points without dates are labelled "Storage N" and are kept in storage order.
    QCOMPARE(Describe(flow), QStringList({"Storage 0 0.3 - none", "Storage 5 0.275 - none"}));
}

void TstChartModel::svgHoldsTheValues()
{
    const QList<chart::Series> charts = chart::FromReadout(HistoryReadout());
    const QString svg = chart::ToSvg(charts);
    const QList<SvgPanel> panels = ReadSvg(svg);
    QCOMPARE(panels.size(), 3);
    QCOMPARE(panels[0].title, QStringLiteral("Energy"));
    QCOMPARE(panels[0].unit, QStringLiteral("Wh"));
    // Only points with a value are drawn as readings, so the inserted November has none.
    // Consumption elements appear only where a consumption exists.
    QCOMPARE(panels[0].readings, QStringList({"2025-10-31=10000000", "2025-12-31=11200000", "2026-01-31=11000000",
                                              "2026-02-28=12000000", "2026-03-15T10:30=12500000"}));
    QCOMPARE(panels[0].consumption,
             QStringList({"2026-01-31=-200000/backwards", "2026-02-28=1000000/none", "2026-03-15T10:30=500000/none"}));
    // Marks are written only for points whose mark is not none, one element per point.
    QCOMPARE(panels[0].marks, QStringList({"2025-11-30=missing", "2025-12-31=missing", "2026-01-31=backwards"}));
    QCOMPARE(panels[2].title, QStringLiteral("Volume flow, maximum"));
    QCOMPARE(panels[2].readings, QStringList({"Storage 0=0.3", "Storage 5=0.275"}));
    QVERIFY(panels[2].consumption.isEmpty());

    // Labels and titles are escaped.
    const chart::Series odd = chart::FromReadings(QStringLiteral("A <b> & \"c\""), {{QStringLiteral("x<y"), QStringLiteral("1"), QStringLiteral("m&m")}});
    const QList<SvgPanel> p = ReadSvg(chart::ToSvg({odd}));
    QCOMPARE(p.size(), 1);
    QCOMPARE(p[0].title, QStringLiteral("A <b> & \"c\""));
    QCOMPARE(p[0].unit, QStringLiteral("m&m"));
    QCOMPARE(p[0].readings, QStringList{"x<y=1"});
}

void TstChartModel::svgOfNothing()
{
    // An empty list still yields a document with a notice text and no series element.
    const QString svg = chart::ToSvg({});
    QVERIFY(svg.contains(QStringLiteral("No values to chart.")));
    QVERIFY(ReadSvg(svg).isEmpty());
    // Reading to the end without error shows that the empty-chart SVG is well-formed XML.
    QXmlStreamReader x(svg);
    while (!x.atEnd())
        x.readNext();
    QVERIFY(!x.hasError());
}

// The tests run without a QApplication object.
QTEST_APPLESS_MAIN(TstChartModel)
#include "tst_chartmodel.moc"
