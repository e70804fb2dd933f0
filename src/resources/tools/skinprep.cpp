// Turns the opening screen's skin picture into the form the window shows at once: premultiplied
// 32-bit pixels, with the transparent colour (pure red) already made fully transparent, behind a
// small header. The program wraps these bytes in an image without decoding anything, which
// keeps the picture's decoding and conversion out of the time to the opening screen.
//
// Usage: lektorika-skinprep <skin.png> <skin.argb>      (run by the build)
//
// Layout: "LKSKIN01", width and height as 32-bit little-endian numbers, then height rows of
// width pixels, each a 32-bit native-endian premultiplied ARGB value.

#include <QFile>
#include <QImage>
#include <QtEndian>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: lektorika-skinprep <skin.png> <skin.argb>\n");
        return 2;
    }
    const QImage skin(QString::fromLocal8Bit(argv[1]));
    if (skin.isNull()) {
        std::fprintf(stderr, "lektorika-skinprep: cannot read %s\n", argv[1]);
        return 1;
    }
    QImage image = skin.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QRgb transparent = qRgb(255, 0, 0);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (line[x] == transparent)
                line[x] = 0;
    }
    QByteArray bytes("LKSKIN01");
    const auto put = [&bytes](quint32 value) {
        const quint32 le = qToLittleEndian(value);
        bytes.append(reinterpret_cast<const char*>(&le), sizeof le);
    };
    put(quint32(image.width()));
    put(quint32(image.height()));
    for (int y = 0; y < image.height(); ++y)
        bytes.append(reinterpret_cast<const char*>(image.constScanLine(y)), image.width() * 4);

    QFile out(QString::fromLocal8Bit(argv[2]));
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.flush()) {
        std::fprintf(stderr, "lektorika-skinprep: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
