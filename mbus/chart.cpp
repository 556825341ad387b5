/*
 * Turns listed readings into chart series and groups an M-Bus readout into such readings.
 * FromReadings picks the unit, parses each date and value, and sorts dated points. In a mostly
 * monthly list it inserts the skipped months, then marks missing values and works out the
 * consumption differences. ReadoutQuantities collects numeric records by quantity, function,
 * tariff, subunit and unit, keeping the first record per storage number, and labels them with
 * matching date records. FromReadout passes each group through FromReadings, with consumption only
 * for counters whose labels all parse as dates.
 */
#include "mbus/chart.h"

#include <QMap>
#include <tuple>
#include <QRegularExpression>
#include <algorithm>

namespace chart {

namespace {

// "dd?mm?yy" or "dd?mm?yyyy", then nothing, or a time after '_', ' ' or 'T'.
const QRegularExpression &DayFirst()
{
    // The separator in group 2 must repeat through \2, so "31.01/26" does not match. The lookahead
    // leaves any time text unconsumed, so LabelLike can copy it. A three-digit year fails.
    static const QRegularExpression re(QStringLiteral("^\\s*(\\d{1,2})([./-])(\\d{1,2})\\2(\\d{2}|\\d{4})(?=$|[_ T])"));
    return re;
}

const QRegularExpression &IsoDate()
{
    // Month and day need exactly two digits here, unlike the day-first form.
    static const QRegularExpression re(QStringLiteral("^\\s*(\\d{4})-(\\d{2})-(\\d{2})(?=$|[_ T])"));
    return re;
}

// Numbers months consecutively across year ends: December 2025 is 2025*12+11 = 24311 and January
// 2026 is 24312, so neighbouring months differ by exactly 1.
int MonthIndex(const QDate &d) { return d.year() * 12 + d.month() - 1; }

// The label of a month the list skipped, written like the label before it.
QString LabelLike(const QString &before, const QDate &date)
{
    // Copies the separator, the year width and any trailing time text from the previous label. For
    // example, "31.01.26_00:00" with date 2026-02-28 gives "28.02.26_00:00". A previous label in
    // any other form yields a plain ISO date without time.
    if (const QRegularExpressionMatch m = DayFirst().match(before); m.hasMatch()) {
        const QString sep = m.captured(2);
        const bool fourDigits = m.captured(4).size() == 4;
        const QString text = QStringLiteral("%1%2%3%2%4")
                                 .arg(date.day(), 2, 10, QLatin1Char('0'))
                                 .arg(sep)
                                 .arg(date.month(), 2, 10, QLatin1Char('0'))
                                 .arg(fourDigits ? date.year() : date.year() % 100, fourDigits ? 4 : 2, 10, QLatin1Char('0'));
        return text + before.mid(m.capturedEnd(0));
    }
    return date.toString(Qt::ISODate);
}

bool IsCounter(const QString &quantity)
{
    return quantity == QLatin1String("Energy") || quantity == QLatin1String("Volume")
           || quantity == QLatin1String("Mass") || quantity == QLatin1String("Units for H.C.A.");
}

bool IsDateQuantity(const QString &quantity)
{
    return quantity == QLatin1String("Date") || quantity == QLatin1String("Date and time");
}

} // namespace

int Series::count(Mark m) const
{
    return int(std::count_if(points.cbegin(), points.cend(), [m](const Point &p) { return p.mark == m; }));
}

QDate ParseDate(const QString &text)
{
    // Day-first is tried before ISO, and a two-digit year is taken as 20yy. An impossible date
    // such as "31.02.26" builds an invalid QDate, so that reading counts as undated.
    if (const QRegularExpressionMatch m = DayFirst().match(text); m.hasMatch()) {
        int year = m.captured(4).toInt();
        if (m.captured(4).size() == 2)
            year += 2000;
        return QDate(year, m.captured(3).toInt(), m.captured(1).toInt());
    }
    if (const QRegularExpressionMatch m = IsoDate().match(text); m.hasMatch())
        return QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    return {};
}

std::optional<double> ParseValue(const QString &text)
{
    // The pattern allows leading zeros ("00118500" is 118500) but rejects hex digits, inner
    // spaces, a leading dot and any unit text.
    static const QRegularExpression number(QStringLiteral("^[+-]?\\d+(\\.\\d*)?([eE][+-]?\\d+)?$"));
    const QString t = text.trimmed();
    if (!number.match(t).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return v;
}

QString NumberText(double v)
{
    // Prints six decimals and strips the padding: 2.5 gives "2.500000" and then "2.5", 3 gives
    // "3". A tiny negative that rounds to "-0" is shown as "0".
    QString s = QString::number(v, 'f', 6);
    while (s.endsWith(QLatin1Char('0')))
        s.chop(1);
    if (s.endsWith(QLatin1Char('.')))
        s.chop(1);
    if (s == QLatin1String("-0"))
        s = QStringLiteral("0");
    return s;
}

Series FromReadings(const QString &title, const QList<Reading> &readings, bool cumulative)
{
    Series s;
    s.title = title;
    s.cumulative = cumulative;
    // The series unit comes from the first reading whose value parses, not from the first reading.
    // If nothing parses, the unit stays empty.
    for (const Reading &r : readings) {
        if (ParseValue(r.value)) {
            s.unit = r.unit.trimmed();
            break;
        }
    }
    for (const Reading &r : readings) {
        Point p;
        p.label = r.date.trimmed();
        p.date = ParseDate(r.date);
        p.valueText = r.value.trimmed();
        // A reading in another unit keeps its text but gets no value, so the marking pass below
        // treats it as Missing.
        if (r.unit.trimmed() == s.unit)
            p.value = ParseValue(r.value);
        s.points.append(p);
    }
    // A single label that is not a date leaves the whole list in input order, undated and without
    // gap filling.
    s.dated = !s.points.isEmpty()
              && std::all_of(s.points.cbegin(), s.points.cend(), [](const Point &p) { return p.date.isValid(); });
    if (s.dated) {
        // A stable sort keeps readings with the same date in their listed order.
        std::stable_sort(s.points.begin(), s.points.end(), [](const Point &a, const Point &b) { return a.date < b.date; });
        // A monthly list (most steps one month) gets the months it skips.
        int oneMonth = 0, steps = 0;
        // Fills only when more than half of the steps are one month. Jan, Feb, Apr: 2 steps, 1
        // one-month step, so no fill. Jan, Feb, Mar, May: 3 steps, 2 one-month steps, so April is
        // inserted.
        for (qsizetype i = 1; i < s.points.size(); ++i, ++steps)
            oneMonth += MonthIndex(s.points[i].date) - MonthIndex(s.points[i - 1].date) == 1;
        if (steps > 0 && 2 * oneMonth > steps) {
            QList<Point> filled;
            for (qsizetype i = 0; i < s.points.size(); ++i) {
                if (i > 0) {
                    const Point &before = s.points[i - 1];
                    const int gap = MonthIndex(s.points[i].date) - MonthIndex(before.date);
                    // At most 24 months are inserted per gap. A repeated month (gap 0) inserts
                    // nothing.
                    for (int k = 1; k < gap && k <= 24; ++k) {
                        Point missing;
                        // addMonths clamps the day, so 31 January plus one month becomes the last
                        // day of February.
                        missing.date = before.date.addMonths(k);
                        missing.label = LabelLike(before.label, missing.date);
                        missing.inserted = true;
                        filled.append(missing);
                    }
                }
                filled.append(s.points[i]);
            }
            s.points = filled;
        }
    }
    // Marking runs after filling, so the point after an inserted month is also Missing: its
    // neighbour has no value.
    for (qsizetype i = 0; i < s.points.size(); ++i) {
        Point &p = s.points[i];
        if (!p.value) {
            p.mark = Mark::Missing;
            continue;
        }
        if (!cumulative || i == 0)
            continue;
        const Point &before = s.points[i - 1];
        if (!before.value) {
            p.mark = Mark::Missing;
            continue;
        }
        // For example, 118500 followed by 118200 gives -300. The difference is kept and marked
        // Backwards.
        p.consumption = *p.value - *before.value;
        if (*p.consumption < 0)
            p.mark = Mark::Backwards;
    }
    return s;
}

QList<ReadoutQuantity> ReadoutQuantities(const QList<mbus::Telegram> &readout)
{
    struct Group {
        ReadoutQuantity q;
        QString quantity, function, unit;
        uint32_t tariff = 0, subunit = 0;
        // Ordered by storage number, so the readings come out in ascending storage order. The
        // pointers refer into the readout and are used only within this call.
        QMap<uint64_t, const mbus::Record *> byStorage;
    };
    QList<Group> groups;
    // Date records: by storage, subunit and tariff, and by storage alone.
    QMap<std::tuple<uint64_t, uint32_t, uint32_t>, QString> dateOf;
    QMap<uint64_t, QString> dateOfStorage;
    for (const mbus::Telegram &t : readout) {
        for (const mbus::Record &r : t.records) {
            if (r.trailer || r.function == QLatin1String("manufacturer specific"))
                continue;
            if (IsDateQuantity(r.quantity)) {
                // Date records that do not parse are ignored and never become a series of their
                // own.
                if (r.kind == mbus::ValueKind::Text && ParseDate(r.text).isValid()) {
                    const auto key = std::make_tuple(r.storage, r.subunit, r.tariff);
                    if (!dateOf.contains(key))
                        dateOf.insert(key, r.text);
                    if (!dateOfStorage.contains(r.storage))
                        dateOfStorage.insert(r.storage, r.text);
                }
                continue;
            }
            if (r.kind == mbus::ValueKind::Text || r.quantity.isEmpty())
                continue;
            const bool counter = IsCounter(r.quantity) && r.function == QLatin1String("instantaneous");
            // All five fields must match, so the same quantity in another unit or tariff becomes a
            // separate chart.
            auto it = std::find_if(groups.begin(), groups.end(), [&r](const Group &g) {
                return g.quantity == r.quantity && g.function == r.function && g.tariff == r.tariff
                       && g.subunit == r.subunit && g.unit == r.unit;
            });
            if (it == groups.end()) {
                Group g;
                g.quantity = r.quantity;
                g.function = r.function;
                g.tariff = r.tariff;
                g.subunit = r.subunit;
                g.unit = r.unit;
                g.q.counter = counter;
                QString title = r.quantity;
                // For example, an instantaneous "Energy" at tariff 2, subunit 1 gets the title
                // "Energy, tariff 2, subunit 1".
                if (r.function != QLatin1String("instantaneous"))
                    title += QStringLiteral(", ") + r.function;
                if (r.tariff)
                    title += QStringLiteral(", tariff %1").arg(r.tariff);
                if (r.subunit)
                    title += QStringLiteral(", subunit %1").arg(r.subunit);
                g.q.title = title;
                groups.append(g);
                // Re-pointed at the new last element because append may have moved the list.
                it = groups.end() - 1;
            }
            if (!it->byStorage.contains(r.storage))
                it->byStorage.insert(r.storage, &r);
        }
    }
    QList<ReadoutQuantity> out;
    for (Group &g : groups) {
        // A quantity seen at fewer than two storage numbers has nothing to chart.
        if (g.byStorage.size() < 2)
            continue;
        // One storage number without a date switches the whole group to "Storage n" labels.
        // ParseDate rejects those, so the series stays undated.
        bool allDated = true;
        for (auto it = g.byStorage.cbegin(); it != g.byStorage.cend(); ++it)
            allDated = allDated
                       && (dateOf.contains(std::make_tuple(it.key(), g.subunit, g.tariff)) || dateOfStorage.contains(it.key()));
        for (auto it = g.byStorage.cbegin(); it != g.byStorage.cend(); ++it) {
            const mbus::Record &r = **it;
            Reading reading;
            if (allDated)
                reading.date = dateOf.value(std::make_tuple(it.key(), g.subunit, g.tariff), dateOfStorage.value(it.key()));
            else
                reading.date = QStringLiteral("Storage %1").arg(it.key());
            // Non-numeric record kinds give empty value text, which becomes a Missing point.
            reading.value = r.kind == mbus::ValueKind::Number ? r.numberText : QString();
            reading.unit = r.unit;
            g.q.readings.append(reading);
            g.q.storages.append(it.key());
        }
        out.append(g.q);
    }
    return out;
}

QList<Series> FromReadout(const QList<mbus::Telegram> &readout)
{
    QList<Series> out;
    for (const ReadoutQuantity &q : ReadoutQuantities(readout)) {
        // The counter flag alone is not enough: every label must parse as a date for consumption
        // bars, otherwise the quantity is drawn as a line.
        const bool dated = std::all_of(q.readings.cbegin(), q.readings.cend(),
                                       [](const Reading &r) { return ParseDate(r.date).isValid(); });
        out.append(FromReadings(q.title, q.readings, q.counter && dated));
    }
    return out;
}

} // namespace chart
