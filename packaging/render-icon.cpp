// Build-time tool: renders the program's SVG icon to one square PNG of a given size, or to a
// Windows icon file holding one PNG image per size.
// Usage: zelvar-render-icon SOURCE.svg SIZE OUT.png
//        zelvar-render-icon SOURCE.svg SIZE,SIZE,... OUT.ico
#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QtEndian>
#include <cstdio>

namespace {

QImage render(QSvgRenderer &renderer, int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(0, 0, size, size));
    return image;
}

template <class T> void put(QByteArray &out, T value)
{
    const T little = qToLittleEndian(value);
    out.append(reinterpret_cast<const char *>(&little), sizeof(T));
}

// The ICO container: a directory of entries, each image stored as a PNG (read by Windows
// since Vista, at every size).
bool writeIco(QSvgRenderer &renderer, const QList<int> &sizes, const QString &path)
{
    QList<QByteArray> pngs;
    for (const int size : sizes) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (!render(renderer, size).save(&buffer, "PNG"))
            return false;
        pngs << png;
    }
    QByteArray out;
    put<quint16>(out, 0); // reserved
    put<quint16>(out, 1); // an icon, not a cursor
    put<quint16>(out, quint16(sizes.size()));
    quint32 offset = quint32(6 + 16 * sizes.size());
    for (qsizetype i = 0; i < sizes.size(); ++i) {
        const quint8 side = sizes[i] >= 256 ? 0 : quint8(sizes[i]); // 0 stands for 256
        put<quint8>(out, side);
        put<quint8>(out, side);
        put<quint8>(out, 0);   // no palette
        put<quint8>(out, 0);   // reserved
        put<quint16>(out, 1);  // colour planes
        put<quint16>(out, 32); // bits per pixel
        put<quint32>(out, quint32(pngs[i].size()));
        put<quint32>(out, offset);
        offset += quint32(pngs[i].size());
    }
    for (const QByteArray &png : pngs)
        out += png;
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(out) == out.size() && file.flush();
}

} // namespace

int main(int argc, char *argv[])
{
    // Runs during the build, where there may be no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    const QStringList args = QGuiApplication::arguments();
    QList<int> sizes;
    bool sizesOk = args.size() == 4;
    if (sizesOk) {
        for (const QString &field : args[2].split(u',')) {
            bool ok = false;
            const int size = field.toInt(&ok);
            sizesOk = sizesOk && ok && size > 0 && size <= 256;
            sizes << size;
        }
    }
    const bool ico = args.size() == 4 && args[3].endsWith(QStringLiteral(".ico"));
    if (!sizesOk || (!ico && sizes.size() != 1)) {
        std::fprintf(stderr, "usage: zelvar-render-icon SOURCE.svg SIZE OUT.png\n"
                             "       zelvar-render-icon SOURCE.svg SIZE,SIZE,... OUT.ico\n");
        return 2;
    }

    QSvgRenderer renderer(args[1]);
    if (!renderer.isValid()) {
        std::fprintf(stderr, "zelvar-render-icon: cannot read %s\n", qPrintable(args[1]));
        return 1;
    }
    const bool written =
        ico ? writeIco(renderer, sizes, args[3]) : render(renderer, sizes.first()).save(args[3], "PNG");
    if (!written) {
        std::fprintf(stderr, "zelvar-render-icon: cannot write %s\n", qPrintable(args[3]));
        return 1;
    }
    return 0;
}
