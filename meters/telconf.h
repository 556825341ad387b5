// TForm4 "Telegram configuration": chooses the records a meter (the TMP-F)
// puts into a user telegram. "set" sends an application reset and then one
// selection record (data-field nibble 8) for each ticked entry.
#pragma once

#include "pages/pagetable.h"

#include <QByteArray>
#include <QList>
#include <QString>

class QDialog;

namespace telconf {

struct TEntry {
    QString name;     // check box objectName
    QString caption;
    QByteArray record;
};
// The 80 records in the order they are sent.
const QList<TEntry> &Entries();
// Selection record of storage number s with the VIF (0x6C or 0x13).
QByteArray StorageRecord(int s, uint8_t vif);

} // namespace telconf

class TTelconfDialog : public TTablePage {
    Q_OBJECT
public:
    TTelconfDialog(TShell &shell, QObject *owner, QDialog *form);

private:
    void Set();
};
