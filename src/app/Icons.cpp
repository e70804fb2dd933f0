#include "Icons.h"

#include "SvgIconEngine.h"

#include <QResource>
#include <QtEndian>

#include <array>

namespace {
constexpr std::array<const char*, Icons::imageList1Count> list1 = {
    "imagelist1-00-loudspeaker",        "imagelist1-01-musical-note",
    "imagelist1-02-web-page",           "imagelist1-03-film-strip",
    "imagelist1-04-circuit-drawing",    "imagelist1-05-test-sign",
    "imagelist1-06-window-green-arrow", "imagelist1-07-green-arrow-bar",
    "imagelist1-08-green-arrow-bar",    "imagelist1-09-closed-volume",
    "imagelist1-10-grey-volume",        "imagelist1-11-open-volume",
    "imagelist1-12-grey-volume",
};
constexpr std::array<const char*, Icons::imageList2Count> list2 = {
    "imagelist2-00-closed-volume",
    "imagelist2-01-open-volume",
};

QString iconPath(const char* name)
{
    return QStringLiteral(":/icons/%1.svg").arg(QLatin1String(name));
}

QIcon svgIcon(const QString& path)
{
    return QIcon(new SvgIconEngine(path));
}
} // namespace

QString Icons::imageList1Path(int index)
{
    return index >= 0 && index < imageList1Count ? iconPath(list1[index]) : QString();
}

QString Icons::imageList2Path(int index)
{
    return index >= 0 && index < imageList2Count ? iconPath(list2[index]) : QString();
}

QIcon Icons::imageList1(int index)
{
    const QString path = imageList1Path(index);
    return path.isEmpty() ? QIcon() : svgIcon(path);
}

QIcon Icons::imageList2(int index)
{
    // One of each, shared (each size is drawn once): every topic node shows one of these two.
    static const std::array<QIcon, imageList2Count> icons = [] {
        std::array<QIcon, imageList2Count> made;
        for (int i = 0; i < imageList2Count; ++i)
            made[size_t(i)] = svgIcon(imageList2Path(i));
        return made;
    }();
    return index >= 0 && index < imageList2Count ? icons[size_t(index)] : QIcon();
}

QIcon Icons::topicOpenWhenSelected()
{
    static const QIcon icon(new SvgIconEngine(imageList2Path(0), imageList2Path(1)));
    return icon;
}

QIcon Icons::collapseGlyph()
{
    return svgIcon(QStringLiteral(":/icons/glyph-collapse.svg"));
}

QIcon Icons::expandGlyph()
{
    return svgIcon(QStringLiteral(":/icons/glyph-expand.svg"));
}

QIcon Icons::program()
{
    return svgIcon(QStringLiteral(":/icons/lektorika.svg"));
}

QImage Icons::skin()
{
    return QImage(QStringLiteral(":/skin/skin.png"));
}

QImage Icons::transparentSkin()
{
    const QResource resource(QStringLiteral(":/skin/skin.argb"));
    const QByteArray bytes = resource.uncompressedData();
    constexpr qsizetype header = 16;
    if (bytes.size() < header || !bytes.startsWith("LKSKIN01"))
        return {};
    const int width = int(qFromLittleEndian<quint32>(bytes.constData() + 8));
    const int height = int(qFromLittleEndian<quint32>(bytes.constData() + 12));
    if (width <= 0 || height <= 0 || bytes.size() != header + qsizetype(width) * height * 4)
        return {};
    // Stored uncompressed, the bytes are the program's own and stay put, so the image wraps
    // them; it is copied where they were unpacked into a buffer of this call's or are not
    // aligned for 32-bit pixels.
    const auto* pixels = reinterpret_cast<const uchar*>(bytes.constData() + header);
    const QImage wrapped(pixels, width, height, width * 4, QImage::Format_ARGB32_Premultiplied);
    const bool inPlace = resource.compressionAlgorithm() == QResource::NoCompression &&
                         quintptr(pixels) % alignof(quint32) == 0;
    return inPlace ? wrapped : wrapped.copy();
}
