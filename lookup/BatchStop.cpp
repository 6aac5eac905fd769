// The stop records: small text files, each replaced whole through QSaveFile.
#include "lookup/BatchStop.h"

#include "lookup/RegularFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>

namespace zelvar {
namespace {

constexpr QByteArrayView kHeader = "zelvar batch stop 2";
constexpr QLatin1StringView kSuffix(".stop");
constexpr qint64 kMaxRecordBytes = 64 * 1024; // a record is a few hundred bytes

QString absolutePath(const QString &path)
{
    return QFileInfo(path).absoluteFilePath();
}

bool isHexDigest(const QByteArray &text)
{
    if (text.size() != 64)
        return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

QByteArray encode(const BatchStop &stop)
{
    QByteArray text = kHeader.toByteArray() + '\n';
    // Percent-encoded, so a path with a line break stays on its line.
    text += "path " + QUrl::toPercentEncoding(stop.resultPath, "/") + '\n';
    text += "kind " + QByteArray(kindInfo(stop.kind).recordName) + '\n';
    text += "count " + QByteArray::number(stop.itemCount) + '\n';
    text += "list " + stop.listDigest + '\n';
    text += "done " + stop.doneDigest + '\n';
    text += "next " + QByteArray::number(stop.next) + '\n';
    text += "size " + QByteArray::number(stop.anchor) + '\n';
    return text;
}

std::optional<BatchStop> decode(const QByteArray &text)
{
    QList<QByteArray> lines = text.split('\n');
    if (lines.size() != 9 || lines[0] != kHeader || !lines[8].isEmpty())
        return std::nullopt;
    auto value = [&lines](int row, QByteArrayView key) -> std::optional<QByteArray> {
        const QByteArray &line = lines[row];
        if (!line.startsWith(key) || line.size() <= key.size() || line[key.size()] != ' ')
            return std::nullopt;
        return line.mid(key.size() + 1);
    };
    const auto path = value(1, "path");
    const auto kindText = value(2, "kind");
    const auto count = value(3, "count");
    const auto list = value(4, "list");
    const auto done = value(5, "done");
    const auto next = value(6, "next");
    const auto size = value(7, "size");
    if (!path || !kindText || !count || !list || !done || !next || !size)
        return std::nullopt;

    BatchStop stop;
    stop.resultPath = QUrl::fromPercentEncoding(*path);
    const LookupKindInfo *kind = kindByRecordName(*kindText);
    bool countOk = false;
    bool nextOk = false;
    bool sizeOk = false;
    stop.itemCount = count->toInt(&countOk);
    stop.next = next->toInt(&nextOk);
    stop.anchor = size->toLongLong(&sizeOk);
    if (stop.resultPath.isEmpty() || !kind || !countOk || !nextOk || !sizeOk || stop.anchor < 0 ||
        !isHexDigest(*list) ||
        !isHexDigest(*done) || stop.itemCount < 1 || stop.next < 1 || stop.next > stop.itemCount)
        return std::nullopt;
    stop.kind = kind->kind;
    stop.listDigest = *list;
    stop.doneDigest = *done;
    return stop;
}

std::optional<BatchStop> readRecordFile(const QString &recordFile)
{
    const std::optional<QByteArray> text = readSmallRegularFile(recordFile, kMaxRecordBytes);
    if (!text)
        return std::nullopt;
    return decode(*text);
}

// A record's place holds a regular file of its own, or nothing yet.
bool isRecordPlace(const QString &recordFile)
{
    const QFileInfo info(recordFile);
    return !info.isSymLink() && (!info.exists() || info.isFile());
}

} // namespace

ItemDigest::ItemDigest() : m_state(32, '\0') {}

void ItemDigest::add(const QString &item)
{
    const QByteArray bytes = item.toUtf8();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(m_state);
    hash.addData(QByteArray::number(bytes.size()) + ':');
    hash.addData(bytes);
    m_state = hash.result();
}

QByteArray ItemDigest::hex() const
{
    return m_state.toHex();
}

BatchStops::BatchStops()
    : BatchStops(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
                 QStringLiteral("/batch-stops"))
{
}

BatchStops::BatchStops(const QString &folder) : m_folder(folder) {}

QString BatchStops::recordPath(const QString &resultPath) const
{
    const QByteArray name =
        QCryptographicHash::hash(absolutePath(resultPath).toUtf8(), QCryptographicHash::Sha256)
            .toHex();
    return m_folder + u'/' + QString::fromLatin1(name) + kSuffix;
}

std::optional<BatchStop> BatchStops::read(const QString &resultPath) const
{
    std::optional<BatchStop> stop = readRecordFile(recordPath(resultPath));
    if (stop && stop->resultPath != absolutePath(resultPath))
        return std::nullopt;
    return stop;
}

bool BatchStops::save(const BatchStop &stop) const
{
    if (!QDir().mkpath(m_folder))
        return false;
    BatchStop whole = stop;
    whole.resultPath = absolutePath(stop.resultPath);
    // The new text goes to a temporary file that replaces the record only once it is
    // complete: a crash or a full disk leaves the previous record as it was.
    const QString recordFile = recordPath(whole.resultPath);
    // Written through a link or onto a device, the record would land somewhere else.
    if (!isRecordPlace(recordFile))
        return false;
    QSaveFile file(recordFile);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray text = encode(whole);
    // Flushed here: an error at commit's own flush would go unseen and leave an empty record.
    if (file.write(text) != text.size() || !file.flush()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

void BatchStops::forget(const QString &resultPath) const
{
    const QString recordFile = recordPath(resultPath);
    if (isRecordPlace(recordFile)) // what is no record of ours is left alone
        QFile::remove(recordFile);
}

int BatchStops::dropStale() const
{
    int dropped = 0;
    const QStringList names =
        QDir(m_folder).entryList({QStringLiteral("*") + kSuffix}, QDir::Files | QDir::Hidden);
    for (const QString &name : names) {
        const QString recordFile = m_folder + u'/' + name;
        const std::optional<BatchStop> stop = readRecordFile(recordFile);
        // An unreadable record can never be asked about again either; what is no regular
        // file of its own is left alone.
        if (!isRecordPlace(recordFile))
            continue;
        if ((!stop || !QFileInfo::exists(stop->resultPath)) && QFile::remove(recordFile))
            ++dropped;
    }
    return dropped;
}

} // namespace zelvar
