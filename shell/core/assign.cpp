/*
 * Moves one M-Bus device at a time from one primary address to another, and builds a matching
 * preview of the frames it sends. Run first checks that the whole plan can run. It then finds the
 * addresses of rows known only by ID, through Locate. After that it plans the remaining rows again
 * each round and carries out only the first move, through Move. Locate and Move share Select and
 * Deselect, which talk to address 253, and every request is passed to OnExchange. Each step
 * returns the name of the step that failed, or an empty string on success, and Run turns these
 * into row results and counts.
 */
#include "shell/core/assign.h"

#include "link/mb_sio.h"

namespace {

// Select, the read at 253, write and deselect all go to this address, so they reach whichever
// device the last selection picked.
constexpr uint8_t kSelected = 253;

// The ID is answer bytes 10 down to 7 as hex, so the most significant byte comes first; bytes past
// AnswerLen read as 0.
QString IdOf(const TMB_Sio &link)
{
    QString id;
    for (int i = 10; i >= 7; --i)
        id += FrameAssembler::HexByte(i < link.AnswerLen ? link.Answer[size_t(i)] : 0).trimmed();
    return id;
}

} // namespace

// Lists the same five requests, in the same order and with the same data, that Move sends; the
// write carries 01 7A and then the new address as one byte.
QList<TAssignFrames> AssignFrames(const TPlanRow &row, const TAssignMove &move)
{
    QList<TAssignFrames> f;
    f << TAssignFrames{QStringLiteral("select"), TMB_Sio::LongFrame(0x53, kSelected, 0x52, row.selection())};
    f << TAssignFrames{QStringLiteral("read 253"), TMB_Sio::ShortFrame(0x7B, kSelected)};
    f << TAssignFrames{QStringLiteral("write"),
                       TMB_Sio::LongFrame(0x53, kSelected, 0x51, QByteArray("\x01\x7A", 2) + char(move.to))};
    f << TAssignFrames{QStringLiteral("deselect"), TMB_Sio::ShortFrame(0x40, kSelected)};
    f << TAssignFrames{QStringLiteral("read new"), TMB_Sio::ShortFrame(0x5B, uint8_t(move.to))};
    return f;
}

QStringList AssignPreview(const TAddressPlan &plan, const QList<TAssignMove> &moves, const QStringList &notes,
                          bool withFrames)
{
    QStringList out = notes;
    for (const TAssignMove &m : moves) {
        const TPlanRow &r = plan.rows.at(m.row);
        // A negative from marks a row whose address is only learnt at run time, by Locate.
        const QString from = m.from >= 0 ? QString::number(m.from) : QStringLiteral("(address found by its ID)");
        out << QStringLiteral("ID %1: %2 -> %3%4").arg(r.id, from).arg(m.to).arg(m.temporary ? QStringLiteral(" (temporary)") : QString());
        if (withFrames)
            for (const TAssignFrames &f : AssignFrames(r, m))
                out << QStringLiteral("  %1: %2").arg(f.step, FrameAssembler::Hex(f.frame).trimmed());
    }
    return out;
}

TAddressAssigner::TAddressAssigner(TMB_Sio &link) : m_link(link) {}

bool TAddressAssigner::Garbled(uint8_t status)
{
    // Link status codes 244 to 252, except 249, count as a collision. Select checks for this
    // before the plain non-Ok test, so a collision at 253 is reported apart from silence.
    return status >= 244 && status <= 252 && status != 249;
}

void TAddressAssigner::Exchanged()
{
    // Called right after each request, so the log follows the order of the bus traffic.
    if (OnExchange)
        OnExchange(m_link.TxFrame, m_link.RxAllHex);
}

void TAddressAssigner::Deselect()
{
    m_link.SndNKE(kSelected);
    Exchanged();
}

// Selects the row's device and reads it at 253. With learn, the answer's
// address, manufacturer, version and medium go into the row.
QString TAddressAssigner::Select(TPlanRow *row, bool learn)
{
    m_link.SndUD(kSelected, 0x52, row->selection());
    Exchanged();
    // The ID read back must equal the row's ID; otherwise a different device holds the selection
    // and the row fails with that device's ID.
    if (Garbled(Code(m_link.Status())))
        return QStringLiteral("collision at 253");
    if (m_link.Status() != LinkStatus::Ok)
        return QStringLiteral("not found");
    m_link.ReqUD2(kSelected);
    Exchanged();
    if (Garbled(Code(m_link.Status())))
        return QStringLiteral("collision at 253");
    if (m_link.Status() != LinkStatus::Ok)
        return QStringLiteral("no acknowledgement");
    const QString id = IdOf(m_link);
    if (id != row->id)
        return QStringLiteral("ID %1 answers at 253").arg(id);
    if (learn) {
        // Answer byte 5 is taken as the device's current primary address; a shorter answer leaves
        // the row's address as it was.
        row->address = m_link.AnswerLen > 5 ? m_link.Answer[5] : row->address;
        row->manufacturer = m_link.ManufText;
        row->version = m_link.Version;
        row->medium = m_link.Medium;
    }
    return QString();
}

QString TAddressAssigner::Locate(TPlanRow *row)
{
    // Deselects after success and after failure alike, so no device stays selected at 253.
    const QString failed = Select(row, true);
    Deselect();
    return failed;
}

