// Address plan: which device gets which primary address, read from and written
// back to a CSV file, and the order in which a run moves the devices.
//
// The file is any CSV with a header line whose columns are found by name:
//   id            8 hex digits (required)
//   new_address   0..250 (required; a row without one is not planned)
//   address       the device's primary address now, where known (a site list
//                 saved by the scan has it; a plan of IDs only leaves it out)
//   manufacturer  three letters; version, medium: two hex digits (optional:
//                 a selection then matches any)
//   result        written by a run: "done", "failed: <step>" or "skipped"
// Every other column (a site list's type, port, baud, ...) is kept as it was
// when the file is written back.
//
// Order. A device is only ever moved to an address that no other known device
// holds at that moment (the plan's own devices at their current addresses and
// the devices found on the bus that are not in the plan). When the remaining
// moves form a cycle (A at 1 -> 2, B at 2 -> 1), one device first goes to a
// free address as a temporary step.
#pragma once

#include "shell/core/busscan.h"

#include <QList>
#include <QString>
#include <QStringList>

struct TPlanRow {
    QString id;             // 8 hex digits
    QString manufacturer;   // empty: any
    int version = -1;       // -1: any
    int medium = -1;        // -1: any
    int address = -1;       // current primary address, -1 unknown
    int newAddress = -1;    // -1: not planned; may be 251..255 (a conflict)
    QString result;         // "", "done", "failed: <step>", "skipped"

    bool planned() const { return newAddress >= 0; }
    bool done() const { return result == QLatin1String("done"); }
    // The 8 data bytes of a selection by this row's secondary address (CI 0x52):
    // ID least significant byte first, manufacturer (FF FF when unknown),
    // version and medium (FF when unknown).
    QByteArray selection() const;
};

struct TAddressPlan {
    QStringList header;            // the file's columns (result added when missing)
    QList<QStringList> records;    // the file's data rows, field for field
    QList<TPlanRow> rows;          // one per record

    // Sets a row's result (kept in the record for writing back).
    void setResult(int row, const QString &result);
    void setNewAddress(int row, int newAddress);
};

// False with a message naming the line when the text is no plan.
bool PlanFromCsv(const QString &text, TAddressPlan *plan, QString *error);
QString PlanToCsv(const TAddressPlan &plan);

// A plan made from devices found by a scan (address, ID, manufacturer,
// version, medium) and their new addresses (-1: none).
TAddressPlan PlanFromDevices(const QList<TFoundDevice> &devices, const QList<int> &newAddresses);

// What is wrong with a row's new address, one text per fault; empty when
// nothing: "new address 251..255 is not a primary address", "new address N is
// planned twice", "address N is used by a device that is not in the plan"
// (a device of `bus` at N that no plan row stands for and that does not move).
QStringList PlanConflicts(const TAddressPlan &plan, int row, const QList<TFoundDevice> &bus);

// Fills the new addresses of every row from `start` on, in table order or in
// the order of the IDs. Rows that cannot get an address below 251 get none.
void NumberFrom(TAddressPlan *plan, int start, bool byId);

struct TAssignMove {
    int row = -1;         // plan row
    int from = -1;        // address before the move (-1 unknown)
    int to = -1;          // address after it
    bool temporary = false; // a step to a free address to open a cycle
};

// The moves of every planned row not yet done, in an order in which no two
// devices ever share an address; *note says where a temporary address was used.
// Rows whose current address is unknown come last (their address is learnt
// when they are selected). False with a message when a cycle finds no free
// address or a row's new address is not 0..250.
bool PlanMoves(const TAddressPlan &plan, const QList<TFoundDevice> &bus, QList<TAssignMove> *moves,
               QStringList *notes, QString *error);
