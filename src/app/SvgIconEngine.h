#pragma once

#include <QHash>
#include <QIconEngine>
#include <QPixmap>
#include <QString>

// An icon drawn from one of the program's SVG files at the size it is asked for, when it is
// first asked for: building a window sets many icons, and most of their sizes are never shown.
// Rendered by hand rather than through the SVG icon engine plugin, so the icons do not depend on
// which image plugins the system has installed. An optional second picture stands for the
// selected state of an item (the open volume of a selected topic).
class SvgIconEngine : public QIconEngine
{
public:
    explicit SvgIconEngine(QString path, QString selectedPath = QString());

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override;
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override;
    QIconEngine* clone() const override;
    QString key() const override;
    bool isNull() override;

    // The sizes a window asks for most: the ones listed as available.
    static constexpr int kSizes[] = {16, 24, 32, 48};

private:
    QString m_path;
    QString m_selectedPath;
    bool m_null = true; // looked up once: views ask for every item they paint
    QHash<quint64, QPixmap> m_cache;
};
