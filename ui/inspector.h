// Telegram inspector: one frame's bytes, each field annotated (link header,
// CI, fixed header, every record's DIF/DIFE/VIF/VIFE/data), with the decoded
// meaning of the byte under the cursor. Opened from the communication log (a
// double-click on a telegram), from the records view or from the EN1434 page;
// it works for any frame, whichever page read it.
#pragma once

#include "mbus/telegram.h"

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QTableWidget;

class TTelegramInspector : public QDialog {
    Q_OBJECT
public:
    explicit TTelegramInspector(const QByteArray &frame, QWidget *parent = nullptr);

    // Puts the cursor on byte `pos` (selects its field in the table too).
    void SelectByte(int pos);
    int SelectedByte() const { return m_selected; }
    const mbus::Telegram &Telegram() const { return m_telegram; }

    // The text a byte position gets in the detail line ("Byte 19: DIF - ...").
    QString ByteText(int pos) const;

    // Bytes per line of the hex view.
    static constexpr int kPerLine = 16;

private:
    void CursorMoved();
    void RowChosen();
    void Highlight(const mbus::Span *span);

    QByteArray m_frame;
    mbus::Telegram m_telegram;
    int m_selected = -1;
    bool m_syncing = false;

    QLabel *m_header = nullptr;
    QPlainTextEdit *m_hex = nullptr;
    QLabel *m_byte = nullptr;
    QTableWidget *m_fields = nullptr;
};

// Opens an inspector window for the frame (non-modal, deleted on close), with
// the cursor on byte `selectByte` when it is given.
TTelegramInspector *OpenInspector(const QByteArray &frame, QWidget *parent, int selectByte = -1);
