// Assigning primary addresses from an address plan (shell/core/addressplan.h).
//
// For each move of the plan, one device at a time:
//   select      SND_UD CI 0x52 to 253 with the full secondary address
//               (ID, and manufacturer/version/medium where the plan knows them)
//   read 253    REQ_UD2 to 253: the answer must carry the planned ID
//   write       SND_UD CI 0x51 to 253 with 01 7A <new address>
//   deselect    SND_NKE to 253
//   read new    REQ_UD2 to the new address: the answer must carry the ID
// A device whose ID answers at its new address is done; any other outcome
// fails the row with the step that failed (after a deselection, so no device
// stays selected), and the run goes on with the next device. A row whose
// current address is not known is first looked for by its ID (select, read
// at 253, deselect): its answer tells its address.
//
// After every device the remaining moves are planned again from where the
// devices really are, so a device that failed to move never gets a
// neighbour on its address. Cancel() ends the run between two devices, never
// inside one device's select/write/deselect; rows not reached are "skipped".
//
// The requests go through the link object with its own retries, time-outs and
// command delay (no pauses of this code's own).
#pragma once

#include "shell/core/addressplan.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

class TMB_Sio;

// The frames one move sends, for a preview or a dry run (frame count bits as
// the first request of a run sends them).
struct TAssignFrames {
    QString step;       // "select", "read 253", "write", "deselect", "read new"
    QByteArray frame;
};
QList<TAssignFrames> AssignFrames(const TPlanRow &row, const TAssignMove &move);
// The preview of a plan: one line a move (with its frames when withFrames),
// the notes on temporary addresses first.
QStringList AssignPreview(const TAddressPlan &plan, const QList<TAssignMove> &moves, const QStringList &notes,
                          bool withFrames);

class TAddressAssigner {
public:
    explicit TAddressAssigner(TMB_Sio &link);

    // Runs every planned row not yet done. The plan's rows get their results
    // ("done", "failed: <step>", "skipped") and their new current addresses.
    // False when the run could not start (plan error in *error) or was
    // cancelled; a link exception (port lost) passes through.
    bool Run(TAddressPlan *plan, const QList<TFoundDevice> &bus, QString *error);
    void Cancel() { m_cancel = true; }
    bool Cancelled() const { return m_cancel; }

    // Each request with the frame sent and the answer heard (hex text).
    std::function<void(const QByteArray &sent, const QString &heardHex)> OnExchange;
    // A row's result, as soon as it is known (also "skipped" at the end).
    std::function<void(int row, const QString &result)> OnResult;
    // The device being worked on ("ID 12345678: 0 -> 5").
    std::function<void(const QString &current)> OnProgress;
    // Asked before each device (a signal handler's flag); true ends the run as Cancel().
    std::function<bool()> ShouldStop;

    int Done() const { return m_done; }
    int Failed() const { return m_failed; }

private:
    // The step that failed, or empty when the device answered at `to` with its ID.
    QString Move(TPlanRow *row, int to);
    // Finds a row's current address by its ID; the step that failed, or empty.
    QString Locate(TPlanRow *row);
    QString Select(TPlanRow *row, bool learn);
    void Deselect();
    void Exchanged();
    static bool Garbled(uint8_t status);

    TMB_Sio &m_link;
    bool m_cancel = false;
    int m_done = 0;
    int m_failed = 0;
};
