// tessam-cli assign: gives every device of an address plan its new primary
// address, one device at a time, and records each row's result in the plan.
#include "cli/commands.h"

#include "link/mb_sio.h"
#include "shell/core/assign.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QTextStream>

#include <csignal>

namespace cli {

namespace {

// Written only by the signal handler and read through ShouldStop between devices; volatile
// sig_atomic_t is the type a handler may write.
volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

void Help(QTextStream &s)
{
    s << "Usage: tessam-cli assign --port PORT --plan FILE [options]\n"
         "Gives every device of the plan its new primary address: selects it by its\n"
         "secondary address at 253, reads it there, writes the address (CI 51, 01 7A aa),\n"
         "deselects it (SND_NKE 253) and reads it at the new address. Devices are moved in\n"
         "an order in which no two share an address (a free address is used as a\n"
         "temporary one where two exchange addresses). Each row's result is written back\n"
         "to the plan (column result: done, failed: <step>, skipped); a second run does\n"
         "the rows that are not done.\n"
         "\n"
         "The plan is a CSV file with a header: id and new_address are needed; address,\n"
         "manufacturer, version and medium are used where given (a site list saved by the\n"
         "scan with a new_address column is a plan). A row without address is looked for\n"
         "by its ID first.\n"
         "\n"
         "Options:\n"
         "  --port PORT      serial port (/dev/ttyUSB0, COM1..COM32) or tcp://host:port\n"
         "  --baud RATE      300, 600, 1200, 2400 (default), 4800, 9600, 19200 or 38400\n"
         "  --retries N      attempts per request, 1..9 (default 3)\n"
         "  --dry-run        print what would be sent, send nothing, leave the plan alone\n"
         "  --json           print JSON\n"
         "\n"
         "Ctrl+C (or SIGTERM) stops after the device being worked on.\n"
         "Exit codes: 0 every row done, 1 link failure, 2 bad arguments or plan,\n"
         "3 some rows failed or were skipped.\n";
}

// QSaveFile replaces the plan only on commit, so a failed run of this function leaves the old plan
// whole on disk.
bool SavePlan(const QString &path, const TAddressPlan &plan)
{
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(PlanToCsv(plan).toUtf8());
    return f.commit();
}

} // namespace

int CmdAssign(const QStringList &args, Io &io)
{
    LinkOptions link;
    // These names are references into link, so TakeLinkOption fills them and the code below reads
    // them by their short names.
    QString &port = link.port;
    int &baud = link.baud, &retries = link.retries;
    QString planPath;
    bool dryRun = false, json = false;
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args.at(i);
        QString value;
        bool ok = true;
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            Help(io.out);
            return ExitOk;
        }
        if (a == QLatin1String("--dry-run")) {
            dryRun = true;
            continue;
        }
        if (a == QLatin1String("--json")) {
            json = true;
            continue;
        }
        // True when the argument was one of the shared link options and was consumed; bad then
        // tells that its value was rejected.
        if (bool bad = false; TakeLinkOption(QStringLiteral("assign"), args, i, link, io, bad)) {
            if (bad)
                return ExitUsage;
            continue;
        }
        if (TakeOption(args, i, QStringLiteral("--plan"), value, ok)) {
            if (!ok || value.isEmpty()) {
                Error(io, QStringLiteral("assign: --plan needs a file"));
                return ExitUsage;
            }
            planPath = value;
            continue;
        }
        Error(io, QStringLiteral("assign: unknown argument %1 (tessam-cli assign --help)").arg(a));
        return ExitUsage;
    }
    // A dry run sends nothing, so it needs only the plan; a real run also needs --port.
    if (planPath.isEmpty() || (port.isEmpty() && !dryRun)) {
        Error(io, QStringLiteral("assign: %1 is missing (tessam-cli assign --help)").arg(planPath.isEmpty() ? "--plan" : "--port"));
        return ExitUsage;
    }
    QFile file(planPath);
    if (!file.open(QIODevice::ReadOnly)) {
        Error(io, QStringLiteral("assign: cannot read %1: %2").arg(planPath, file.errorString()));
        return ExitUsage;
    }
    TAddressPlan plan;
    QString error;
    if (!PlanFromCsv(QString::fromUtf8(file.readAll()), &plan, &error)) {
        Error(io, QStringLiteral("assign: %1: %2").arg(planPath, error));
        return ExitUsage;
    }
    file.close();
    QList<TAssignMove> moves;
    QStringList notes;
    // Gives the moves in an order in which no two devices share an address; an empty list means
    // nothing is left to do, as the dry run reports.
    if (!PlanMoves(plan, {}, &moves, &notes, &error)) {
        Error(io, QStringLiteral("assign: %1").arg(error));
        return ExitUsage;
    }

    // A dry run returns before any link is set up and before the plan file is written.
    if (dryRun) {
        if (!json) {
            for (const QString &line : AssignPreview(plan, moves, notes, true))
                io.out << line << '\n';
            if (moves.isEmpty())
                io.out << "Nothing to do: every planned row is done.\n";
            return ExitOk;
        }
        QJsonArray list;
        for (const TAssignMove &m : moves) {
            QJsonArray frames;
            // The frames each step of the move would send, as trimmed hex text.
            for (const TAssignFrames &f : AssignFrames(plan.rows.at(m.row), m))
                frames.append(QJsonObject{{QStringLiteral("step"), f.step},
                                          {QStringLiteral("frame"), FrameAssembler::Hex(f.frame).trimmed()}});
            list.append(QJsonObject{{QStringLiteral("id"), plan.rows.at(m.row).id},
                                    {QStringLiteral("from"), m.from >= 0 ? QJsonValue(m.from) : QJsonValue()},
                                    {QStringLiteral("to"), m.to},
                                    {QStringLiteral("temporary"), m.temporary},
                                    {QStringLiteral("frames"), frames}});
        }
        io.out << QJsonDocument(QJsonObject{{QStringLiteral("dry_run"), true},
                                            {QStringLiteral("notes"), QJsonArray::fromStringList(notes)},
                                            {QStringLiteral("moves"), list}})
                      .toJson(QJsonDocument::Indented);
        return ExitOk;
    }

    TMB_Sio sio;
    // No pause after closing and no delay between commands; keeping the port open serves the many
    // requests of one run.
    sio.ClosePauseMs = 0;
    sio.SetCommandDelay(0);
    sio.SetKeepOpen(true);
    sio.SetRetries(uint8_t(retries));
    TAddressAssigner assigner(sio);
    // Cleared before the handlers are installed, so a stop from an earlier call in this process
    // cannot cancel this run.
    g_stop = 0;
    // The previous handlers are kept and put back after the run, whatever its outcome.
    auto oldInt = std::signal(SIGINT, OnSignal);
    auto oldTerm = std::signal(SIGTERM, OnSignal);
    assigner.ShouldStop = [] { return g_stop != 0; };
    bool saved = true;
    assigner.OnResult = [&](int row, const QString &result) {
        // The plan on disk follows every result, so an interrupted run can go on.
        saved = SavePlan(planPath, plan) && saved;
        if (!json)
            io.out << "ID " << plan.rows.at(row).id << " -> " << plan.rows.at(row).newAddress << ": " << result << '\n';
        io.out.flush();
    };
    int rc = ExitOk;
    try {
        sio.SetDeviceName(port);
        sio.SetBaud(BaudIndex(baud)); // opens the port
        if (!sio.IsOpen()) {
            Error(io, QStringLiteral("assign: ") + sio.SilentOpenFailure());
            rc = ExitFailed;
        } else {
            if (!json)
                for (const QString &n : notes)
                    io.out << n << '\n';
            // A run stopped by the user is not an error: the exit code then comes from the rows
            // that are not done.
            if (!assigner.Run(&plan, {}, &error) && !assigner.Cancelled()) {
                Error(io, QStringLiteral("assign: %1").arg(error));
                rc = ExitUsage;
            }
            sio.Close();
        }
    } catch (const EVaCommError &e) {
        Error(io, QStringLiteral("assign: ") + e.message());
        rc = ExitFailed;
    }
    std::signal(SIGINT, oldInt);
    std::signal(SIGTERM, oldTerm);
    // Saved once more after the run, so the plan on disk matches the rows even when Run ended by
    // an error or an exception.
    saved = SavePlan(planPath, plan) && saved;
    if (!saved) {
        Error(io, QStringLiteral("assign: cannot write the results to %1").arg(planPath));
        // A save failure sets exit 1 only when nothing else failed, so an earlier usage or link
        // code is kept.
        if (rc == ExitOk)
            rc = ExitFailed;
    }
    if (json) {
        QJsonArray rows;
        for (const TPlanRow &r : plan.rows)
            if (r.planned() && !r.id.isEmpty())
                rows.append(QJsonObject{{QStringLiteral("id"), r.id},
                                        {QStringLiteral("address"), r.address >= 0 ? QJsonValue(r.address) : QJsonValue()},
                                        {QStringLiteral("new_address"), r.newAddress},
                                        {QStringLiteral("result"), r.result}});
        io.out << QJsonDocument(QJsonObject{{QStringLiteral("notes"), QJsonArray::fromStringList(notes)},
                                            {QStringLiteral("cancelled"), assigner.Cancelled()},
                                            {QStringLiteral("rows"), rows}})
                      .toJson(QJsonDocument::Indented);
    } else {
        io.out << assigner.Done() << " done, " << assigner.Failed() << " failed"
               << (assigner.Cancelled() ? ", stopped by the user" : "") << '\n';
    }
    io.out.flush();
    if (rc != ExitOk)
        return rc;
    // Exit 3 when any such row is not done, for instance a failed or skipped row or one left by
    // Ctrl+C.
    for (const TPlanRow &r : plan.rows)
        if (r.planned() && !r.id.isEmpty() && !r.done())
            return ExitPartial;
    return ExitOk;
}

} // namespace cli
