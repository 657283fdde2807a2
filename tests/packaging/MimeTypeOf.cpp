// Prints the MIME type a Qt desktop gives each file, one line per file: the
// check that an installed package file is known as an update package.
//   mime-type-of FILE...

#include <QMimeDatabase>
#include <QString>

#include <cstdio>

int main(int argc, char** argv)
{
    const QMimeDatabase database;
    for (int i = 1; i < argc; ++i)
        std::printf("%s\n", database.mimeTypeForFile(QString::fromLocal8Bit(argv[i])).name().toLocal8Bit().constData());
    return 0;
}
