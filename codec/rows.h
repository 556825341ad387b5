// What a page decoder produces: rows of (control, property, value).
//
// A decoder is a pure function of the answer view and the link header; it
// never touches a widget. The page applies the rows to its own controls by
// objectName (TTablePage::Apply); a name that is not on the page is an error.
// Pages name their controls with typed handles (pt::Ref in
// pages/pagetable.h), which convert to the name. An absent answer byte gives
// an empty text (or no combo entry), never a stale value.
//
//     TRows DecodeQuenta4(const AnswerView &a, const TLinkHeader &h)
//     {
//         TRows r;
//         r.text(PAdr, a.decimal(5));
//         r.text(ID, h.idText());
//         r.index(Med, a.at(14), MediumIndexShort);
//         r.checked(SS, h.status & 0x80);
//         return r;
//     }
#pragma once

#include <QList>
#include <QString>
#include <QVariant>
#include <cstdint>
#include <functional>
#include <optional>

class AnswerView;
class TMB_Sio;

// The fixed header of the last valid long answer, as the link extracted it.
struct TLinkHeader {
    QString id;          // IdText: 8 hex digits, most significant first ("" when none)
    QString manuf;       // ManufText
    uint8_t version = 0;
    uint8_t medium = 0;
    uint8_t accessNo = 0;
    uint8_t status = 0;  // StatusByte

    static TLinkHeader From(const TMB_Sio &sio);
    // The header read straight from a long frame (golden telegrams in tests).
    static TLinkHeader FromFrame(const AnswerView &a);
    std::optional<QString> idText() const
    {
        return id.isEmpty() ? std::nullopt : std::optional<QString>(id);
    }
};

enum class TProp {
    Text,     // QLineEdit / QLabel / button text; masked edits get SetMasked (right-aligned in '!' masks)
    Index,    // QComboBox current index (-1: no entry)
    Checked,  // QCheckBox / QRadioButton
    Enabled,
    Visible,
};

struct TRow {
    QString control;     // objectName
    TProp prop = TProp::Text;
    QVariant value;      // QString, int or bool
    bool operator==(const TRow &o) const
    {
        return control == o.control && prop == o.prop && value == o.value;
    }
};

class TRows : public QList<TRow> {
public:
    // Absent values clear the field (empty text, no combo entry).
    void text(const QString &control, const std::optional<QString> &value)
    {
        append({control, TProp::Text, value.value_or(QString())});
    }
    void index(const QString &control, std::optional<int> value)
    {
        append({control, TProp::Index, value.value_or(-1)});
    }
    // A combo entry from one answer byte through a byte-to-index function.
    void index(const QString &control, std::optional<uint8_t> byte, int (*toIndex)(uint8_t))
    {
        append({control, TProp::Index, byte ? toIndex(*byte) : -1});
    }
    void checked(const QString &control, bool on) { append({control, TProp::Checked, on}); }
    // A check box showing bit `bit` of an optional byte (absent: unchecked).
    void bit(const QString &control, std::optional<uint8_t> byte, int bit)
    {
        append({control, TProp::Checked, bool(byte && ((*byte >> bit) & 1))});
    }
    void enabled(const QString &control, bool on) { append({control, TProp::Enabled, on}); }
    void visible(const QString &control, bool on) { append({control, TProp::Visible, on}); }

    // The last row for a control and property (tests).
    std::optional<QVariant> value(const QString &control, TProp prop = TProp::Text) const
    {
        for (qsizetype i = size() - 1; i >= 0; --i)
            if (at(i).control == control && at(i).prop == prop)
                return at(i).value;
        return std::nullopt;
    }
};
