// TForm2: the display window for long lists (monthly values, load profiles).
// A page clears it, titles it, fills it and shows it modally: ShowList().
#pragma once

#include <QDialog>
#include <QStringList>

class QPlainTextEdit;
class QPushButton;

class TForm2 : public QDialog {
    Q_OBJECT
public:
    explicit TForm2(QWidget *parent = nullptr);

    // Clears Memo1, sets the caption, appends the lines and shows the window
    // modally; returns when it is closed.
    void ShowList(const QString &caption, const QStringList &lines);
    QStringList Lines() const;

    QPlainTextEdit *Memo1 = nullptr;
    QPushButton *BitBtn1 = nullptr;
};
