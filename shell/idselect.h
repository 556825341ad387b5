// TForm6 "ID adressing": selects one device by its secondary address, after
// which it answers at primary address 253.
#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;
class TMainAccess;

class TForm6 : public QDialog {
    Q_OBJECT
public:
    explicit TForm6(TMainAccess *main);

    void SelectG_ButtonClick();
    void CancelG_ButtonClick();

    // The four identification bytes of an ID text, least significant first
    // (the order on the wire): blanks dropped, "0" put in front up to eight
    // digits, each pair of digits taken as one BCD byte (hex digits A..F, the
    // wildcard F included, pass as they are). Empty when the text holds
    // anything else (a superscript, a full-width or Arabic-Indic digit, a
    // letter beyond F) or more than eight digits: such a text is refused.
    static QByteArray IdBytes(const QString &text);

    QLineEdit *IDG_MaskEdit = nullptr;
    QPushButton *SelectG_Button = nullptr;
    QPushButton *CancelG_Button = nullptr;

protected:
    void showEvent(QShowEvent *event) override;

private:
    TMainAccess *m_main;
};
