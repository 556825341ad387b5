/*
 * Writes the site list as CSV, reads it back and compares two device lists. Writing emits the
 * header, adds a new_address column only when some device has a new address, and quotes every
 * field through csv::Field. Reading first checks that the first ten header fields match. It then
 * validates row by row, stops at the first bad row with its row number, and assigns *list only on
 * success. CompareSite pairs saved devices with found ones greedily, first match wins, then
 * appends the unpaired found devices as new.
 */
#include "shell/core/sitelist.h"

#include "shell/core/csv.h"

#include <QStringList>
#include <algorithm>

namespace {

// Reading takes fields by position (0 address ... 9 baud), so this order must match the f.at()
// indices in SiteListFromCsv.
const QStringList kHeader = {QStringLiteral("address"), QStringLiteral("id"), QStringLiteral("manufacturer"),
                             QStringLiteral("version"), QStringLiteral("medium"), QStringLiteral("medium_name"),
                             QStringLiteral("type"), QStringLiteral("found_by"), QStringLiteral("port"),
                             QStringLiteral("baud")};

// 10 gives "0A".
QString Hex2(uint8_t v) { return QStringLiteral("%1").arg(v, 2, 16, QLatin1Char('0')).toUpper(); }

bool ParseHexByte(const QString &text, uint8_t *out)
{
    bool ok = false;
    const uint v = text.toUInt(&ok, 16);
    // The size test rejects "0FF" even though its value fits. "1A" gives 26.
    if (!ok || text.size() > 2 || v > 255)
        return false;
    *out = uint8_t(v);
    return true;
}

} // namespace

QString SiteListToCsv(const TSiteList &list)
{
    // The plan column only when some device has a new address, so a plain
    // site list stays as it always was.
    const bool plan = std::any_of(list.devices.cbegin(), list.devices.cend(),
                                  [](const TFoundDevice &d) { return d.newAddress >= 0; });
    // Each line ends in CRLF.
    QString csv = kHeader.join(QLatin1Char(',')) + (plan ? QStringLiteral(",new_address") : QString()) + QStringLiteral("\r\n");
    for (const TFoundDevice &d : list.devices) {
        const QString by = d.collision ? QStringLiteral("collision") : d.bySelection ? QStringLiteral("id")
                                                                                      : QStringLiteral("address");
        QStringList f;
        f << QString::number(d.address) << d.id << d.manufacturer;
        if (d.collision)
            f << QString() << QString() << QString() << QString();
        else
            f << Hex2(d.version) << Hex2(d.medium) << d.mediumText() << d.type;
        // Port and baud are repeated on every row, but reading takes them from the first device
        // row only.
        f << by << list.port << QString::number(list.baud);
        if (plan)
            f << (d.newAddress >= 0 ? QString::number(d.newAddress) : QString());
        for (QString &s : f)
            s = csv::Field(s);
        csv += f.join(QLatin1Char(',')) + QStringLiteral("\r\n");
    }
    return csv;
}

