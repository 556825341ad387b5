// The EN1434 page (TabSheet16): any EN 13757-3 slave, and the fallback page of
// every device the connect does not recognise. Reads the standard header and
// writes the standard configuration records: primary address (01 7A), ID
// (0C 79), ID with medium (07 79) and a free string of records typed in hex;
// sends SND_NKE and the application reset with or without sub-code.
#pragma once

#include "pages/pagebase.h"

#include <QByteArray>
#include <QString>
#include <optional>

class QComboBox;
class QLineEdit;
class QPushButton;

// Bytes of the custom string "aa_aa_..._aa": groups of two characters at
// positions 0, 3, 6, ...; a group of two blanks is skipped. A group holding a
// non-hex character, or one blank and one digit, is refused: the result is
// then empty and `badGroup` (1-based) names it.
struct TCustomString {
    QByteArray bytes;
    int badGroup = 0;
};
TCustomString ParseCustomString(const QString &text);

class TEN1434Page : public TPageFamily {
    Q_OBJECT
public:
    static constexpr int kTab = 16;

    TEN1434Page(TShell &shell, QObject *owner);

    // Handlers (also registered with the shell under their names).
    void Open();               // EN1434_ButtonClick (Info page button)
    bool Read();               // ReadEN1434_ButtonClick
    bool WriteCustom();        // WriteEN1434_ButtonClick
    bool WriteAddress();       // PAdrWEN1434_ButtonClick
    bool WriteId();            // IDWEN1434_ButtonClick
    bool WriteMedium();        // MedWEN1434_ButtonClick
    bool SendNke();            // SNDNKEEN1434_ButtonClick
    bool AppReset();           // AppResEN1434_ButtonClick
    bool AppResetSub();        // AppResSubEN1434_ButtonClick
    bool SaveCustom();         // CSIniEN1434_ButtonClick

    // Fills the page and the identity fields from the link's answer.
    void Decode();

private:
    TPayload idBytes(QByteArray &out) const;
    bool write(QPushButton *button, const std::function<TPayload()> &payload);
    bool command(QPushButton *button, const std::function<void(const QByteArray &)> &send,
                 const std::function<TPayload()> &payload = {});

    QLineEdit *m_padr = nullptr;
    QLineEdit *m_id = nullptr;
    QComboBox *m_med = nullptr;
    QLineEdit *m_cs = nullptr;
    QLineEdit *m_sub = nullptr;
    QPushButton *m_read = nullptr;
    QPushButton *m_writeCs = nullptr;
    QPushButton *m_padrW = nullptr;
    QPushButton *m_idW = nullptr;
    QPushButton *m_medW = nullptr;
    QPushButton *m_nke = nullptr;
    QPushButton *m_appRes = nullptr;
    QPushButton *m_appResSub = nullptr;
    QPushButton *m_csIni = nullptr;
};
