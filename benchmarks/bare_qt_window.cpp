// The yardstick for the start-up figure: a bare Qt Widgets program that shows
// one of our frame pictures in a window of our size, loading it the ordinary
// Qt way (its JPEG plugin, from a file). window_benchmark times it beside ours.
// Usage: bare_qt_window <picture.jpg>
#include <QApplication>
#include <QLabel>
#include <QPixmap>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <picture.jpg>\n", argv[0]);
        return 2;
    }
    const QPixmap picture(QString::fromLocal8Bit(argv[1]));
    if (picture.isNull()) {
        std::fprintf(stderr, "%s: cannot load %s\n", argv[0], argv[1]);
        return 1;
    }
    QLabel window;
    window.setWindowTitle("Bare Qt window");
    window.setAlignment(Qt::AlignLeft | Qt::AlignTop);
    window.setPixmap(picture);
    window.setFixedSize(1003, 600);
    window.show();
    return application.exec();
}
