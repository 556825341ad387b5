#include "shell/display.h"

#include "ui/controls.h"

#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

TForm2::TForm2(QWidget *parent) : QDialog(parent, Qt::Tool)
{
    setObjectName(QStringLiteral("TForm2"));
    setWindowTitle(QStringLiteral("Monthly values"));
    setSizeGripEnabled(true);
    auto *layout = new QVBoxLayout(this);
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    layout->addWidget(Memo1);
    BitBtn1 = ctl::Button(this, QStringLiteral("BitBtn1"), QStringLiteral("&Close"));
    layout->addWidget(BitBtn1, 0, Qt::AlignRight);
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
    resize(480, 420);
}

void TForm2::ShowList(const QString &caption, const QStringList &lines)
{
    Memo1->clear();
    setWindowTitle(caption);
    for (const QString &l : lines)
        Memo1->appendPlainText(l);
    exec();
}

QStringList TForm2::Lines() const
{
    if (Memo1->document()->isEmpty())
        return {};
    return Memo1->toPlainText().split(QLatin1Char('\n'));
}
