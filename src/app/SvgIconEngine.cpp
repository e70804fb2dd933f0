#include "SvgIconEngine.h"

#include <QApplication>
#include <QFile>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QSvgRenderer>

SvgIconEngine::SvgIconEngine(QString path, QString selectedPath)
    : m_path(std::move(path)), m_selectedPath(std::move(selectedPath)),
      m_null(!QFile::exists(m_path))
{}

void SvgIconEngine::paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
                          QIcon::State state)
{
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    QPixmap shown = pixmap(rect.size() * ratio, mode, state);
    shown.setDevicePixelRatio(ratio);
    painter->drawPixmap(rect, shown);
}

QPixmap SvgIconEngine::pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state)
{
    if (size.isEmpty())
        return {};
    const quint64 key = (quint64(size.width()) << 32) | (quint64(size.height()) << 8) |
                        (quint64(mode) << 1) | quint64(state);
    const auto cached = m_cache.constFind(key);
    if (cached != m_cache.constEnd())
        return *cached;

    const bool selected = mode == QIcon::Selected && !m_selectedPath.isEmpty();
    QSvgRenderer renderer(selected ? m_selectedPath : m_path);
    QPixmap drawn(size);
    drawn.fill(Qt::transparent);
    if (renderer.isValid()) {
        QPainter painter(&drawn);
        renderer.render(&painter);
    }
    // Disabled and the like look as the style draws them from the normal picture.
    if (mode != QIcon::Normal && !selected && qobject_cast<QApplication*>(qApp) != nullptr) {
        QStyleOption option;
        option.palette = QApplication::palette();
        drawn = QApplication::style()->generatedIconPixmap(mode, drawn, &option);
    }
    m_cache.insert(key, drawn);
    return drawn;
}

QSize SvgIconEngine::actualSize(const QSize& size, QIcon::Mode, QIcon::State)
{
    return size;
}

QList<QSize> SvgIconEngine::availableSizes(QIcon::Mode, QIcon::State)
{
    QList<QSize> sizes;
    for (const int extent : kSizes)
        sizes.append(QSize(extent, extent));
    return sizes;
}

QIconEngine* SvgIconEngine::clone() const
{
    return new SvgIconEngine(*this);
}

QString SvgIconEngine::key() const
{
    return QStringLiteral("lk-svg");
}

bool SvgIconEngine::isNull()
{
    return m_null;
}