bool SiteListFromCsv(const QString &text, TSiteList *list, QString *error)
{
    auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    QList<QStringList> records;
    int badLine = 0;
    if (!csv::Parse(text, &records, &badLine))
        return fail(QStringLiteral("Line %1: a quoted field is not closed.").arg(badLine));
    // Extra columns after the ten are allowed; this is how new_address is carried.
    if (records.isEmpty() || records.first().size() < kHeader.size()
        || records.first().mid(0, kHeader.size()) != kHeader)
        return fail(QStringLiteral("Line 1: not a Tessam site list (expected the header %1).").arg(kHeader.join(QLatin1Char(','))));
    // -1 when the file has no new_address column, which skips the cell below.
    const int newColumn = int(records.first().indexOf(QStringLiteral("new_address")));
    TSiteList out;
    for (int r = 1; r < records.size(); ++r) {
        const QStringList &f = records.at(r);
        // The header counts as row 1, so the first device row is row 2.
        const QString where = QStringLiteral("Row %1: ").arg(r + 1);
        // Blank lines parse as one empty field and are skipped.
        if (f.size() == 1 && f.first().trimmed().isEmpty())
            continue;
        if (f.size() < kHeader.size())
            return fail(where + QStringLiteral("%1 fields, %2 expected.").arg(f.size()).arg(kHeader.size()));
        TFoundDevice d;
        bool ok = false;
        d.address = f.at(0).trimmed().toInt(&ok);
        if (!ok || d.address < 0 || d.address > 250)
            return fail(where + QStringLiteral("address must be 0..250."));
        const QString by = f.at(7).trimmed();
        if (by == QLatin1String("collision")) {
            d.collision = true;
        } else if (by == QLatin1String("address") || by == QLatin1String("id")) {
            d.bySelection = by == QLatin1String("id");
            d.id = f.at(1).trimmed().toUpper();
            // The id is upper-cased first, so lower-case hex digits are accepted, but exactly
            // eight are required.
            bool hex = d.id.size() == 8;
            for (QChar c : d.id)
                hex = hex && QStringLiteral("0123456789ABCDEF").contains(c);
            if (!hex)
                return fail(where + QStringLiteral("id must be 8 hex digits."));
            d.manufacturer = f.at(2).trimmed().toUpper();
            if (d.manufacturer.size() != 3)
                return fail(where + QStringLiteral("manufacturer must be three letters."));
            if (!ParseHexByte(f.at(3).trimmed(), &d.version) || !ParseHexByte(f.at(4).trimmed(), &d.medium))
                return fail(where + QStringLiteral("version and medium must be two hex digits."));
            // medium_name (field 5) is not read back.
            d.type = f.at(6).trimmed();
        } else {
            return fail(where + QStringLiteral("found_by must be address, id or collision."));
        }
        // An empty cell leaves newAddress at its default.
        if (newColumn >= 0 && newColumn < f.size() && !f.at(newColumn).trimmed().isEmpty()) {
            d.newAddress = f.at(newColumn).trimmed().toInt(&ok);
            if (!ok || d.newAddress < 0 || d.newAddress > 255)
                return fail(where + QStringLiteral("new_address must be 0..250."));
        }
        // Only the first device row sets port and baud; the values on later rows are ignored.
        if (out.devices.isEmpty()) {
            out.port = f.at(8).trimmed();
            out.baud = f.at(9).trimmed().toInt(&ok);
            if (!ok || out.baud <= 0)
                return fail(where + QStringLiteral("baud must be a rate in bit/s."));
        }
        out.devices << d;
    }
    *list = out;
    return true;
}

QString SiteMarkText(TSiteMark mark)
{
    switch (mark) {
    case TSiteMark::FoundAgain: return QStringLiteral("found again");
    case TSiteMark::Missing: return QStringLiteral("missing");
    case TSiteMark::New: return QStringLiteral("new");
    }
    return QString();
}

QList<TSiteRow> CompareSite(const QList<TFoundDevice> &saved, const QList<TFoundDevice> &found)
{
    // Marks found devices already paired, so each found device matches at most one saved device.
    QList<bool> used(found.size(), false);
    QList<TSiteRow> rows;
    for (const TFoundDevice &s : saved) {
        int match = -1;
        for (int i = 0; i < found.size() && match < 0; ++i) {
            if (used.at(i))
                continue;
            const TFoundDevice &f = found.at(i);
            // Collision rows match only another collision at the same address; other rows match
            // through sameDevice, at any address.
            if (s.collision ? (f.collision && f.address == s.address) : s.sameDevice(f))
                match = i;
        }
        if (match >= 0) {
            used[match] = true;
            rows << TSiteRow{found.at(match), TSiteMark::FoundAgain};
        } else {
            rows << TSiteRow{s, TSiteMark::Missing};
        }
    }
    // Found devices left unpaired follow the saved ones, in the order found.
    for (int i = 0; i < found.size(); ++i)
        if (!used.at(i))
            rows << TSiteRow{found.at(i), TSiteMark::New};
    return rows;
}
