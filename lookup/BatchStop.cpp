// The stop records: small text files, each replaced whole through QSaveFile.
#include "lookup/BatchStop.h"

#include "lookup/BatchStopAnchor.h"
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

// Version 3 keeps the digest of the bytes before the anchor. Version 2 had the anchor without
// it; version 1 had no anchor: it was saved after every item.
constexpr QByteArrayView kHeader = "zelvar batch stop 3";
constexpr QByteArrayView kHeader2 = "zelvar batch stop 2";
constexpr QByteArrayView kHeader1 = "zelvar batch stop 1";
constexpr QLatin1StringView kSuffix(".stop");
constexpr QLatin1StringView kLockSuffix(".lock");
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
    text += "tail " + stop.tailDigest + '\n';
    return text;
}

// A record as read, with the version it was written in.
struct Decoded {
    BatchStop stop;
    int version = 3;
};

std::optional<Decoded> decode(const QByteArray &text)
{
    QList<QByteArray> lines = text.split('\n');
    Decoded decoded;
    // Each version has one more line than the one before it, and the same ones before that.
    if (!lines.isEmpty() && lines[0] == kHeader2)
        decoded.version = 2;
    else if (!lines.isEmpty() && lines[0] == kHeader1)
        decoded.version = 1;
    else if (lines.isEmpty() || lines[0] != kHeader)
        return std::nullopt;
    const qsizetype rows = 7 + decoded.version - 1;
    if (lines.size() != rows + 1 || !lines[rows].isEmpty())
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
    const auto size = decoded.version >= 2 ? value(7, "size") : std::optional<QByteArray>("0");
    const auto tail = decoded.version >= 3 ? value(8, "tail") : std::optional<QByteArray>();
    if (!path || !kindText || !count || !list || !done || !next || !size ||
        (decoded.version >= 3 && (!tail || !isHexDigest(*tail))))
        return std::nullopt;

    BatchStop &stop = decoded.stop;
    stop.resultPath = QUrl::fromPercentEncoding(*path);
    const LookupKindInfo *kind = kindByRecordName(*kindText);
    bool countOk = false;
    bool nextOk = false;
    bool sizeOk = false;
    stop.itemCount = count->toInt(&countOk);
    stop.next = next->toInt(&nextOk);
    stop.anchor = size->toLongLong(&sizeOk);
    if (stop.resultPath.isEmpty() || !kind || !countOk || !nextOk || !sizeOk || stop.anchor < 0 ||
        !isHexDigest(*list) || !isHexDigest(*done) || stop.itemCount < 1 || stop.next < 1 ||
        stop.next > stop.itemCount)
        return std::nullopt;
    stop.kind = kind->kind;
    stop.listDigest = *list;
    stop.doneDigest = *done;
    if (tail)
        stop.tailDigest = *tail;
    return decoded;
}

std::optional<Decoded> readRecordFile(const QString &recordFile)
{
    const std::optional<QByteArray> text = readSmallRegularFile(recordFile, kMaxRecordBytes);
    if (!text)
        return std::nullopt;
    return decode(*text);
}

// A record of an earlier version in the current one, anchored in the result file as it is
// now: a version 1 record was saved after every item, so the file's size now is where its
// journal starts. None when the result file is no regular file to anchor in.
std::optional<BatchStop> converted(const Decoded &old)
{
    BatchStop stop = old.stop;
    const QFileInfo result(stop.resultPath);
    if (!result.isFile())
        return std::nullopt;
    if (old.version == 1)
        stop.anchor = result.size();
    const std::optional<QByteArray> tail = bytesBeforeAnchor(stop.resultPath, stop.anchor);
    if (!tail)
        return std::nullopt; // a version 2 anchor past the file's end: the file lost its tail
    stop.tailDigest = anchorTailDigest(*tail);
    return stop;
}

// A record's place holds a regular file of its own, or nothing yet.
bool isRecordPlace(const QString &recordFile)
{
    const QFileInfo info(recordFile);
    return !info.isSymLink() && (!info.exists() || info.isFile());
}

} // namespace

QByteArray anchorTailDigest(QByteArrayView bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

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
        QCryptographicHash::hash(absolutePath(resultPath).toUtf8(), QCryptographicHash::Sha256).toHex();
    return m_folder + u'/' + QString::fromLatin1(name) + kSuffix;
}

QString BatchStops::lockPath(const QString &resultPath) const
{
    QString path = recordPath(resultPath);
    path.chop(kSuffix.size());
    return path + kLockSuffix;
}

std::optional<BatchStop> BatchStops::read(const QString &resultPath) const
{
    const std::optional<Decoded> decoded = readRecordFile(recordPath(resultPath));
    if (!decoded || decoded->stop.resultPath != absolutePath(resultPath))
        return std::nullopt;
    if (decoded->version == 3)
        return decoded->stop;
    // Converted once: the next read finds the current version. Should it not save, the
    // conversion is made again from the same record the next time.
    const std::optional<BatchStop> stop = converted(*decoded);
    if (stop)
        save(*stop);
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
        const std::optional<Decoded> record = readRecordFile(recordFile);
        // An unreadable record can never be asked about again either; what is no regular
        // file of its own is left alone.
        if (!isRecordPlace(recordFile))
            continue;
        if ((!record || !QFileInfo::exists(record->stop.resultPath)) && QFile::remove(recordFile))
            ++dropped;
    }
    return dropped;
}

} // namespace zelvar
