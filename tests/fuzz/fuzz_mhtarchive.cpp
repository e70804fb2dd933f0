// The web archive reader (.mht lesson pages, the title and about pages): any bytes are either
// refused with LkError or give parts, one of them the page, that are served each at an address
// of its own below the archive, with the references between them rewritten.

#include "FuzzSupport.h"
#include "pages/MhtArchive.h"
#include "pages/ServedArchive.h"
#include "store/LkError.h"

#include <QSet>
#include <QStringList>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzSupport::silenceQt();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    MhtArchive archive;
    try {
        archive = MhtArchive::parse(bytes);
    } catch (const LkError& e) {
        if (e.message().isEmpty())
            FuzzSupport::broken("an archive was refused without a message");
        return 0;
    }
    if (archive.parts().empty())
        FuzzSupport::broken("an archive without parts was accepted");
    const int page = archive.pageIndex();
    if (page < 0 || size_t(page) >= archive.parts().size())
        FuzzSupport::broken("the page is not one of the parts");

    // Every part has an address of its own below the archive, and is found under it.
    const ServedArchive served(archive, QStringLiteral("page.mht"));
    if (served.partCount() != int(archive.parts().size()))
        FuzzSupport::broken("a part has no address");
    QSet<QString> seen;
    for (int i = 0; i < served.partCount(); ++i) {
        if (i == page)
            continue;
        const QString sub = served.subPath(i);
        // A name such as "a..css" is one segment; only a "." or ".." segment would climb.
        const QStringList segments = sub.split(QLatin1Char('/'));
        for (const QString& segment : segments) {
            if (segment.isEmpty() || segment == QLatin1String(".") ||
                segment == QLatin1String(".."))
                FuzzSupport::broken("a part's address leaves the archive");
        }
        if (seen.contains(sub))
            FuzzSupport::broken("two parts share an address");
        seen.insert(sub);
        if (!served.part(sub))
            FuzzSupport::broken("a part is not found under its address");
    }
    return 0;
}
