// The secondary windows whose contents belong to their pages: TForm3 (Falcon
// settings), TForm4 (telegram configuration), TForm5 (Falcon MJ settings).
// Created empty at start-up; the pages build their controls into them
// (find them among the top-level widgets by objectName).
#pragma once

#include <QDialog>

class TForm3 : public QDialog {
    Q_OBJECT
public:
    explicit TForm3(QWidget *parent = nullptr);
};

class TForm4 : public QDialog {
    Q_OBJECT
public:
    explicit TForm4(QWidget *parent = nullptr);
};

class TForm5 : public QDialog {
    Q_OBJECT
public:
    explicit TForm5(QWidget *parent = nullptr);
};
