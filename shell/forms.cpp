/*
 * Constructs the three secondary windows empty: each sets only its objectName and caption, and its
 * controls are built into it from outside afterwards.
 */
#include "shell/forms.h"

TForm3::TForm3(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TForm3"));
    setWindowTitle(QStringLiteral("Configuration / Warnings"));
}

TForm4::TForm4(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TForm4"));
    setWindowTitle(QStringLiteral("Telegram configuration"));
}

TForm5::TForm5(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TForm5"));
    setWindowTitle(QStringLiteral("Extended configuration / alarms"));
}
