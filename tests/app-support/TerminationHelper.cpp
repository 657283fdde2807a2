// A window program as the players are: the application object, the private
// temporary folder with a file in it, a window, the event loop. Prints the
// folder and waits to be told to end.
//
//   app_support_termination_helper

#include "app-support/RevuApplication.h"
#include "platform/TempFolder.h"

#include <QFile>
#include <QTimer>
#include <QWidget>

#include <cstdio>

int main(int argc, char** argv)
{
    revu::TRevuApplication app(argc, argv, "termination-helper", "1.0");
    const std::string folder = revu::platform::GetTempFolder();
    QFile picture(QString::fromStdString(folder + "RevuSlideshow_picture.jpg"));
    if (!picture.open(QIODevice::WriteOnly))
        return 2;
    picture.write("not really a picture");
    picture.close();
    QWidget window;
    window.show();
    QTimer::singleShot(0, [&] {
        std::printf("%s\n", folder.c_str());
        std::fflush(stdout);
    });
    return revu::TRevuApplication::exec();
}
