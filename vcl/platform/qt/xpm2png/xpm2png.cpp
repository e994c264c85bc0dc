// xpm2png INPUT.xpm OUTPUT.png SIZE: writes the icon as PNG, refusing one that
// is not SIZE by SIZE pixels (it is installed under the directory of that size).
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QString>

#include <cstdio>

namespace {
int Fail(const QString& Message) {
    std::fprintf(stderr, "xpm2png: %s\n", qPrintable(Message));
    return 1;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) return Fail("usage: xpm2png INPUT.xpm OUTPUT.png SIZE");
    const QString Input = QString::fromLocal8Bit(argv[1]);
    const QString Output = QString::fromLocal8Bit(argv[2]);
    bool SizeIsNumber = false;
    const int Size = QString::fromLocal8Bit(argv[3]).toInt(&SizeIsNumber);
    if (!SizeIsNumber || Size <= 0) return Fail(QString("the size %1 is not a positive number").arg(argv[3]));

    QImageReader Reader(Input, "xpm");
    const QImage Icon = Reader.read();
    if (Icon.isNull()) return Fail(QString("cannot read %1: %2").arg(Input, Reader.errorString()));
    if (Icon.width() != Size || Icon.height() != Size)
        return Fail(QString("%1 is %2x%3 pixels, not %4x%4").arg(Input).arg(Icon.width()).arg(Icon.height()).arg(Size));

    // Written beside and renamed, so that a failed run leaves no broken icon behind.
    const QString Partial = Output + ".partial";
    if (!Icon.save(Partial, "PNG")) {
        QFile::remove(Partial);
        return Fail(QString("cannot write %1").arg(Partial));
    }
    if (std::rename(QFile::encodeName(Partial).constData(), QFile::encodeName(Output).constData()) != 0) {
        QFile::remove(Partial);
        return Fail(QString("cannot rename %1 to %2").arg(Partial, Output));
    }
    return 0;
}
