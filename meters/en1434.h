// The EN1434 page (TabSheet16): any EN 13757-3 slave, and the fallback page of
// every device the connect does not recognise. Reads the standard header and
// writes the standard configuration records: primary address (01 7A), ID
// (0C 79), ID with medium (07 79) and a free string of records typed in hex;
// sends SND_NKE and the application reset with or without sub-code. Below
// the controls, a table shows every record of the last answer (decoded in
// full), with copy, CSV/JSON export and the telegram inspector.
#pragma once

#include "pages/pagetable.h"

#include <QByteArray>
#include <QString>

class TRecordsTable;

// Bytes of the custom string "aa_aa_..._aa": groups of two characters at
// positions 0, 3, 6, ...; a group of two blanks is skipped. A group holding a
// non-hex character, or one blank and one digit, is refused: the result is
// then empty and `badGroup` (1-based) names it.
struct TCustomString {
    QByteArray bytes;
    int badGroup = 0;
};
TCustomString ParseCustomString(const QString &text);

// The page's fields from an answer: address, ID and medium entry.
TRows DecodeEN1434(const AnswerView &a, const TLinkHeader &h);
// Fixed data structure (CI 0x73 or 0x4D): no manufacturer or version in the header.
bool IsFixedStructure(const AnswerView &a);

class TConnect;
enum class TConnectResult;
// Connect step of an unknown device (kind 0): reported, then treated as a
// generic EN 13757-3 meter on this page.
TConnectResult ConnectUnknown(TConnect &c);

class TEN1434Page : public TTablePage {
    Q_OBJECT
public:
    static constexpr int kTab = 16;

    TEN1434Page(TShell &shell, QObject *owner);

    // Handlers (registered with the shell as "<button>Click").
    void Open();               // EN1434_ButtonClick (Info page button)
    bool WriteCustom();        // WriteEN1434_ButtonClick
    bool WriteAddress();       // PAdrWEN1434_ButtonClick
    bool WriteId();            // IDWEN1434_ButtonClick
    bool WriteMedium();        // MedWEN1434_ButtonClick
    bool SendNke();            // SNDNKEEN1434_ButtonClick
    bool AppReset();           // AppResEN1434_ButtonClick
    bool AppResetSub();        // AppResSubEN1434_ButtonClick
    bool SaveCustom();         // CSIniEN1434_ButtonClick
    // The records of the last answer: CopyEN1434_ButtonClick copies them,
    // ExportCsvEN1434_/ExportJsonEN1434_ButtonClick save them (a file dialog),
    // InspectEN1434_ButtonClick opens the telegram inspector on the answer.
    bool ExportRecords(bool json);
    bool Inspect();
    TRecordsTable *Records() const { return m_records; }

    // Fills the page and the identity fields from the link's answer.
    void Decode();

private:
    // The identity fields, the rows and the records of the link's answer.
    void Show(const TRows &rows);
    bool write(const QString &button, const std::function<TPayload()> &payload);
    bool command(const QString &button, const std::function<void(const QByteArray &)> &send,
                 const std::function<TPayload()> &payload = {});

    TRecordsTable *m_records = nullptr;
};