QString TAddressAssigner::Move(TPlanRow *row, int to)
{
    QString failed = Select(row, false);
    if (!failed.isEmpty()) {
        // Only "not found" skips the deselection, because the selection itself got no Ok there.
        // Every later failure deselects first.
        if (failed != QLatin1String("not found"))
            Deselect();
        return failed;
    }
    // The write goes to 253, not to the old address, so only the device just selected and checked
    // by ID takes it.
    m_link.SndUD(kSelected, 0x51, QByteArray("\x01\x7A", 2) + char(to));
    Exchanged();
    if (m_link.Status() != LinkStatus::Ok) {
        Deselect();
        return QStringLiteral("write refused");
    }
    // The device is deselected before it is read at its new address, so it is asked only under the
    // primary address it was just given.
    Deselect();
    m_link.ReqUD2(uint8_t(to));
    Exchanged();
    if (m_link.Status() != LinkStatus::Ok)
        return QStringLiteral("not answering at the new address");
    const QString id = IdOf(m_link);
    if (id != row->id)
        return QStringLiteral("ID %1 answers at the new address").arg(id);
    return QString();
}

bool TAddressAssigner::Run(TAddressPlan *plan, const QList<TFoundDevice> &bus, QString *error)
{
    m_cancel = false;
    m_done = m_failed = 0;
    // Polls ShouldStop and keeps the result in m_cancel, so a single true ends the run and makes
    // Run return false.
    auto stop = [&] {
        if (ShouldStop && ShouldStop())
            m_cancel = true;
        return m_cancel;
    };
    // Keeps the typed row and its raw record in step. The record cell is found by the header
    // column named "address", and is left alone when there is no such column or the record is
    // shorter.
    auto setAddress = [&](int i, int address) {
        plan->rows[i].address = address;
        const int col = int(plan->header.indexOf(QStringLiteral("address")));
        if (col >= 0 && col < plan->records[i].size())
            plan->records[i][col] = QString::number(address);
    };
    auto fail = [&](int i, const QString &step) {
        ++m_failed;
        const QString r = QStringLiteral("failed: %1").arg(step);
        plan->setResult(i, r);
        if (OnResult)
            OnResult(i, r);
    };
    // A first plan, only to refuse a plan that cannot run before anything is sent.
    {
        QList<TAssignMove> moves;
        // The moves are thrown away; only the verdict and the error text count, and on refusal
        // nothing has been sent yet.
        if (!PlanMoves(*plan, bus, &moves, nullptr, error))
            return false;
    }
    QList<bool> settled(plan->rows.size(), false); // done or failed in this run
    for (int i = 0; i < plan->rows.size(); ++i)
        settled[i] = !plan->rows.at(i).planned() || plan->rows.at(i).id.isEmpty() || plan->rows.at(i).done();

    // Devices the plan knows by ID only: where are they?
    for (int i = 0; i < plan->rows.size(); ++i) {
        TPlanRow &r = plan->rows[i];
        // Only rows with a negative address are looked for. A row that cannot be found fails at
        // once, and later rounds plan it as staying where it is.
        if (settled.at(i) || r.address >= 0)
            continue;
        if (stop())
            break;
        if (OnProgress)
            OnProgress(QStringLiteral("ID %1: looking for it").arg(r.id));
        const QString failed = Locate(&r);
        if (!failed.isEmpty()) {
            settled[i] = true;
            fail(i, failed);
        } else {
            // Locate has already written the learnt address into the row; setAddress copies it
            // into the record as well.
            setAddress(i, r.address);
        }
    }

    while (!stop()) {
        // The rows still to move, planned from where every device is now.
        TAddressPlan rest = *plan;
        for (int i = 0; i < rest.rows.size(); ++i)
            if (settled.at(i) && !rest.rows.at(i).done())
                rest.rows[i].newAddress = -1; // stays where it is
        QList<TAssignMove> moves;
        QString why;
        // When the rest cannot be planned, every unsettled row fails with the planner's reason and
        // the loop ends.
        if (!PlanMoves(rest, bus, &moves, nullptr, &why)) {
            for (int i = 0; i < plan->rows.size(); ++i)
                if (!settled.at(i)) {
                    settled[i] = true;
                    fail(i, why);
                }
            break;
        }
        if (moves.isEmpty())
            break;
        // Only the first move is carried out; the next round plans again from the addresses the
        // devices have now.
        const TAssignMove m = moves.first();
        TPlanRow &r = plan->rows[m.row];
        if (OnProgress)
            OnProgress(QStringLiteral("ID %1: %2 -> %3").arg(r.id).arg(r.address).arg(m.to));
        const QString failed = Move(&r, m.to);
        if (!failed.isEmpty()) {
            settled[m.row] = true;
            fail(m.row, failed);
            // A failed move settles the row, and the next round plans without moving it.
            continue;
        }
        setAddress(m.row, m.to);
        // A temporary move leaves the row unsettled, so a later round moves it on to its planned
        // address. Until then it counts as neither done nor failed.
        if (m.temporary)
            continue;
        settled[m.row] = true;
        ++m_done;
        plan->setResult(m.row, QStringLiteral("done"));
        if (OnResult)
            OnResult(m.row, QStringLiteral("done"));
    }
    // Rows still unsettled here were not reached because the run stopped.
    for (int i = 0; i < plan->rows.size(); ++i)
        if (!settled.at(i)) {
            plan->setResult(i, QStringLiteral("skipped"));
            if (OnResult)
                OnResult(i, QStringLiteral("skipped"));
        }
    // Failed rows do not make this false; only a cancellation or the refusal of the first plan
    // does.
    return !m_cancel;
}
