#include <QApplication>
#include <clocale>

#include "MainWindow.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // Qt takes the user's locale for the C library; Teem and the mesh files read and write numbers
    // with a decimal point.
    std::setlocale(LC_NUMERIC, "C");
    MainWindow window("Rivel 2.0 Beta");
    window.resize(900, 400);
    window.show();
    return app.exec();
}
