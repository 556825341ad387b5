#include "shell/app.h"

#include <QApplication>

int TessamMain(int argc, char **argv)
{
    QApplication app(argc, argv);
    return 0;
}
