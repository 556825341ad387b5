/*
 * Reads and writes address plans as CSV and works out the order in which a run moves devices. Each
 * data row is kept twice: as the file's own fields in records, so unknown columns are written back
 * as they were, and as a parsed TPlanRow in rows, one per record at the same index. setResult and
 * setNewAddress update both and add their column to the header when it is missing. PlanConflicts
 * and PlanMoves count who holds an address from the plan rows and from the bus devices that no row
 * stands for.
 */
#include "shell/core/addressplan.h"

#include "codec/codecs.h"
#include "shell/core/csv.h"

#include <QMap>
#include <algorithm>

namespace {

// Header names are matched after trimming and without regard to case; the first match wins, and -1
// means the column is absent.
int Column(const QStringList &header, const char *name)
{
    for (int i = 0; i < header.size(); ++i)
        if (header.at(i).trimmed().compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// A missing column (-1) or a record shorter than the header reads as an empty field, so optional
// columns need no checks of their own.
QString At(const QStringList &record, int column)
{
    return column >= 0 && column < record.size() ? record.at(column).trimmed() : QString();
}

// Only upper-case digits are accepted; PlanFromCsv upper-cases the ID before calling this.
bool IsHexId(const QString &id)
{
    if (id.size() != 8)
        return false;
    for (QChar c : id)
        if (!QStringLiteral("0123456789ABCDEF").contains(c))
            return false;
    return true;
}


} // namespace

// Bytes are ID, manufacturer code low byte first, version, medium; any unknown part becomes FF.
// For example, a row with version 0x1A and medium -1 ends in the bytes 1A FF.
QByteArray TPlanRow::selection() const
{
    QByteArray d = DigitsToBcd(id, 8);
    // When the ID does not convert to exactly 4 bytes, all four ID bytes become FF.
    if (d.size() != 4)
        d = QByteArray(4, char(0xFF));
    const std::optional<uint16_t> m = ManufCodeFromLetters(manufacturer);
    d.append(char(m ? (*m & 0xFF) : 0xFF)).append(char(m ? (*m >> 8) : 0xFF));
    d.append(char(version >= 0 ? version : 0xFF)).append(char(medium >= 0 ? medium : 0xFF));
    return d;
}

void TAddressPlan::setResult(int row, const QString &result)
{
    if (row < 0 || row >= rows.size())
        return;
    rows[row].result = result;
    int col = Column(header, "result");
    // Only the header grows here; other records stay short, and PlanToCsv pads them when the file
    // is written.
    if (col < 0) {
        header << QStringLiteral("result");
        col = int(header.size()) - 1;
    }
    QStringList &r = records[row];
    // Pads this record with empty fields so that the column index exists.
    while (r.size() <= col)
        r << QString();
    r[col] = result;
}

void TAddressPlan::setNewAddress(int row, int newAddress)
{
    if (row < 0 || row >= rows.size())
        return;
    rows[row].newAddress = newAddress;
    int col = Column(header, "new_address");
    if (col < 0) {
        header << QStringLiteral("new_address");
        col = int(header.size()) - 1;
    }
    QStringList &r = records[row];
    while (r.size() <= col)
        r << QString();
    // -1 clears the field instead of writing "-1".
    r[col] = newAddress >= 0 ? QString::number(newAddress) : QString();
}

bool PlanFromCsv(const QString &text, TAddressPlan *plan, QString *error)
{
    auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    QList<QStringList> records;
    int badLine = 0;
    // badLine is the line of the unclosed quote, reported as is.
    if (!csv::Parse(text, &records, &badLine))
        return fail(QStringLiteral("Line %1: a quoted field is not closed.").arg(badLine));
    if (records.isEmpty())
        return fail(QStringLiteral("Line 1: the plan is empty (a header with id and new_address is needed)."));
    TAddressPlan out;
    out.header = records.first();
    const int cId = Column(out.header, "id"), cNew = Column(out.header, "new_address");
    if (cId < 0 || cNew < 0)
        return fail(QStringLiteral("Line 1: the header has no %1 column.").arg(cId < 0 ? "id" : "new_address"));
    const int cAdr = Column(out.header, "address"), cMan = Column(out.header, "manufacturer"),
              cVer = Column(out.header, "version"), cMed = Column(out.header, "medium"),
              cRes = Column(out.header, "result"), cBy = Column(out.header, "found_by");
    // The header is record 0, so the reported row number r + 1 counts it as row 1.
    for (int r = 1; r < records.size(); ++r) {
        const QStringList &f = records.at(r);
        // A blank line parses as one empty field and is dropped without a row.
        if (f.size() == 1 && f.first().trimmed().isEmpty())
            continue;
        const QString where = QStringLiteral("Row %1: ").arg(r + 1);
        TPlanRow row;
        // A collision row keeps only its address and an empty ID, so NumberFrom and PlanMoves pass
        // over it and RowIsDevice never matches it.
        if (At(f, cBy) == QLatin1String("collision")) {
            // A collision row of a site list stands for no one device.
            row.address = At(f, cAdr).toInt();
            out.records << f;
            out.rows << row;
            continue;
        }
        row.id = At(f, cId).toUpper();
        if (!IsHexId(row.id))
            return fail(where + QStringLiteral("id must be 8 hex digits."));
        bool ok = false;
        const QString na = At(f, cNew);
        if (!na.isEmpty()) {
            row.newAddress = na.toInt(&ok);
            // Values up to 255 are accepted so that 251..255 can be reported later by
            // PlanConflicts and refused by PlanMoves.
            if (!ok || row.newAddress < 0 || row.newAddress > 255)
                return fail(where + QStringLiteral("new_address must be 0..250."));
        }
        const QString adr = At(f, cAdr);
        if (!adr.isEmpty()) {
            row.address = adr.toInt(&ok);
            if (!ok || row.address < 0 || row.address > 250)
                return fail(where + QStringLiteral("address must be 0..250."));
        }
        const QString man = At(f, cMan).toUpper();
        if (!man.isEmpty()) {
            if (!ManufCodeFromLetters(man))
                return fail(where + QStringLiteral("manufacturer must be three letters."));
            row.manufacturer = man;
        }
        for (auto [col, out_] : {std::pair{cVer, &row.version}, std::pair{cMed, &row.medium}}) {
            const QString v = At(f, col);
            if (v.isEmpty())
                continue;
            // One digit is padded, so "A" reads as 0x0A; more than two characters are refused even
            // when they would parse.
            const std::optional<uint8_t> b = HexByte(v.rightJustified(2, QLatin1Char('0')));
            if (!b || v.size() > 2)
                return fail(where + QStringLiteral("version and medium must be two hex digits."));
            *out_ = *b;
        }
        row.result = At(f, cRes);
        out.records << f;
        out.rows << row;
    }
    *plan = out;
    return true;
}

QString PlanToCsv(const TAddressPlan &plan)
{
    QStringList header = plan.header;
    // The header is copied, so the plan passed in is not changed when result is added.
    if (Column(header, "result") < 0)
        header << QStringLiteral("result");
    QString text = csv::Record(header);
    for (const QStringList &r : plan.records) {
        QStringList f = r;
        // Records shorter than the header are padded; longer records are written with all their
        // fields.
        while (f.size() < header.size())
            f << QString();
        text += csv::Record(f);
    }
    return text;
}

TAddressPlan PlanFromDevices(const QList<TFoundDevice> &devices, const QList<int> &newAddresses)
{
    TAddressPlan plan;
    plan.header = {QStringLiteral("address"), QStringLiteral("id"), QStringLiteral("manufacturer"),
                   QStringLiteral("version"), QStringLiteral("medium"), QStringLiteral("new_address"),
                   QStringLiteral("result")};
    for (int i = 0; i < devices.size(); ++i) {
        const TFoundDevice &d = devices.at(i);
        TPlanRow row;
        row.address = d.address;
        // A collision entry keeps its address and the found ID, but no selection fields and no new
        // address.
        if (!d.collision) {
            row.id = d.id;
            row.manufacturer = d.manufacturer;
            row.version = d.version;
            row.medium = d.medium;
            // Devices beyond the end of newAddresses get -1, so they are not planned.
            row.newAddress = i < newAddresses.size() ? newAddresses.at(i) : -1;
        }
        plan.rows << row;
        plan.records << QStringList{QString::number(d.address), d.id, d.collision ? QString() : d.manufacturer,
                                    d.collision ? QString() : Hex2(d.version), d.collision ? QString() : Hex2(d.medium),
                                    row.newAddress >= 0 ? QString::number(row.newAddress) : QString(), QString()};
    }
    return plan;
}

namespace {

// A bus device that a plan row stands for (same ID, and manufacturer, version
// and medium where the row gives them).
bool RowIsDevice(const TPlanRow &r, const TFoundDevice &d)
{
    return !d.collision && !r.id.isEmpty() && r.id == d.id && (r.manufacturer.isEmpty() || r.manufacturer == d.manufacturer)
        && (r.version < 0 || r.version == d.version) && (r.medium < 0 || r.medium == d.medium);
}

bool InPlan(const TAddressPlan &plan, const TFoundDevice &d)
{
    // True when any row, planned or not, stands for the device; such a device is counted through
    // its row, not as a foreign holder.
    return std::any_of(plan.rows.cbegin(), plan.rows.cend(), [&](const TPlanRow &r) { return RowIsDevice(r, d); });
}

} // namespace

QStringList PlanConflicts(const TAddressPlan &plan, int row, const QList<TFoundDevice> &bus)
{
    QStringList out;
    // Rows without a new address have nothing to check and give an empty list.
    if (row < 0 || row >= plan.rows.size() || !plan.rows.at(row).planned())
        return out;
    const int a = plan.rows.at(row).newAddress;
    if (a > 250)
        out << QStringLiteral("new address %1 is not a primary address (0..250)").arg(a);
    // Several other rows with the same address still give only one text.
    for (int i = 0; i < plan.rows.size(); ++i)
        if (i != row && plan.rows.at(i).newAddress == a) {
            out << QStringLiteral("new address %1 is planned twice").arg(a);
            break;
        }
    // A plan device at the address does not count here, since it either moves away or is the row's
    // own device.
    for (const TFoundDevice &d : bus)
        if (d.address == a && (d.collision || !InPlan(plan, d))) {
            out << QStringLiteral("address %1 is used by a device that is not in the plan").arg(a);
            break;
        }
    return out;
}

void NumberFrom(TAddressPlan *plan, int start, bool byId)
{
    QList<int> order;
    // Rows without an ID (collision rows) get no number and keep their new address.
    for (int i = 0; i < plan->rows.size(); ++i)
        if (!plan->rows.at(i).id.isEmpty())
            order << i;
    if (byId)
        std::stable_sort(order.begin(), order.end(),
                         [&](int a, int b) { return plan->rows.at(a).id < plan->rows.at(b).id; });
    int next = start;
    // Example: three rows from 249 on get 249, 250 and -1.
    for (int i : order) {
        plan->setNewAddress(i, next <= 250 ? next : -1);
        if (next <= 250)
            ++next;
    }
}

bool PlanMoves(const TAddressPlan &plan, const QList<TFoundDevice> &bus, QList<TAssignMove> *moves,
               QStringList *notes, QString *error)
{
    moves->clear();
    // How many known devices hold each address now.
    QMap<int, int> held;
    // Foreign devices and collisions hold their addresses for the whole run, since no move frees
    // them.
    for (const TFoundDevice &d : bus)
        if (d.collision || !InPlan(plan, d))
            ++held[d.address];
    struct Pending {
        int row, at, to;
    };
    QList<Pending> pending, unknown;
    QList<int> targets;
    for (int i = 0; i < plan.rows.size(); ++i) {
        const TPlanRow &r = plan.rows.at(i);
        if (r.id.isEmpty())
            continue;
        if (!r.planned() || r.done()) {
            // A device of the plan that does not move (any more) keeps its address.
            const int at = r.address >= 0 ? r.address : r.done() ? r.newAddress : -1;
            if (at >= 0)
                ++held[at];
            continue;
        }
        if (r.newAddress > 250) {
            *error = QStringLiteral("Row of ID %1: new address %2 is not a primary address (0..250).").arg(r.id).arg(r.newAddress);
            return false;
        }
        targets << r.newAddress;
        // Rows at an unknown address do not count as holders, and their moves are appended after
        // all the others.
        if (r.address < 0) {
            unknown << Pending{i, -1, r.newAddress};
            continue;
        }
        ++held[r.address];
        pending << Pending{i, r.address, r.newAddress};
    }
    // value() reads 0 for an address never counted, without adding it to the map.
    auto freeFor = [&](int to) { return held.value(to) == 0; };
    while (!pending.isEmpty()) {
        int pick = -1;
        for (int k = 0; k < pending.size() && pick < 0; ++k) {
            const Pending &p = pending.at(k);
            // A row whose new address is its current one is still taken, as a move from an address
            // to itself.
            if (p.at == p.to || freeFor(p.to))
                pick = k;
        }
        if (pick >= 0) {
            const Pending p = pending.takeAt(pick);
            --held[p.at];
            ++held[p.to];
            *moves << TAssignMove{p.row, p.at, p.to, false};
            continue;
        }
        // Every remaining target is held by a device that waits to move: a
        // cycle. The first one steps aside to a free address.
        int temp = -1;
        // Example: A at 1 -> 2 and B at 2 -> 1 hold each other's target; A goes to 250 (when 250
        // is neither held nor a target), B then moves to 1, and A moves from 250 to 2. Address 0
        // is never used as a temporary step.
        for (int a = 250; a >= 1 && temp < 0; --a)
            if (held.value(a) == 0 && !targets.contains(a))
                temp = a;
        if (temp < 0) {
            *error = QStringLiteral("No free primary address is left for the exchange of addresses.");
            return false;
        }
        Pending &p = pending.first();
        --held[p.at];
        ++held[temp];
        *moves << TAssignMove{p.row, p.at, temp, true};
        if (notes)
            *notes << QStringLiteral("ID %1 goes to the free address %2 first, so that no two devices share an address.")
                          .arg(plan.rows.at(p.row).id)
                          .arg(temp);
        // The row stays first in pending with its new starting point, so its final move is planned
        // on a later pass once its target is free.
        p.at = temp;
    }
    for (const Pending &p : unknown)
        *moves << TAssignMove{p.row, -1, p.to, false};
    return true;
}
